// Writes an application's public variables and its log project (the log
// tests' own pair: six public variables, two logs) into a folder, as a
// technician's application folder holds them, for the pictures of the Upload
// page and the Logs Editor (scripts/screenshots).
//
//   k32_demo_log_files FOLDER   -> FOLDER/PUBVAR.pvt, FOLDER/PLANT_1MB.LCT
#include "logs/LogTestData.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool Write(const std::string& path, const char* dump)
{
    const k32::logtest::Bytes bytes = k32::logtest::FromDump(dump);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f.flush());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: k32_demo_log_files FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!Write(folder + "/PUBVAR.pvt", k32::logtest::kSixRowPvt) ||
        !Write(folder + "/PLANT_1MB.LCT", k32::logtest::kTwoLogProject)) {
        std::fprintf(stderr, "k32_demo_log_files: cannot write the files into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
