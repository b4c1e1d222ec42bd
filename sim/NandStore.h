#pragma once
// The controller's NAND flash file system, as the NAND file requests see it:
// files by number, each with the 513-byte header it was created with and its
// content, and the free space in 16 KB blocks. The controller keeps the
// header as it came and sends it back for a file-information request.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mtxsim {

constexpr size_t kNandHeaderBytes = 513;
constexpr size_t kNandDataBlock = 512;
constexpr uint32_t kNandAllocationBlock = 16384;

struct NandFile {
    std::vector<uint8_t> header;   // 513 bytes
    std::vector<uint8_t> content;
    // The size the header gives.
    uint32_t HeaderSize() const;
    std::string Name() const;
};

class NandStore {
public:
    // The flash's size in 16 KB blocks (64 MB).
    uint32_t capacityBlocks = 4096;
    std::map<uint16_t, NandFile> files;

    // The free 16 KB blocks: every file takes whole blocks, one at least.
    uint32_t FreeBlocks() const;
    // A file made by the simulator itself (type code 1): its header holds
    // the signature, the number, the size, the CRC and the name.
    void AddFile(uint16_t number, std::vector<uint8_t> content, const std::string& name);

    // The upload under way: the file being written and the block it expects.
    std::optional<uint16_t> writing;
    uint16_t nextBlock = 1;
};

// A header as the controller's tools write it (type code 1, the opaque
// fields 0).
std::vector<uint8_t> MakeNandHeader(uint16_t number, std::span<const uint8_t> content, const std::string& name,
                                    uint8_t type = 1);
// Content that tells its bytes apart: byte i of file `seed`.
std::vector<uint8_t> NandPattern(size_t size, uint32_t seed);

} // namespace mtxsim
