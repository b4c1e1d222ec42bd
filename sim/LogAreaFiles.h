#pragma once
// Log areas from files, for mtxsim and tests: a folder holds the files the
// controller keeps in one log flash.
//
//   PUBVAR.pvt   the public variables        (names without regard to case)
//   LOGPRJ.lct   the log project
//   <ID>.bin     the data of the log with that ID_STO (decimal, 0 to 255):
//                its log memory, records and what lies between them
//
// Each file is optional; other files are left alone.
#include "sim/LogArea.h"

#include <string>
#include <vector>

namespace mtxsim {

// A log's data file may be this large.
constexpr size_t kMaxLogDataFile = 64u << 20;

// The whole file, or the reason it cannot be had (missing, unreadable,
// larger than limit).
std::string ReadBinaryFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes);

// The area the folder describes; empty when read, else the problem (and area
// is left as it was).
std::string ReadLogAreaFolder(const std::string& folder, LogArea& area);

} // namespace mtxsim
