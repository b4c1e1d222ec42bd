/*
 * Builds a simulated controller's flash contents from a board profile and reports the first thing
 * wrong with it. Texts and sizes are checked first, LayoutOf picks the addresses for the bank map,
 * and a Builder places boot and BIOS headers with their pointer trailers, the BLB and application
 * headers and, on file-table boards, the image with its file-table copy and trailers. Failures do
 * not stop the steps that follow; the Builder keeps only the first problem and refuses every later
 * placement. CRC spots are reserved while blocks are placed, and Seal must run after the last
 * placement so that each CRC covers the final bytes.
 */
#include "sim/BoardImage.h"

#include "sim/Bytes.h"
#include "sim/Crc16.h"

#include <algorithm>
#include <tuple>

namespace mtxsim {

namespace {

// One 64 KB bank: the unit of BIOS area lengths and of the image's used length.
constexpr uint32_t kBank = 0x10000;
constexpr uint32_t kBiosStart = 0x10000;
constexpr size_t kHeaderLength = 30;       // boot and BIOS headers, from P + 2
constexpr size_t kHeaderBoardCode = 28;    // board code: flash P + 30
constexpr size_t kBlbHeaderLength = 50;
constexpr size_t kApplicationHeaderLength = 60;
constexpr size_t kTrailerLength = 6;       // pointer (32-bit), CRC (16-bit)

// Selects both the dual-bank bank positions in LayoutOf and the dual-bank sector geometry in
// MemoryShapeOf.
bool DualBankModel(char model)
{
    return model == '5' || model == '_';
}

uint64_t End(const Range& r)
{
    // Widened to 64 bits so that an area ending at the top of the 32-bit space gives 0x100000000
    // instead of wrapping to 0.
    return uint64_t{r.offset} + r.length;
}

bool Inside(uint64_t start, size_t length, const Range& area)
{
    // For example, the boot header at 0x3F02, 30 bytes long, ends at 0x3F20, which is within the
    // boot area's end of 0x4000.
    return start >= area.offset && start + length <= End(area);
}

// Places headers, pointers and trailers in memory, refusing one that overlaps another or leaves the
// flash; then seals areas with their CRCs.
class Builder {
public:
    // Keeps a reference, so the memory must outlive the builder.
    explicit Builder(ControllerMemory& memory) : memory_(memory) {}

    // Blocks are half-open ranges, so two blocks that only touch do not overlap. The overlap check
    // runs before the write, so an overlapping block never reaches memory.
    bool Place(uint64_t address, const std::vector<uint8_t>& bytes, const std::string& what)
    {
        if (!problem_.empty())
            return false;
        const uint64_t end = address + bytes.size();
        for (const Placed& p : placed_) {
            if (address < p.end && p.start < end) {
                problem_ = what + " at " + HexNumber(static_cast<uint32_t>(address)) + " overlaps " + p.what + " at " +
                           HexNumber(static_cast<uint32_t>(p.start));
                return false;
            }
        }
        // A write that ControllerMemory refuses is reported as lying outside the flash.
        if (end > 0x100000000 || !memory_.Write(static_cast<uint32_t>(address), bytes)) {
            problem_ = what + " at " + HexNumber(static_cast<uint32_t>(address)) + " lies outside the board's flash";
            return false;
        }
        // Recorded only after a successful write, so a refused block never counts as an overlap
        // for later ones.
        placed_.push_back({address, end, what});
        return true;
    }

    // The CRC of [area start, at) goes to at and at + 1. Reserved now, so that
    // nothing is placed on it; written by Seal once everything is in place.
    void ReserveCrc(const Range& area, uint32_t at, bool highFirst, const std::string& what)
    {
        // The two zero bytes lie just past the covered range, which ends at at, so they never
        // enter their own CRC. The seal is recorded only if the reservation could be placed.
        if (Place(at, {0, 0}, "the CRC of " + what))
            seals_.push_back({area.offset, at, highFirst});
    }

    // In the order reserved: an inner CRC is written before the outer one
    // that covers it.
    void Seal()
    {
        if (!problem_.empty())
            return;
        for (const SealAt& s : seals_) {
            // For the boot area, the pointer is at 0x3FFA and the CRC at 0x3FFE, so the CRC covers
            // 0x0000-0x3FFD, including the pointer.
            const uint16_t crc = CrcOf(s.start, s.at);
            const uint8_t hi = static_cast<uint8_t>(crc >> 8);
            const uint8_t lo = static_cast<uint8_t>(crc);
            const std::vector<uint8_t> out = s.highFirst ? std::vector<uint8_t>{hi, lo} : std::vector<uint8_t>{lo, hi};
            memory_.Write(s.at, out);
        }
    }

    // Later calls are ignored, so the message names the first failure even when several checks
    // fail.
    void Fail(std::string problem)
    {
        if (problem_.empty())
            problem_ = std::move(problem);
    }
    const std::string& Problem() const { return problem_; }

private:
    // CRC-16/MODBUS of [start, end), inside one flash. Erased pages go in one
    // step each: boards are built for every test, and most of an area is
    // erased.
    uint16_t CrcOf(uint32_t start, uint32_t end) const
    {
        // Only start picks the flash, and offsets are taken from that flash's base. Each step runs
        // to the next page boundary or to end, whichever comes first, so a start k bytes into a
        // page first takes kPageSize - k bytes. Partial pages and pages in use are read and fed to
        // the CRC.
        const Flash* flash = memory_.FlashAt(start);
        uint16_t crc = 0xFFFF;
        std::vector<uint8_t> chunk;
        for (uint32_t at = start; at < end;) {
            const uint32_t offset = at - flash->Base();
            const uint32_t n = std::min(Flash::kPageSize - offset % Flash::kPageSize, end - at);
            if (n == Flash::kPageSize && !flash->PageInUse(offset / Flash::kPageSize)) {
                crc = Crc16ContinueOverErasedPage(crc);
            } else {
                chunk.resize(n);
                flash->Read(offset, chunk);
                crc = Crc16Continue(crc, chunk);
            }
            at += n;
        }
        return crc;
    }

    struct Placed {
        uint64_t start;
        uint64_t end;
        std::string what;
    };
    // The covered range is [start, at), and the CRC goes at at and at + 1.
    struct SealAt {
        uint32_t start;
        uint32_t at;
        bool highFirst;
    };
    ControllerMemory& memory_;
    // Searched in full on each Place.
    std::vector<Placed> placed_;
    std::vector<SealAt> seals_;
    std::string problem_;
};

// Boot and BIOS headers: date, version, 4 unused bytes, board code.
std::vector<uint8_t> Header(const HeaderContent& content)
{
    // Zero-filled: date at 0-11, version at 12-23, bytes 24-27 and 29 stay zero, board code at 28.
    std::vector<uint8_t> out(kHeaderLength, 0x00);
    std::copy(content.date.begin(), content.date.end(), out.begin());
    std::copy(content.version.begin(), content.version.end(), out.begin() + 12);
    out[kHeaderBoardCode] = static_cast<uint8_t>(content.boardCode);
    return out;
}

std::vector<uint8_t> BlbHeader(std::string_view version)
{
    // "Blb" at bytes 1-3 and the version at 4-8; everything else is zero.
    std::vector<uint8_t> out(kBlbHeaderLength, 0x00);
    const std::string_view tag = "Blb";
    std::copy(tag.begin(), tag.end(), out.begin() + 1);
    std::copy(version.begin(), version.end(), out.begin() + 4);
    return out;
}

std::vector<uint8_t> ApplicationHeader(std::string_view version)
{
    // "Iup" at bytes 7-9 and the version at 16-20; everything else is zero.
    std::vector<uint8_t> out(kApplicationHeaderLength, 0x00);
    const std::string_view tag = "Iup";
    std::copy(tag.begin(), tag.end(), out.begin() + 7);
    std::copy(version.begin(), version.end(), out.begin() + 16);
    return out;
}

void CheckTexts(const BoardProfile& b, Builder& build)
{
    // mayBeEmpty lets the BLB and application versions be empty, which means that part is absent.
    auto exact = [&build](std::string_view text, size_t length, bool mayBeEmpty, const std::string& what) {
        if (text.size() != length && !(mayBeEmpty && text.empty()))
            build.Fail(what + " \"" + std::string(text) + "\" is not " + std::to_string(length) + " characters");
    };
    exact(b.boot.date, 12, false, "the boot date");
    exact(b.boot.version, 12, false, "the boot version");
    exact(b.bios.date, 12, false, "the BIOS date");
    exact(b.bios.version, 12, false, "the BIOS version");
    exact(b.blb.version, 5, true, "the BLB version");
    exact(b.applicationVersion, 5, true, "the application version");
}

void CheckSizes(const BoardProfile& b, Builder& build)
{
    const HardwareRecord& r = b.record;
    // Zero is refused; the upper limit is the gap between the on-board and expansion flash bases.
    if (r.onBoardFlashSize == 0 || r.onBoardFlashSize > kExpansionFlashBase - kOnBoardFlashBase)
        build.Fail("the on-board flash must be 1 byte to 4 MB, not " + HexNumber(r.onBoardFlashSize));
    // A zero size is accepted and means there is no flash 2.
    if (r.flash2Size > kLogFlashBase - kExpansionFlashBase)
        build.Fail("flash 2 must be at most 2 MB, not " + HexNumber(r.flash2Size));
    if (r.flash3Size > 0x200000)
        build.Fail("flash 3 must be at most 2 MB, not " + HexNumber(r.flash3Size));
    if (r.bytesSent > kMaxRecordBytes)
        build.Fail("a record of " + std::to_string(r.bytesSent) + " bytes does not fit a reply (at most " +
                   std::to_string(kMaxRecordBytes) + ")");
    // A zero bank count would give an empty BIOS area at 0x10000, with its trailer below its
    // start.
    if (b.map == BankMap::FileTable && r.applicationStartBank == 0)
        build.Fail("a file-table board needs a BIOS of at least one bank");
    if (b.map != BankMap::FileTable && b.image.end != ImageEnd::None)
        build.Fail("only a file-table board has a file-table image");
}

} // namespace

BoardLayout LayoutOf(const BoardProfile& board)
{
    // The BLB area, application area and image stay empty unless a case below sets them.
    BoardLayout l;
    l.bootArea = {0x0000, 0x4000};
    l.dualBank = DualBankModel(board.record.modelChar);
    switch (board.map) {
    case BankMap::Initial:
        // Initial map: the BIOS is at 0x10000-0x3FFFF, the BLB at 0x40000-0x5FFFF, and the
        // application at 0x60000-0x9FFFF.
        l.biosArea = {kBiosStart, 3 * kBank};
        l.blbBank = 0x40000;
        l.applicationBank = 0x60000;
        l.blbArea = Range{0x40000, 0x20000};
        l.applicationArea = Range{0x60000, 0x40000};
        break;
    case BankMap::Default:
        // Default map: the BIOS is at 0x10000-0x4FFFF, the BLB at 0x50000-0x8FFFF, and the
        // application at 0x90000-0xFFFFF.
        l.biosArea = {kBiosStart, 4 * kBank};
        l.blbBank = 0x50000;
        l.applicationBank = 0x90000;
        l.blbArea = Range{0x50000, 0x40000};
        l.applicationArea = Range{0x90000, 0x70000};
        break;
    case BankMap::FileTable: {
        // A file-table board has no BLB or application area, so neither gets a CRC.
        l.biosArea = {kBiosStart, board.record.applicationStartBank * kBank};
        // A dual-bank flash starts with eight 8 KB sectors, so its banks 8
        // and 12 (where the BLB and the application are looked for) lie four
        // 64 KB banks lower.
        l.blbBank = l.dualBank ? 0x10000 : 0x50000;
        l.applicationBank = l.dualBank ? 0x50000 : 0x90000;
        // For example, 4 BIOS banks end the BIOS at 0x50000, and the image starts there.
        l.applicationAddress = static_cast<uint32_t>(End(l.biosArea));
        const uint32_t imageEnd = board.image.end == ImageEnd::FirstMegabyte    ? 0x100000
                                  : board.image.end == ImageEnd::SecondMegabyte ? 0x200000
                                                                                : 0;
        // ft-gen1 gives 0x50000 to 0x100000, a length of 0xB0000; 5 banks and the second megabyte
        // give 0x60000 with a length of 0x1A0000. ImageEnd::None gives an imageEnd of 0, so no
        // image is set.
        if (imageEnd > l.applicationAddress)
            l.image = Range{l.applicationAddress, imageEnd - l.applicationAddress};
        break;
    }
    }
    return l;
}

MemoryShape MemoryShapeOf(const BoardProfile& board)
{
    const HardwareRecord& r = board.record;
    MemoryShape s;
    s.onBoardSize = r.onBoardFlashSize;
    s.expansionSize = r.flash2Size;
    s.logSize = r.flash3Size;
    const bool dual = DualBankModel(r.modelChar);
    s.onBoardGeometry = dual ? SectorGeometry::DualBank : SectorGeometry::Boot;
    // '_' with a flash 3 is one 4 MB dual-bank flash: flash 3 is its upper half.
    s.logGeometry = (r.modelChar == '_' && r.flash3Size) ? SectorGeometry::DualBank : SectorGeometry::Boot;
    // Boards '2' and '3' keep their parameters in T memory and show them there.
    s.tMemoryWindow = board.boot.boardCode == '2' || board.boot.boardCode == '3';
    return s;
}

std::vector<uint8_t> FileTableCopy()
{
    // "MTXFAT" and 0x01 take offsets 0-6; offsets 7-8 receive the total length below.
    std::vector<uint8_t> t = {'M', 'T', 'X', 'F', 'A', 'T', 0x01, 0x00, 0x00};
    // Pads to offset 16: the project entry takes 16-19, the two files take 20-31 and the end mark
    // takes 32-33.
    t.insert(t.end(), 7, 0x00);
    t.insert(t.end(), {0x01, 0x01, 0x00, 0x14}); // project entry: the list starts at offset 20
    t.insert(t.end(), {0x14, 0x01, 0, 0, 0, 0}); // one application file at image offset 0
    t.insert(t.end(), {0x0A, 0x01, 0, 0, 1, 0}); // the BLB at image offset 0x100
    t.insert(t.end(), {0xFF, 0xFF});             // end of the table
    // The total is 34 bytes.
    PutBe16(t, 7, static_cast<uint16_t>(t.size()));
    return t;
}

std::optional<ControllerMemory> BuildBoardMemory(const BoardProfile& board, std::string& problem)
{
    // The memory gets its shape before any check, so the later steps still run on a profile that
    // has already failed.
    ControllerMemory memory(MemoryShapeOf(board));
    Builder build(memory);
    CheckTexts(board, build);
    CheckSizes(board, build);
    const BoardLayout l = LayoutOf(board);

    // Only records a failure; the Place that follows still runs its own flash and overlap checks.
    auto headerInside = [&build](uint64_t at, size_t length, const Range& area, const std::string& what) {
        if (!Inside(at, length, area))
            build.Fail(what + " at " + HexNumber(static_cast<uint32_t>(at)) + " is not inside its area " +
                       HexNumber(area.offset) + "-" + HexNumber(static_cast<uint32_t>(End(area) - 1)));
    };

    // Boot and BIOS: header, pointer to it in the last 6 bytes, the CRC.
    struct PointedArea {
        const HeaderContent& header;
        Range area;
        std::string what;
    };
    for (const PointedArea& a :
         {PointedArea{board.boot, l.bootArea, "boot"}, PointedArea{board.bios, l.biosArea, "BIOS"}}) {
        // For example, boot pointer 0x3F00 puts the header at 0x3F02-0x3F1F. The sum is taken in
        // 64 bits so a pointer near the top cannot wrap.
        const uint64_t header = uint64_t{a.header.pointer} + 2;
        headerInside(header, kHeaderLength, a.area, "the " + a.what + " header");
        build.Place(header, Header(a.header), "the " + a.what + " header");
        // The trailer starts 6 bytes before the area end: 0x3FFA for the boot area, and 0x4FFFA
        // for the BIOS on the default map.
        const uint32_t trailer = static_cast<uint32_t>(End(a.area) - kTrailerLength);
        build.Place(trailer, Be32Bytes(a.header.pointer), "the " + a.what + " pointer");
        build.ReserveCrc(a.area, trailer + 4, true, "the " + a.what + " area");
    }

    // An empty version leaves the bank erased: no pointer, no header and no CRC are written.
    if (!board.blb.version.empty()) {
        // For example, classic gives 0x50000 + 0x100 + 4 = 0x50104.
        const uint64_t header = uint64_t{l.blbBank} + board.blb.pointer + 4;
        // File-table boards have no BLB area, so their BLB header is checked only against the
        // flash, the overlaps and, further down, the image's data.
        if (l.blbArea)
            headerInside(header, kBlbHeaderLength, *l.blbArea, "the BLB header");
        build.Place(l.blbBank, Be32Bytes(board.blb.pointer), "the BLB pointer");
        build.Place(header, BlbHeader(board.blb.version), "the BLB header");
        if (l.blbArea)
            build.ReserveCrc(*l.blbArea, static_cast<uint32_t>(End(*l.blbArea) - 2), true, "the BLB area");
    }
    if (!board.applicationVersion.empty()) {
        build.Place(l.applicationBank, ApplicationHeader(board.applicationVersion), "the application header");
        if (l.applicationArea)
            build.ReserveCrc(*l.applicationArea, static_cast<uint32_t>(End(*l.applicationArea) - 2), true,
                             "the application area");
    }

    if (board.image.end != ImageEnd::None) {
        if (!l.image) {
            build.Fail("the BIOS area reaches past the end of the image's megabyte");
        } else {
            // The image: data, the table copy at T, 0xFF up to the used length
            // U (a multiple of 64 KB) whose last 6 bytes hold T and the inner
            // CRC (low byte first), 0xFF, and at the very end T and the outer
            // CRC (high byte first).
            const Range image = *l.image;
            const std::vector<uint8_t> table = FileTableCopy();
            const uint64_t tableEnd = uint64_t{board.image.tableOffset} + table.size();
            // Rounds the table end up to the next 64 KB boundary, going a full bank further when
            // it already sits on one. For example, ft-gen1 has 0x48000 + 34 = 0x48022, so used is
            // 0x50000, a gap of 0xFFDE.
            uint64_t used = tableEnd + (kBank - tableEnd % kBank);
            // A gap too small for the 6-byte inner trailer moves used one more bank up: a table
            // end of 0x4FFFC leaves 4 bytes, so used becomes 0x60000.
            if (used - tableEnd < kTrailerLength)
                used += kBank;
            if (used > image.length) {
                build.Fail("the file table at image offset " + HexNumber(board.image.tableOffset) +
                           " does not fit an image of " + HexNumber(image.length) + " bytes");
            } else {
                build.Place(uint64_t{image.offset} + board.image.tableOffset, table, "the file table");
                // When used fills the whole image, only the outer trailer is written, since the
                // inner trailer would land on the same bytes.
                if (used < image.length) {
                    // For ft-gen1, the inner trailer is at 0x50000 + 0x50000 - 6 = 0x9FFFA. Its
                    // CRC at 0x9FFFE covers 0x50000-0x9FFFD and is stored low byte first.
                    const uint32_t inner = static_cast<uint32_t>(image.offset + used - kTrailerLength);
                    build.Place(inner, Be32Bytes(board.image.tableOffset), "the image's inner trailer");
                    build.ReserveCrc(Range{image.offset, static_cast<uint32_t>(used)}, inner + 4, false,
                                     "the image's used part");
                }
                // The outer trailer is at 0xFFFFA or 0x1FFFFA. Its CRC covers the inner trailer
                // too, so the inner CRC, reserved first, is sealed first.
                const uint32_t outer = static_cast<uint32_t>(End(image) - kTrailerLength);
                build.Place(outer, Be32Bytes(board.image.tableOffset), "the image's trailer");
                build.ReserveCrc(image, outer + 4, true, "the image");
            }
            // Headers that lie in the image belong to its data, before the table.
            const Range data{image.offset, board.image.tableOffset};
            // A length of zero skips a part the profile leaves out. For dual-2mb, the application
            // header at 0x50000 lies within the data range 0x50000-0x52A3F, and the BLB bank at
            // 0x10000 lies before the image, so it is skipped.
            for (const auto& [at, length, what] :
                 {std::tuple{uint64_t{l.blbBank}, board.blb.version.empty() ? size_t{0} : size_t{4}, "BLB pointer"},
                  std::tuple{uint64_t{l.blbBank} + board.blb.pointer + 4,
                             board.blb.version.empty() ? size_t{0} : kBlbHeaderLength, "BLB header"},
                  std::tuple{uint64_t{l.applicationBank},
                             board.applicationVersion.empty() ? size_t{0} : kApplicationHeaderLength,
                             "application header"}}) {
                if (length && at < End(image) && at + length > image.offset && !Inside(at, length, data))
                    build.Fail(std::string("the ") + what + " at " + HexNumber(static_cast<uint32_t>(at)) +
                               " lies in the image but not before its file table");
            }
        }
    }

    // Writes nothing if any step has failed.
    build.Seal();
    if (!build.Problem().empty()) {
        problem = "board " + std::string(board.name) + ": " + build.Problem();
        return std::nullopt;
    }
    return memory;
}

std::string CheckBoard(const BoardProfile& board)
{
    // The built memory is dropped. problem is set only on failure, so an empty result means the
    // profile builds.
    std::string problem;
    BuildBoardMemory(board, problem);
    return problem;
}

} // namespace mtxsim
