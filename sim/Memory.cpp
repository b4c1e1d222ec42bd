/*
 * Simulates the controller's flashes and its side memories. Each Flash keeps only the 64 KB pages
 * that have been written, in a map, so a page that is absent reads 0xFF. Every read, write, erase
 * and program is split into chunks that end at a page boundary. Program ANDs bytes into the page
 * and counts those that did not come out as sent, while Write sets them outright. Sector and
 * SectorsCovering turn the two sector layouts into offset ranges for erasing. ControllerMemory
 * owns the flashes present on the board plus the P and T stores; an address-space read tries the
 * T-memory window first, then the flash holding the address, else gives 0xFF.
 */
#include "sim/Memory.h"

#include <algorithm>

namespace mtxsim {

Flash::Flash(FlashId id, uint32_t base, uint32_t size, SectorGeometry geometry)
    : id_(id), base_(base), size_(size), geometry_(geometry)
{
}

bool Flash::Read(uint32_t offset, std::span<uint8_t> out) const
{
    if (!Fits(offset, out.size()))
        return false;
    size_t done = 0;
    while (done < out.size()) {
        const uint32_t at = offset + static_cast<uint32_t>(done);
        const uint32_t inPage = at % kPageSize;
        // A chunk runs to the page's end or the data's end, whichever comes first: offset 0xFFF0
        // with 0x20 bytes reads 0x10 bytes from page 0, then 0x10 bytes from page 1.
        const size_t n = std::min<size_t>(kPageSize - inPage, out.size() - done);
        const auto page = pages_.find(at / kPageSize);
        // A page never written has no storage, so its part of the output is filled with 0xFF.
        if (page == pages_.end())
            std::fill_n(out.begin() + done, n, kErased);
        else
            std::copy_n(page->second->begin() + inPage, n, out.begin() + done);
        done += n;
    }
    return true;
}

bool Flash::Write(uint32_t offset, std::span<const uint8_t> data)
{
    if (!Fits(offset, data.size()))
        return false;
    size_t done = 0;
    while (done < data.size()) {
        const uint32_t at = offset + static_cast<uint32_t>(done);
        const uint32_t inPage = at % kPageSize;
        const size_t n = std::min<size_t>(kPageSize - inPage, data.size() - done);
        auto& page = pages_[at / kPageSize];
        // operator[] inserts an empty pointer for a new page; filling the page with 0xFF first
        // keeps its bytes outside this chunk erased.
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(kErased);
        }
        std::copy_n(data.begin() + done, n, page->begin() + inPage);
        done += n;
    }
    return true;
}

bool Flash::Erase(uint32_t offset, uint32_t length)
{
    if (!Fits(offset, length))
        return false;
    uint32_t done = 0;
    while (done < length) {
        const uint32_t at = offset + done;
        const uint32_t inPage = at % kPageSize;
        const uint32_t n = std::min(kPageSize - inPage, length - done);
        const auto page = pages_.find(at / kPageSize);
        if (page != pages_.end()) {
            // Only a chunk starting at the page's first byte can be kPageSize long, so a partial
            // erase at either end keeps the page and fills 0xFF; pages never written are left
            // alone.
            if (n == kPageSize)
                pages_.erase(page); // a whole page: it reads 0xFF again without it
            else
                std::fill_n(page->second->begin() + inPage, n, kErased);
        }
        done += n;
    }
    return true;
}

bool Flash::Program(uint32_t offset, std::span<const uint8_t> data, size_t& notTaken)
{
    notTaken = 0;
    if (!Fits(offset, data.size()))
        return false;
    // Counted once for every call that fits, even one with empty data or with all-0xFF data that
    // creates no page.
    ++writeCount_;
    size_t done = 0;
    while (done < data.size()) {
        const uint32_t at = offset + static_cast<uint32_t>(done);
        const uint32_t inPage = at % kPageSize;
        const size_t n = std::min<size_t>(kPageSize - inPage, data.size() - done);
        const auto chunk = data.subspan(done, n);
        auto found = pages_.find(at / kPageSize);
        // 0xFF programs nothing: an erased page stays without storage.
        if (found == pages_.end() && std::all_of(chunk.begin(), chunk.end(), [](uint8_t b) { return b == kErased; })) {
            done += n;
            continue;
        }
        auto& page = pages_[at / kPageSize];
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(kErased);
        }
        for (size_t i = 0; i < n; ++i) {
            uint8_t& cell = (*page)[inPage + i];
            // AND can only clear bits: a cell holding 0x0F that is sent 0xF0 becomes 0x00 and
            // counts as not taken, while any byte sent onto 0xFF comes out as sent.
            cell &= chunk[i];
            if (cell != chunk[i])
                ++notTaken;
        }
        done += n;
    }
    return true;
}

std::optional<Range> Flash::Sector(uint32_t n) const
{
    // In 64 bits: a large n must not wrap round to a sector that exists.
    uint64_t start = 0;
    uint64_t length = 0x10000;
    switch (geometry_) {
    case SectorGeometry::Boot: {
        static constexpr Range kSmall[] = {{0x0000, 0x4000}, {0x4000, 0x2000}, {0x6000, 0x2000}, {0x8000, 0x8000}};
        if (n < 4) {
            start = kSmall[n].offset;
            length = kSmall[n].length;
        } else {
            // The four small sectors fill the first 64 KB, so sector 4 starts at 0x10000 and
            // sector 5 runs from 0x20000 to 0x30000.
            start = (uint64_t{n} - 3) * 0x10000;
        }
        break;
    }
    case SectorGeometry::DualBank:
        if (n < 8) {
            // Eight 8 KB sectors also fill the first 64 KB, so sector 8 starts at 0x10000 and
            // sector n >= 8 starts at (n - 7) * 0x10000.
            start = uint64_t{n} * 0x2000;
            length = 0x2000;
        } else {
            start = (uint64_t{n} - 7) * 0x10000;
        }
        break;
    }
    // A sector that reaches past the flash's size does not exist, even when it starts inside the
    // flash; this is also what ends the scan in SectorsCovering.
    if (start + length > size_)
        return std::nullopt;
    return Range{static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
}

bool Flash::EraseSector(uint32_t n)
{
    const auto sector = Sector(n);
    if (!sector || !Erase(sector->offset, sector->length))
        return false;
    // Counted only after a successful erase, under the sector number asked for.
    ++eraseCounts_[n];
    return true;
}

std::optional<Flash::SectorSpan> Flash::SectorsCovering(Range range) const
{
    if (range.length == 0 || !Fits(range.offset, range.length))
        return std::nullopt;
    const uint64_t end = uint64_t{range.offset} + range.length;
    SectorSpan span;
    uint64_t coveredTo = 0;
    // Sectors come in rising, adjacent order, so the scan stops at the first one that starts at or
    // past the range's end and skips those that end at or before its start. In the Boot layout,
    // the range 0x5000 with length 0x4000 skips sector 0 (which ends at 0x4000), counts sectors 1,
    // 2 and 3, and stops at sector 4 (at 0x10000): first 1, count 3.
    for (uint32_t n = 0;; ++n) {
        const auto sector = Sector(n);
        if (!sector || sector->offset >= end)
            break;
        coveredTo = uint64_t{sector->offset} + sector->length;
        if (coveredTo <= range.offset)
            continue;
        if (span.count == 0)
            span.first = n;
        ++span.count;
    }
    // A flash whose size is not a whole number of sectors has bytes in no
    // sector: a range reaching there cannot be erased.
    if (span.count == 0 || coveredTo < end)
        return std::nullopt;
    return span;
}

unsigned Flash::EraseCount(uint32_t n) const
{
    const auto found = eraseCounts_.find(n);
    // A sector never erased has no entry and counts 0.
    return found == eraseCounts_.end() ? 0 : found->second;
}

std::vector<uint8_t> Store::Read(uint32_t offset, size_t length) const
{
    // The output starts all 0xFF, so bytes past the store's end need no separate step.
    std::vector<uint8_t> out(length, kErased);
    for (size_t i = 0; i < length; ++i) {
        // The sum is taken in 64 bits so that offset plus i cannot wrap back into the store.
        const uint64_t at = uint64_t{offset} + i;
        if (at >= bytes_.size())
            break;
        out[i] = bytes_[at];
    }
    return out;
}

bool Store::Write(uint32_t offset, std::span<const uint8_t> data)
{
    // data.size() is compared with the room left after offset, so offset plus size cannot
    // overflow; an offset equal to the size accepts only empty data.
    if (offset > bytes_.size() || data.size() > bytes_.size() - offset)
        return false;
    std::copy(data.begin(), data.end(), bytes_.begin() + offset);
    return true;
}

std::vector<uint8_t> MemoryPattern(char first, char second, size_t size)
{
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        // The word's offset is i with its low two bits cleared, and bytes 2 and 3 hold that
        // offset's high and low byte: i 0x1234 gives 'P', 'M', 0x12, 0x34. Only 16 bits fit, so
        // sizes past 0x10000 would repeat offsets.
        const size_t word = i & ~size_t{3};
        switch (i & 3) {
        case 0: out[i] = static_cast<uint8_t>(first); break;
        case 1: out[i] = static_cast<uint8_t>(second); break;
        case 2: out[i] = static_cast<uint8_t>(word >> 8); break;
        case 3: out[i] = static_cast<uint8_t>(word); break;
        }
    }
    return out;
}

ControllerMemory::ControllerMemory(const MemoryShape& shape)
    : tMemoryWindow_(shape.tMemoryWindow), pMemory_(kPMemorySize), tMemory_(kTMemorySize)
{
    // A flash is added only for a nonzero size; the expansion flash always gets the Boot layout.
    if (shape.onBoardSize)
        flashes_.emplace_back(FlashId::OnBoard, kOnBoardFlashBase, shape.onBoardSize, shape.onBoardGeometry);
    if (shape.expansionSize)
        flashes_.emplace_back(FlashId::Expansion, kExpansionFlashBase, shape.expansionSize, SectorGeometry::Boot);
    if (shape.logSize)
        flashes_.emplace_back(FlashId::Log, kLogFlashBase, shape.logSize, shape.logGeometry);
    // Both stores start filled with 0xFF by their constructors and are then overwritten whole with
    // their patterns.
    const auto p = MemoryPattern('P', 'M', kPMemorySize);
    const auto t = MemoryPattern('T', 'M', kTMemorySize);
    pMemory_.Write(0, p);
    tMemory_.Write(0, t);
}

Flash* ControllerMemory::FlashOf(FlashId id)
{
    for (Flash& f : flashes_)
        if (f.Id() == id)
            return &f;
    return nullptr;
}

const Flash* ControllerMemory::FlashOf(FlashId id) const
{
    // The non-const lookup only reads, so the const form reuses it.
    return const_cast<ControllerMemory*>(this)->FlashOf(id);
}

Flash* ControllerMemory::FlashAt(uint32_t address)
{
    // The first flash, in construction order, whose range holds the address is the one returned.
    for (Flash& f : flashes_)
        if (f.Contains(address))
            return &f;
    return nullptr;
}

const Flash* ControllerMemory::FlashAt(uint32_t address) const
{
    return const_cast<ControllerMemory*>(this)->FlashAt(address);
}

std::vector<uint8_t> ControllerMemory::Read(uint32_t address, size_t length) const
{
    std::vector<uint8_t> out(length, kErased);
    size_t done = 0;
    while (done < length) {
        const uint32_t at = address + static_cast<uint32_t>(done); // wraps past 0xFFFFFFFF
        // Unsigned subtraction lets one comparison check both bounds: an address below the
        // window's base wraps to a huge difference and fails.
        if (tMemoryWindow_ && at - kTMemoryWindowBase < kTMemoryWindowLength) {
            const uint32_t inWindow = at - kTMemoryWindowBase;
            const size_t n = std::min<size_t>(kTMemoryWindowLength - inWindow, length - done);
            // Window offset 0 is main-copy offset 2588, so address 0x248A80 + 4 reads T-memory
            // byte 2592.
            const auto bytes = tMemory_.Read(kTMemoryWindowOffset + inWindow, n);
            std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<long>(done));
            done += n;
            continue;
        }
        const Flash* flash = FlashAt(at);
        if (!flash) {
            // Where there is no flash, the loop steps one byte at a time until it reaches a flash
            // or the window.
            ++done; // stays 0xFF
            continue;
        }
        const uint32_t offset = at - flash->Base();
        // Up to the flash's end, and no further than a wrap of the address.
        size_t n = std::min<size_t>(flash->Size() - offset, length - done);
        n = std::min<size_t>(n, uint64_t{0x100000000} - at);
        // The chunk is also cut at the window's base, so the next pass serves those addresses from
        // T memory instead of the flash.
        if (tMemoryWindow_ && at < kTMemoryWindowBase)
            n = std::min<size_t>(n, kTMemoryWindowBase - at); // the window lies over this flash
        flash->Read(offset, std::span<uint8_t>(out).subspan(done, n));
        done += n;
    }
    return out;
}

bool ControllerMemory::Write(uint32_t address, std::span<const uint8_t> data)
{
    Flash* flash = FlashAt(address);
    // The flash is chosen by the first address only; data running past that flash's end is refused
    // whole by Flash::Write and is not carried on into the next flash.
    return flash && flash->Write(address - flash->Base(), data);
}

bool ControllerMemory::Program(uint32_t address, std::span<const uint8_t> data, size_t& notTaken)
{
    // Reset first, so the caller sees 0 when no flash holds the address.
    notTaken = 0;
    Flash* flash = FlashAt(address);
    return flash && flash->Program(address - flash->Base(), data, notTaken);
}

std::optional<std::vector<uint8_t>> ControllerMemory::ReadFlash(FlashId id, uint32_t offset, size_t length) const
{
    const Flash* flash = FlashOf(id);
    // The buffer has the length asked for, so Flash::Read refuses a range past the flash's end and
    // no partial bytes come back.
    std::vector<uint8_t> out(length);
    if (!flash || !flash->Read(offset, out))
        return std::nullopt;
    return out;
}

size_t ControllerMemory::PagesInUse() const
{
    size_t n = 0;
    for (const Flash& f : flashes_)
        n += f.PagesInUse();
    return n;
}

} // namespace mtxsim
