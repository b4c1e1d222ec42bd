#pragma once
// The controller's memories.
//
// The address space that 'A' reads and the block writes program holds up to
// three flashes:
//
//   flash 0, on board                 from 0x000000
//   flash 2, the expansion memory     from 0x400000
//   flash 3, on-board memory for logs from 0x600000
//
// Addresses outside them read 0xFF, as erased flash does. Two memories lie
// outside the address space: P memory (read with 'B') and T memory (the
// parameters of boards '2' and '3', written with '9'). On boards '2' and '3'
// the reads see the main copy of T memory through a window, from its
// parameter data on (see kTMemoryWindowBase).
//
// A flash keeps its content in 64 KB pages that exist only once written, so a
// board with 4 MB of flash costs what has been written to it, not 4 MB.
//
// The requests program flash as NOR flash is programmed: a bit can only go
// from 1 to 0, so data written over data that was not erased first comes out
// as the AND of both, and a missing erase shows when the flash is compared
// with the image. Write (setting bytes as given) is for building a board's
// power-up content.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mtxsim {

constexpr uint8_t kErased = 0xFF;

// The flash numbers of the erase request.
enum class FlashId : uint8_t { OnBoard = 0, Expansion = 2, Log = 3 };

constexpr uint32_t kOnBoardFlashBase = 0x000000;
constexpr uint32_t kExpansionFlashBase = 0x400000;
constexpr uint32_t kLogFlashBase = 0x600000;

// How a flash is cut into erase sectors ("banks"): a few small sectors at
// the start, then 64 KB sectors to the end.
enum class SectorGeometry {
    Boot,      // 16 KB, 8 KB, 8 KB, 32 KB, then 64 KB
    DualBank,  // eight sectors of 8 KB, then 64 KB
};

struct Range {
    uint32_t offset = 0;
    uint32_t length = 0;
};

class Flash {
public:
    static constexpr uint32_t kPageSize = 0x10000;

    Flash(FlashId id, uint32_t base, uint32_t size, SectorGeometry geometry);

    FlashId Id() const { return id_; }
    uint32_t Base() const { return base_; }
    uint32_t Size() const { return size_; }
    SectorGeometry Geometry() const { return geometry_; }
    // Whether an address of the address space lies in this flash.
    bool Contains(uint32_t address) const { return address >= base_ && address - base_ < size_; }

    // Offsets count from the flash's first byte. A range that does not lie
    // wholly inside the flash is refused (false) and nothing is read or
    // changed.
    bool Read(uint32_t offset, std::span<uint8_t> out) const;
    bool Write(uint32_t offset, std::span<const uint8_t> data);
    bool Erase(uint32_t offset, uint32_t length);
    void EraseAll() { pages_.clear(); }

    // Programs data as NOR flash does (each byte ANDed into what is there).
    // notTaken counts the bytes that did not come out as sent, because their
    // place was not erased. Counted as one write.
    bool Program(uint32_t offset, std::span<const uint8_t> data, size_t& notTaken);

    // Sector n (the bank number of the erase request); none past the end.
    std::optional<Range> Sector(uint32_t n) const;
    // Erases sector n and counts it.
    bool EraseSector(uint32_t n);
    // The sectors that hold any byte of the range: first sector and count;
    // none when the range does not lie wholly inside the flash.
    struct SectorSpan {
        uint32_t first = 0;
        uint32_t count = 0;
    };
    std::optional<SectorSpan> SectorsCovering(Range range) const;

    // What the requests did to this flash: erases of sector n, and writes
    // (Program calls) so far.
    unsigned EraseCount(uint32_t n) const;
    unsigned WriteCount() const { return writeCount_; }

    // How many 64 KB pages hold written data, and whether page n (offsets
    // n * 64 KB on) does; a page that does not reads 0xFF throughout.
    size_t PagesInUse() const { return pages_.size(); }
    bool PageInUse(uint32_t n) const { return pages_.count(n) != 0; }

private:
    using Page = std::array<uint8_t, kPageSize>;
    bool Fits(uint32_t offset, size_t length) const { return offset <= size_ && length <= size_ - offset; }

    FlashId id_;
    uint32_t base_;
    uint32_t size_;
    SectorGeometry geometry_;
    std::map<uint32_t, std::unique_ptr<Page>> pages_; // by page number
    std::map<uint32_t, unsigned> eraseCounts_;        // by sector
    unsigned writeCount_ = 0;
};

// A memory outside the address space, of a fixed size.
class Store {
public:
    explicit Store(size_t size, uint8_t fill = kErased) : bytes_(size, fill) {}

    size_t Size() const { return bytes_.size(); }
    // Bytes past the end read 0xFF.
    std::vector<uint8_t> Read(uint32_t offset, size_t length) const;
    // False, and nothing written, when the data does not fit.
    bool Write(uint32_t offset, std::span<const uint8_t> data);
    std::span<const uint8_t> Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// P memory: 0x8000 bytes. T memory: two copies of the 16384-byte parameter
// image, the main copy at 0 and the backup at 0x4000.
constexpr size_t kPMemorySize = 0x8000;
constexpr size_t kTMemoryCopySize = 0x4000;
constexpr size_t kTMemorySize = 2 * kTMemoryCopySize;

// The window through which 'A' reads the parameters of boards '2' and '3':
// address 0x248A80 on is offset 2588 of the main copy on, where a
// parameter file's data begins, up to the end of the main copy. Past it
// the address reads as any other (0xFF). Reads see the window before any
// flash that might lie under it.
constexpr uint32_t kTMemoryWindowBase = 0x248A80;
constexpr uint32_t kTMemoryWindowOffset = 2588;
constexpr uint32_t kTMemoryWindowLength = kTMemoryCopySize - kTMemoryWindowOffset;

struct MemoryShape {
    uint32_t onBoardSize = 0;
    uint32_t expansionSize = 0; // 0: no flash 2
    uint32_t logSize = 0;       // 0: no flash 3
    SectorGeometry onBoardGeometry = SectorGeometry::Boot;
    SectorGeometry logGeometry = SectorGeometry::Boot;
    bool tMemoryWindow = false; // reads at kTMemoryWindowBase see T memory
};

class ControllerMemory {
public:
    // The flashes of the shape, erased; P and T memory hold their patterns.
    explicit ControllerMemory(const MemoryShape& shape = {});

    // nullptr when the board has no such flash.
    Flash* FlashOf(FlashId id);
    const Flash* FlashOf(FlashId id) const;
    // The flash that holds address, or nullptr.
    Flash* FlashAt(uint32_t address);
    const Flash* FlashAt(uint32_t address) const;

    // length bytes from address on; addresses run on past 0xFFFFFFFF to 0.
    // The T-memory window where the board has it, else flash; 0xFF where
    // there is neither.
    std::vector<uint8_t> Read(uint32_t address, size_t length) const;
    bool HasTMemoryWindow() const { return tMemoryWindow_; }
    // Into one flash; false, and nothing written, when any byte falls outside it.
    bool Write(uint32_t address, std::span<const uint8_t> data);
    // The same, programmed as NOR flash (see Flash::Program).
    bool Program(uint32_t address, std::span<const uint8_t> data, size_t& notTaken);
    // length bytes from offset of one flash; nothing when the board has no
    // such flash or the range does not lie inside it.
    std::optional<std::vector<uint8_t>> ReadFlash(FlashId id, uint32_t offset, size_t length) const;

    Store& PMemory() { return pMemory_; }
    const Store& PMemory() const { return pMemory_; }
    Store& TMemory() { return tMemory_; }
    const Store& TMemory() const { return tMemory_; }

    size_t PagesInUse() const;

private:
    std::vector<Flash> flashes_;
    bool tMemoryWindow_ = false;
    Store pMemory_;
    Store tMemory_;
};

// The recognisable content of P and T memory: every 4-byte word holds two
// letters ("PM" or "TM") and its own 16-bit offset, big-endian, so a dump
// shows what it is and where each byte came from.
std::vector<uint8_t> MemoryPattern(char first, char second, size_t size);

} // namespace mtxsim
