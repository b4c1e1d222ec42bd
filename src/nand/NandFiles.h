#pragma once
// What the NAND flash keeps about a file and how the program names and
// classifies the files it uploads: the 513-byte file header, the kind of a
// name by its extension, the type codes and the signatures they rest on, and
// the choice of a free file number.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace k32 {

// The file header, payload of a create request and, behind a status byte, of
// a file-information reply. Numbers big-endian.
constexpr size_t kNandHeaderSize = 513;
constexpr size_t kNandHeaderNumber = 11;      // u16
constexpr size_t kNandHeaderOpaque = 13;      // 20 bytes the program gives no meaning
constexpr size_t kNandHeaderOpaqueSize = 20;
constexpr size_t kNandHeaderSize32 = 33;      // the file's size in bytes (u32)
constexpr size_t kNandHeaderCrc = 151;        // CRC-16/MODBUS of the content, high byte first
constexpr size_t kNandHeaderType = 153;       // NandFileType
constexpr size_t kNandHeaderName = 257;       // the name buffer
constexpr size_t kNandNameBufferSize = 256;
inline constexpr char kNandSignature[] = "NANDMTX300";

// Data blocks carry 512 bytes and are numbered from 1 in 16 bits.
constexpr size_t kNandBlockSize = 512;
constexpr uint64_t kNandMaxFileSize = uint64_t{65535} * kNandBlockSize;

// Type codes (header byte 153).
namespace nandtype {
constexpr uint8_t Other = 1;
constexpr uint8_t Iup = 20;
constexpr uint8_t Blb = 10;
constexpr uint8_t GrpFromGrt = 70;
constexpr uint8_t Dev = 30;
} // namespace nandtype

// Kinds of a name by the three characters after its first dot
// ("iup" 1, "blb" 2, "dev"/"DEV" 3, "bin" 15, "grp" 16, "grt" 17, else 0);
// case-sensitive but for dev/DEV, as the controller's tools have it.
int NandFileTypeByExtension(const std::string& text);
constexpr int kNandKindIup = 1;
constexpr int kNandKindBlb = 2;
constexpr int kNandKindDev = 3;
constexpr int kNandKindBin = 15;
constexpr int kNandKindGrp = 16;
constexpr int kNandKindGrt = 17;

// A BLB image: u32 p at 0, and 'B', 'l', then 'b', '3' or '2' at p+5..p+7.
bool NandIsBlbImage(std::span<const uint8_t> data);
// An IUP image: "Iup" at 7-9, or a table (byte 0 = 0x17) whose first '$'
// entry points at "Iup". Nothing outside the file is read.
bool NandIsIupImage(std::span<const uint8_t> data);

// The name of a PC file as the flash keeps it: the text after the last '/'.
std::string NandNameOf(const std::string& path);
// The 256-byte name buffer: the name, a zero byte, 0xFF to the end. Nothing
// for a name of 256 bytes or more (it would not leave room for the zero).
std::optional<std::array<uint8_t, kNandNameBufferSize>> NandNameBuffer(const std::string& name);
// The name a name buffer holds: up to its zero byte, at most 256 bytes.
std::string NandNameFromBuffer(std::span<const uint8_t> buffer);

// The last extension of a path's file name, lower-case ("grt"), empty when
// it has none.
std::string LastExtension(const std::string& path);

// The type code of a file to upload, by the kind of its name and its content.
// The graphic-resource file extracted from an archive (grpFromGrt) is known
// by its own extension: whatever dots its name holds before it.
uint8_t NandFileTypeOf(const std::string& name, std::span<const uint8_t> content, bool grpFromGrt);

// What a file the controller lists may be saved as on the PC: the last part
// of its name, so that it lands in the folder the tab shows whatever path
// the name spells; nothing when that part is empty, "." or "..".
std::optional<std::string> NandLocalFileName(const std::string& listed);

// The number of a new file: 1 on an empty flash; else one past the largest
// when that is 38 or less; else the lowest gap among 1 to 39. Nothing when
// 1 to 39 are all taken. numbers: the listed numbers, ascending.
std::optional<uint16_t> NandChooseFileNumber(const std::vector<uint16_t>& numbers);

// The create request's header.
struct NandNewFile {
    uint16_t number = 0;
    std::array<uint8_t, kNandHeaderOpaqueSize> opaque{};  // as the last file-information reply had them
    uint32_t size = 0;
    uint16_t crc = 0;
    uint8_t type = nandtype::Other;
    std::array<uint8_t, kNandNameBufferSize> name{};
};
std::vector<uint8_t> NandBuildHeader(const NandNewFile& file);

} // namespace k32
