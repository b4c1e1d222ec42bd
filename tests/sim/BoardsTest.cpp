// The board profiles: each one leads the program's information query down the
// branch its table entry says. The query is walked here as the program runs
// it, read by read over the line, with the program's own rules for where to
// read next, and every answer is checked against the profile's values.
#include "SimTestSupport.h"
#include "sim/BoardImage.h"
#include "sim/Boards.h"

#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>

using namespace simtest;
using mtxsim::BankMap;
using mtxsim::BoardProfile;
using mtxsim::Boards;
using mtxsim::ImageEnd;

namespace {

// What each board's boot and BIOS versions are, and the bank map its boot
// version leads the program to; stated here, by hand, not worked out from the
// version texts. A board without a row fails the test.
struct Versions {
    // Name that ties this row to a board profile; it must match BoardProfile::name exactly, since
    // FindVersions compares with ==.
    std::string_view board;
    uint32_t bootMajor, bootMinor;
    uint32_t biosMajor, biosMinor;
    // The bank map Query is told to use for this board. The InformationQuery test also checks it
    // against the profile's own map, so a wrong value here fails that check.
    BankMap map;
};

// One row per board profile, no more and no less, which VersionsAreStatedForEveryBoard checks in
// both directions. Majors and minors are written as numbers so VersionText can build the expected
// 12-character header text independently of the profile's version strings.
constexpr Versions kVersions[] = {
    {"classic", 2, 10, 2, 40, BankMap::Default},
    {"classic-old", 1, 65, 1, 52, BankMap::Initial},
    {"classic-170", 1, 70, 2, 20, BankMap::Default},
    {"ft-gen1", 3, 5, 3, 40, BankMap::FileTable},
    {"ft-gen2", 3, 10, 3, 62, BankMap::FileTable},
    {"ft-gen3", 4, 1, 4, 3, BankMap::FileTable},
    {"dual-2mb", 3, 20, 3, 70, BankMap::FileTable},
    {"dual-4mb", 3, 30, 3, 75, BankMap::FileTable},
    {"dual-2mb-underscore", 3, 30, 3, 72, BankMap::FileTable},
    {"nand", 3, 40, 3, 61, BankMap::FileTable},
    {"no-expansion", 3, 15, 3, 65, BankMap::FileTable},
    {"zentrel", 3, 12, 3, 64, BankMap::FileTable},
    {"key-flash", 3, 35, 3, 80, BankMap::FileTable},
    {"ft-blank", 3, 50, 3, 90, BankMap::FileTable},
    {"bench-4mb", 3, 60, 3, 95, BankMap::FileTable},
};

// Linear search by exact name; returns null for an unknown board so callers can choose between
// failing softly and throwing.
const Versions* FindVersions(std::string_view board)
{
    for (const Versions& v : kVersions)
        if (v.board == board)
            return &v;
    return nullptr;
}

// Throws std::invalid_argument rather than returning null. Inside a test body, gtest reports the
// thrown exception as a failure, which is how a board without a row fails.
const Versions& VersionsOf(const BoardProfile& b)
{
    if (const Versions* v = FindVersions(b.name))
        return *v;
    throw std::invalid_argument("no versions stated for board " + std::string(b.name));
}

// A header's version text for major.minor: "BOOT  03.10 ".
std::string VersionText(std::string_view kind, uint32_t major, uint32_t minor)
{
    // For two-digit values "%02u.%02u " writes six characters, for example 3 and 10 give "03.10 ".
    // Prefixed by a four-letter kind and two spaces this makes the 12 characters the header's
    // version field holds: "BOOT  03.10 ".
    char b[16];
    std::snprintf(b, sizeof b, "%02u.%02u ", major, minor);
    return std::string(kind) + "  " + b;
}

// The record's model character that selects the dual-bank layout: '5' or '_' move the BLB bank to
// 0x10000 and the application bank to 0x50000 in Run. FlashesFollowTheRecord applies the same rule
// to pick the on-board flash's sector geometry.
bool DualBank(char model)
{
    return model == '5' || model == '_';
}

// What the program's query found.
struct QueryResult {
    std::string bootDate, bootVersion;
    char boardCode = 0;
    // Stays empty on boards without a file table, because only the FileTable branch sends the 'a'
    // exchange; the InformationQuery test relies on that emptiness.
    Bytes record; // the whole 'a' reply
    std::string biosDate, biosVersion;
    char biosBoardCode = 0;
    bool imageInSecond = false;
    bool imageInFirst = false;
    std::string blbVersion, applicationVersion;
    // Filled only by Read, so the 'a' exchange is not counted. Its size is what pins the 9-or-12
    // read count.
    std::vector<uint32_t> reads; // addresses, in order
};

// Replays the information query against a SimLine. Every read goes through Read, which logs its
// address, and the bank map chosen up front decides where the BIOS, BLB and application are looked
// for.
class Query {
public:
    // The map is the one the boot version leads the program to.
    Query(SimLine& line, BankMap map) : line_(line), map_(map) {}

    // Steps run in the program's order: boot pointer and header, then the bank choice (with the
    // hardware record on file-table boards), BIOS pointer and header, image probe, BLB, and
    // application. Each later address depends on values read earlier, so the order cannot be
    // shuffled.
    QueryResult Run()
    {
        QueryResult q;
        // The boot area's trailer holds a 4-byte big-endian pointer 6 bytes before the area's end
        // (0x4000), followed by the 2-byte CRC AreasEndInTheirCrc checks.
        const uint32_t bootPointer = Be32At(Read(0x3FFA, 4), 0);
        // The 30-byte header starts 2 bytes past the pointer: date in bytes 0–11, version in
        // 12–23, board code at byte 28.
        const Bytes boot = Read(bootPointer + 2, 30);
        q.bootDate = Text(boot, 0, 12);
        q.bootVersion = Text(boot, 12, 12);
        q.boardCode = static_cast<char>(boot[28]);

        // Default-map addresses. The BIOS pointer sits 6 bytes before 0x50000, the end of the bank
        // that starts at 0x40000.
        uint32_t biosPointerAt = 0x4FFFA, blbBank = 0x50000, applicationBank = 0x90000;
        uint32_t applicationAddress = 0; // never set on boards without a file table: any value will do
        // The Initial map shifts everything down one bank: BIOS trailer before 0x40000, BLB at
        // 0x40000, application at 0x60000.
        if (map_ == BankMap::Initial) {
            biosPointerAt = 0x3FFFA;
            blbBank = 0x40000;
            applicationBank = 0x60000;
        } else if (map_ == BankMap::FileTable) {
            q.record = line_.Exchange(Frame(1, 'a'));
            // Byte 39 is read next, so a shorter record cannot be walked. The query stops here and
            // leaves the remaining fields empty.
            if (q.record.size() < 40) {
                ADD_FAILURE() << "hardware record of " << q.record.size() << " bytes";
                return q;
            }
            // Byte 39 is the application start bank (see ExpectRecordAsProfile). The BIOS occupies
            // banks below it. For example, n = 4 gives a BIOS pointer at 0x4FFFA and an
            // application address of 0x50000, the same trailer as the Default map, while n = 8
            // gives 0x8FFFA and 0x90000.
            const uint32_t n = q.record[39];
            // Byte 11 is the model character.
            const bool layoutFlag = DualBank(static_cast<char>(q.record[11]));
            biosPointerAt = 0x10000 + n * 0x10000 - 6;
            applicationAddress = 0x10000 + n * 0x10000;
            blbBank = layoutFlag ? 0x10000 : 0x50000;
            applicationBank = layoutFlag ? 0x50000 : 0x90000;
        }
        // The header lies at the BIOS bank's address + (P - 0x10000) + 2; the
        // BIOS bank (4, or 8 in the dual-bank layout) is at 0x10000 either way.
        const uint32_t biosPointer = Be32At(Read(biosPointerAt, 4), 0);
        // The sum equals biosPointer + 2 in unsigned arithmetic; it is written this way to mirror
        // the program's bank-relative form.
        const Bytes bios = Read(0x10000 + (biosPointer - 0x10000) + 2, 30);
        q.biosDate = Text(bios, 0, 12);
        q.biosVersion = Text(bios, 12, 12);
        q.biosBoardCode = static_cast<char>(bios[28]);

        // The last 6 bytes of the second megabyte hold a pointer to the image's file table, taken
        // relative to applicationAddress, and "MTXFAT" there means the image reaches that far.
        // This path makes 9 reads in all: 4 for boot and BIOS, 2 here, and 3 for BLB and
        // application. The fallback below adds 3 more, giving 12.
        q.imageInSecond = Text(Read(applicationAddress + Be32At(Read(0x1FFFFA, 4), 0), 6), 0, 6) == "MTXFAT";
        if (!q.imageInSecond) {
            // The program makes this read before probing the first megabyte, and the read count
            // expects it.
            Read(blbBank, 4); // read, not used
            // Same probe through the first megabyte's trailer at 0xFFFFA. It is tried only when
            // the second megabyte's probe failed, so at most one of the two flags is set.
            q.imageInFirst = Text(Read(applicationAddress + Be32At(Read(0xFFFFA, 4), 0), 6), 0, 6) == "MTXFAT";
        }
        const uint32_t blbPointer = Be32At(Read(blbBank, 4), 0);
        // The BLB pointer is relative to its bank. The 5-character version sits 4 bytes into a
        // header that starts 4 bytes past the pointer.
        q.blbVersion = Text(Read(blbBank + blbPointer + 4, 50), 4, 5);
        // The application version is 5 characters at offset 16 of its bank; LoadBoard's test reads
        // ft-gen3's "06.01" at 0x90010 the same way.
        q.applicationVersion = Text(Read(applicationBank, 60), 16, 5);
        q.reads = reads_;
        return q;
    }

private:
    // One 'A' exchange; the data, exactly as many bytes as asked.
    Bytes Read(uint32_t address, uint16_t length)
    {
        // Logged before the exchange, so a failed read still counts toward the read total.
        reads_.push_back(address);
        const Bytes reply = line_.Exchange(ReadRequest(1, address, length));
        // A reply frames the data with 6 bytes: byte 1 is 'A', bytes 2–3 echo the length, and the
        // last 2 are the CRC.
        EXPECT_EQ(reply.size(), 6u + length) << "read at " << std::hex << address;
        EXPECT_TRUE(mtxsim::HasValidCrc(reply));
        // On a wrong size, zeros of the asked length are returned so Run's fixed indexes, such as
        // boot[28], stay in range and later checks report the mismatch instead of crashing.
        if (reply.size() != 6u + length)
            return Bytes(length, 0x00);
        EXPECT_EQ(reply[1], 'A');
        EXPECT_EQ(Be16At(reply, 2), length);
        return Bytes(reply.begin() + 4, reply.end() - 2);
    }

    SimLine& line_;
    BankMap map_;
    std::vector<uint32_t> reads_;
};

// An empty version in the profile means the field was left erased, so the query reads five 0xFF
// bytes there.
std::string Or5Erased(std::string_view version)
{
    return version.empty() ? std::string(5, '\xFF') : std::string(version);
}

// The record as the program reads it, by its byte numbers.
void ExpectRecordAsProfile(const Bytes& reply, const BoardProfile& b)
{
    const mtxsim::HardwareRecord& r = b.record;
    // ASSERT, because the fixed indexes below up to 73 would read past a short reply.
    ASSERT_EQ(reply.size(), 6u + r.bytesSent);
    EXPECT_TRUE(mtxsim::HasValidCrc(reply));
    // The length field is checked separately from the bytes actually sent, since a profile may
    // give them different values.
    EXPECT_EQ(Be16At(reply, 2), r.lengthField);
    EXPECT_EQ(reply[4], r.sizeClass);
    EXPECT_EQ(Be32At(reply, 7), r.onBoardFlashSize);
    EXPECT_EQ(reply[11], static_cast<uint8_t>(r.modelChar));
    EXPECT_EQ(Be32At(reply, 15), r.ramSize);
    EXPECT_EQ(Be32At(reply, 23), r.flash2Size);
    EXPECT_EQ(Be32At(reply, 31), r.flash3Size);
    EXPECT_EQ(reply[37], r.bootDevice);
    EXPECT_EQ(reply[38], r.generation);
    EXPECT_EQ(reply[39], r.applicationStartBank);
    // A generation-1 record ends with the model code at bytes 40–41; later generations place it at
    // 55–56 after the CRC, log-mark and compression fields.
    if (r.generation == 1) {
        EXPECT_EQ(Be16At(reply, 40), r.modelCode);
        return;
    }
    EXPECT_EQ(reply[40], r.extendedAreaCode);
    EXPECT_EQ(Be16At(reply, 43), r.flash2PvtCrc);
    EXPECT_EQ(Be16At(reply, 45), r.flash2LctCrc);
    EXPECT_EQ(Be16At(reply, 47), r.flash3PvtCrc);
    EXPECT_EQ(Be16At(reply, 49), r.flash3LctCrc);
    EXPECT_EQ(reply[51], r.flash2LogMarks[0]);
    EXPECT_EQ(reply[52], r.flash2LogMarks[1]);
    EXPECT_EQ(reply[53], r.flash3LogMarks[0]);
    EXPECT_EQ(reply[54], r.flash3LogMarks[1]);
    EXPECT_EQ(Be16At(reply, 55), r.modelCode);
    EXPECT_EQ(Be32At(reply, 57), r.maxCompressedBlock);
    EXPECT_EQ(Be32At(reply, 61), r.compressionBlockSize);
    EXPECT_EQ(reply[69], r.board2Override);
    EXPECT_EQ(Be16At(reply, 70), r.nandType);
    EXPECT_EQ(Be16At(reply, 72), r.nandCount);
}

} // namespace

TEST(Boards, EveryProfileBuildsAndHasAUniqueName)
{
    std::set<std::string_view> names;
    for (const BoardProfile& b : Boards()) {
        // Each failure is labelled with the board's name.
        SCOPED_TRACE(std::string(b.name));
        // CheckBoard returns an empty string when the profile is acceptable and a reason
        // otherwise.
        EXPECT_EQ(mtxsim::CheckBoard(b), "");
        EXPECT_FALSE(b.description.empty());
        EXPECT_EQ(b.name.find(' '), std::string_view::npos) << "names are typed on the command line";
        EXPECT_TRUE(names.insert(b.name).second) << "two boards of this name";
        // Pointer identity, so FindBoard must return the table's own entry, not a copy, and two
        // same-named boards would fail here as well as on the set insert.
        EXPECT_EQ(mtxsim::FindBoard(b.name), &b);
    }
    EXPECT_EQ(mtxsim::FindBoard("no-such-board"), nullptr);
    EXPECT_EQ(mtxsim::DefaultBoard().name, "classic");
}

// The stated versions cover the board table, no more and no less.
TEST(Boards, VersionsAreStatedForEveryBoard)
{
    for (const BoardProfile& b : Boards())
        EXPECT_NE(FindVersions(b.name), nullptr) << "no versions stated for " << b.name;
    for (const Versions& v : kVersions)
        EXPECT_NE(mtxsim::FindBoard(v.board), nullptr) << "versions stated for no board: " << v.board;
}

// The query, read by read, finds on every board what its table entry says.
TEST(Boards, InformationQueryFindsWhatTheProfileSays)
{
    for (const BoardProfile& b : Boards()) {
        SCOPED_TRACE(std::string(b.name));
        const Versions& v = VersionsOf(b);
        // Each board gets a fresh SimLine, so reads on one board cannot see another's memory.
        SimLine line(BoardConfig(b));
        // The query runs with the map stated in kVersions, not the profile's map, so the check at
        // 246 catches a profile whose map disagrees with its boot version.
        const QueryResult q = Query(line, v.map).Run();

        EXPECT_EQ(q.bootDate, b.boot.date);
        EXPECT_EQ(q.bootVersion, b.boot.version);
        EXPECT_EQ(q.bootVersion, VersionText("BOOT", v.bootMajor, v.bootMinor));
        EXPECT_EQ(q.boardCode, b.boot.boardCode);
        EXPECT_EQ(v.map, b.map) << "the boot version leads to another bank map than the board has";
        // Only file-table boards send the 'a' exchange, so the record is checked there and must be
        // absent everywhere else.
        if (b.map == BankMap::FileTable)
            ExpectRecordAsProfile(q.record, b);
        else
            EXPECT_TRUE(q.record.empty());
        EXPECT_EQ(q.biosDate, b.bios.date);
        EXPECT_EQ(q.biosVersion, b.bios.version);
        EXPECT_EQ(q.biosVersion, VersionText("BIOS", v.biosMajor, v.biosMinor));
        EXPECT_EQ(q.biosBoardCode, b.bios.boardCode);

        // Exactly one image flag may match. A board with no image must leave both false, which
        // also means 12 reads.
        EXPECT_EQ(q.imageInSecond, b.image.end == ImageEnd::SecondMegabyte);
        EXPECT_EQ(q.imageInFirst, b.image.end == ImageEnd::FirstMegabyte);
        // 9 reads when the second megabyte's pointer finds the image, else 12.
        EXPECT_EQ(q.reads.size(), q.imageInSecond ? 9u : 12u);

        EXPECT_EQ(q.blbVersion, Or5Erased(b.blb.version));
        EXPECT_EQ(q.applicationVersion, Or5Erased(b.applicationVersion));
    }
}

// Every branch of the program's query is reached by some board.
TEST(Boards, TableReachesEveryBranchOfTheQuery)
{
    using Predicate = std::function<bool(const BoardProfile&)>;
    // Helpers shared by the predicates below. biosMajor and biosMinor go through VersionsOf, so a
    // board with no row throws here too.
    auto ft = [](const BoardProfile& b) { return b.map == BankMap::FileTable; };
    auto gen = [](const BoardProfile& b) { return b.record.generation; };
    auto biosMajor = [](const BoardProfile& b) { return VersionsOf(b).biosMajor; };
    auto biosMinor = [](const BoardProfile& b) { return VersionsOf(b).biosMinor; };
    // Each entry names one branch of the program's query and a predicate that picks the boards
    // that reach it. The generic lambdas convert to Predicate.
    const std::pair<const char*, Predicate> branches[] = {
        {"no file table, default map", [](auto& b) { return b.map == BankMap::Default; }},
        {"no file table, initial map", [](auto& b) { return b.map == BankMap::Initial; }},
        {"boot 1.70, default map",
         [](auto& b) {
             const Versions& v = VersionsOf(b);
             return v.bootMajor == 1 && v.bootMinor == 70 && b.map == BankMap::Default;
         }},
        {"file table, generation 1", [&](auto& b) { return ft(b) && gen(b) == 1; }},
        {"file table, generation 2", [&](auto& b) { return ft(b) && gen(b) == 2; }},
        {"file table, generation 3", [&](auto& b) { return ft(b) && gen(b) == 3; }},
        {"model '5' (flag A)", [&](auto& b) { return ft(b) && b.record.modelChar == '5'; }},
        {"model '_' with flash 3 (flag B)",
         [&](auto& b) { return ft(b) && b.record.modelChar == '_' && b.record.flash3Size; }},
        {"model '_' without flash 3 (flag A)",
         [&](auto& b) { return ft(b) && b.record.modelChar == '_' && !b.record.flash3Size; }},
        {"NAND tab: board '3', NAND type 3, chips, generation 2",
         [&](auto& b) {
             return ft(b) && b.boot.boardCode == '3' && b.record.nandType == 3 && b.record.nandCount && gen(b) == 2;
         }},
        {"compression", [&](auto& b) {
             return ft(b) && gen(b) >= 2 && b.record.maxCompressedBlock && b.record.compressionBlockSize;
         }},
        {"no compression", [&](auto& b) {
             return ft(b) && gen(b) >= 2 && !b.record.maxCompressedBlock && !b.record.compressionBlockSize;
         }},
        {"no expansion memory", [&](auto& b) { return ft(b) && b.record.flash2Size == 0; }},
        {"Zentrel: board '2' without override",
         [&](auto& b) { return ft(b) && gen(b) >= 2 && b.boot.boardCode == '2' && b.record.board2Override == 0; }},
        {"key-flash boot", [&](auto& b) { return ft(b) && (b.record.bootDevice & 1); }},
        {"BIOS 3 below 62: no P-memory item",
         [&](auto& b) { return biosMajor(b) == 3 && biosMinor(b) < 62; }},
        {"BIOS 3 from 62", [&](auto& b) { return biosMajor(b) == 3 && biosMinor(b) >= 62; }},
        {"BIOS 2 from 35: graphics", [&](auto& b) { return biosMajor(b) == 2 && biosMinor(b) >= 35; }},
        {"BIOS 1, or 2 below 35: no graphics",
         [&](auto& b) { return biosMajor(b) == 1 || (biosMajor(b) == 2 && biosMinor(b) < 35); }},
        {"image through the second megabyte", [](auto& b) { return b.image.end == ImageEnd::SecondMegabyte; }},
        {"image only through the first megabyte, on 2 MB",
         [](auto& b) { return b.image.end == ImageEnd::FirstMegabyte && b.record.onBoardFlashSize == 0x200000; }},
        {"file table without image", [&](auto& b) { return ft(b) && b.image.end == ImageEnd::None; }},
    };
    for (const auto& [what, holds] : branches) {
        bool reached = false;
        for (const BoardProfile& b : Boards())
            reached = reached || holds(b);
        EXPECT_TRUE(reached) << "no board for: " << what;
    }
}

// The sample record, byte for byte.
TEST(Boards, SampleHardwareRecord)
{
    // The reply is compared as spaced hex text so that a mismatch prints the differing bytes.
    SimLine line(BoardConfig(*mtxsim::FindBoard("ft-gen2"), 1));
    EXPECT_EQ(ToHex(line.Exchange(Hex("01 61 C1 C8"))),
              "01 61 00 46 00 00 00 00 10 00 00 41 00 00 00 00 "
              "08 00 00 00 00 00 00 00 10 00 00 00 00 00 00 00 "
              "10 00 00 00 00 00 02 04 01 00 00 12 34 56 78 00 "
              "00 00 00 01 01 00 00 00 04 00 00 80 00 00 00 80 "
              "00 00 00 00 00 00 00 00 00 00 FE 5D");
}

// Areas with a pointer trailer, and whole images, end in the CRC of what
// precedes it: high byte first, but the image's inner trailer low byte first.
TEST(Boards, AreasEndInTheirCrc)
{
    for (const BoardProfile& b : Boards()) {
        SCOPED_TRACE(std::string(b.name));
        std::string problem;
        auto built = mtxsim::BuildBoardMemory(b, problem);
        ASSERT_TRUE(built) << problem;
        const mtxsim::BoardLayout l = mtxsim::LayoutOf(b);
        // Computes CRC-16/Modbus over the area from its start up to at and compares it with the
        // two bytes stored at at, read in the given byte order.
        auto crcAt = [&](mtxsim::Range area, uint32_t at, bool highFirst) {
            const Bytes data = built->Read(area.offset, at - area.offset);
            const Bytes crc = built->Read(at, 2);
            const uint16_t stored = highFirst ? Be16At(crc, 0) : static_cast<uint16_t>(crc[1] << 8 | crc[0]);
            return stored == mtxsim::Crc16Modbus(data);
        };
        // The final two bytes of a range, where its outer CRC lives.
        auto last2 = [](mtxsim::Range r) { return r.offset + r.length - 2; };
        EXPECT_TRUE(crcAt(l.bootArea, last2(l.bootArea), true)) << "boot";
        EXPECT_TRUE(crcAt(l.biosArea, last2(l.biosArea), true)) << "BIOS";
        // A BLB or application left erased (empty version) carries no CRC, so it is checked only
        // when written.
        if (l.blbArea && !b.blb.version.empty()) {
            EXPECT_TRUE(crcAt(*l.blbArea, last2(*l.blbArea), true)) << "BLB";
        }
        if (l.applicationArea && !b.applicationVersion.empty()) {
            EXPECT_TRUE(crcAt(*l.applicationArea, last2(*l.applicationArea), true)) << "application";
        }
        if (l.image) {
            EXPECT_TRUE(crcAt(*l.image, last2(*l.image), true)) << "image";
            // The inner trailer ends at the first 64 KB boundary that leaves
            // room for it after the table.
            const uint32_t tableEnd = l.image->offset + b.image.tableOffset +
                                      static_cast<uint32_t>(mtxsim::FileTableCopy().size());
            // Rounds the table's end plus a 6-byte trailer up to the next 64 KB multiple. For
            // example, 0x5A000 + 6 rounds up to 0x60000, while 0x5FFFC + 6 = 0x60002 rounds up to
            // 0x70000.
            const uint32_t used = (tableEnd + 6 + 0xFFFF) / 0x10000 * 0x10000;
            EXPECT_EQ(Text(built->Read(l.image->offset + b.image.tableOffset, 6), 0, 6), "MTXFAT");
            // Keeps the inner trailer strictly before the image's end, so it cannot coincide with
            // the image's outer trailer.
            ASSERT_LT(used, l.image->offset + l.image->length) << "no board's table fills its image";
            // The inner pointer, 6 bytes before the boundary, holds the table's offset within the
            // image. The inner CRC follows it and covers everything from the image's start.
            EXPECT_EQ(Be32At(built->Read(used - 6, 4), 0), b.image.tableOffset);
            EXPECT_TRUE(crcAt({l.image->offset, used - l.image->offset}, used - 2, false)) << "inner";
        }
    }
}

// Flash sizes and sector geometry come from the record's sizes and model.
TEST(Boards, FlashesFollowTheRecord)
{
    for (const BoardProfile& b : Boards()) {
        SCOPED_TRACE(std::string(b.name));
        SimLine line(BoardConfig(b));
        const mtxsim::ControllerMemory& m = line.controller.Memory();
        using mtxsim::FlashId;
        const std::pair<FlashId, uint32_t> sizes[] = {{FlashId::OnBoard, b.record.onBoardFlashSize},
                                                      {FlashId::Expansion, b.record.flash2Size},
                                                      {FlashId::Log, b.record.flash3Size}};
        for (const auto& [id, size] : sizes) {
            const mtxsim::Flash* f = m.FlashOf(id);
            // A size of zero in the record means the flash is absent, not present but empty.
            if (size == 0) {
                EXPECT_EQ(f, nullptr);
                continue;
            }
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->Size(), size);
        }
        const bool dual = b.record.modelChar == '5' || b.record.modelChar == '_';
        // Dereferenced without a null check; CheckBoard refuses a zero on-board flash size, so
        // every listed board has one.
        EXPECT_EQ(m.FlashOf(FlashId::OnBoard)->Geometry(),
                  dual ? mtxsim::SectorGeometry::DualBank : mtxsim::SectorGeometry::Boot);
        // Sparse: a board costs the pages its content touches, not its size.
        EXPECT_LE(m.PagesInUse(), 12u);
    }
}

// A profile that cannot be built says why, and the controller refuses it.
TEST(Boards, BadProfilesAreRefusedWithTheReason)
{
    // Copies are taken so each case can modify its own profile without touching the table.
    const BoardProfile classic = mtxsim::DefaultBoard();
    const BoardProfile ft = *mtxsim::FindBoard("ft-gen2");
    const BoardProfile dual = *mtxsim::FindBoard("dual-2mb");
    struct Case {
        const char* what;
        BoardProfile board;
        std::string message;
    };
    std::vector<Case> cases;
    // b is taken by value, so each change applies to a fresh copy of the base profile.
    auto add = [&cases](const char* what, BoardProfile b, std::function<void(BoardProfile&)> change,
                        std::string message) {
        change(b);
        cases.push_back({what, b, std::move(message)});
    };
    add("short version", classic, [](auto& b) { b.boot.version = "BOOT 02.10 "; }, "is not 12 characters");
    add("long date", classic, [](auto& b) { b.bios.date = "15-MAR-2011  "; }, "is not 12 characters");
    add("BLB version of 4", classic, [](auto& b) { b.blb.version = "2.15"; }, "is not 5 characters");
    // The 30-byte header at 0x3FE2 would run to 0x4000 and cover the trailer at 0x3FFA.
    add("boot header on its pointer", classic, [](auto& b) { b.boot.pointer = 0x3FE0; }, "overlaps");
    add("boot header past the boot area", classic, [](auto& b) { b.boot.pointer = 0x3FF0; }, "not inside");
    add("BIOS header past the BIOS area", classic, [](auto& b) { b.bios.pointer = 0x4FFF0; }, "not inside");
    add("BLB header past the BLB area", classic, [](auto& b) { b.blb.pointer = 0x3FFF0; }, "not inside");
    add("BLB header on the BIOS header", dual, [](auto& b) { b.blb.pointer = 0x1F0; }, "overlaps");
    add("no on-board flash", classic, [](auto& b) { b.record.onBoardFlashSize = 0; }, "on-board flash");
    add("flash 2 over flash 3", classic, [](auto& b) { b.record.flash2Size = 0x200001; }, "flash 2");
    add("image on a board without a file table", classic,
        [](auto& b) { b.image = {ImageEnd::FirstMegabyte, 0x48000}; }, "only a file-table board");
    add("second megabyte on a 1 MB board", ft, [](auto& b) { b.image.end = ImageEnd::SecondMegabyte; },
        "outside the board's flash");
    add("table past the image", ft, [](auto& b) { b.image.tableOffset = 0xAFFF0; }, "does not fit");
    add("application header after the table", ft, [](auto& b) { b.image.tableOffset = 0x1000; },
        "not before its file table");
    add("BIOS of no banks", ft, [](auto& b) { b.record.applicationStartBank = 0; }, "at least one bank");
    add("BIOS past the image's megabyte", ft, [](auto& b) { b.record.applicationStartBank = 15; },
        "reaches past the end");
    add("record too long for a reply", ft, [](auto& b) { b.record.bytesSent = 1495; }, "does not fit a reply");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message is matched as a substring of the reason, which is printed when the match
        // fails.
        EXPECT_NE(mtxsim::CheckBoard(c.board).find(c.message), std::string::npos) << mtxsim::CheckBoard(c.board);
        k32::SimulatedTickClock clock;
        // The controller must refuse the same profile at construction.
        EXPECT_THROW({ mtxsim::Controller controller(clock, BoardConfig(c.board)); }, std::invalid_argument);
    }
    // The limits themselves are fine.
    BoardProfile edge = ft;
    // The limit itself is accepted.
    edge.record.bytesSent = mtxsim::kMaxRecordBytes;
    EXPECT_EQ(mtxsim::CheckBoard(edge), "");
}

TEST(Boards, LoadBoardReplacesMemoryAndRecord)
{
    SimLine line(Config(1));
    // Writes to the previous configuration's memory before a new board is loaded.
    line.controller.Memory().Write(0x90000, Bytes{1, 2, 3});
    line.controller.LoadBoard(*mtxsim::FindBoard("ft-gen3"));
    EXPECT_EQ(line.controller.Board().name, "ft-gen3");
    EXPECT_EQ(line.controller.Record().generation, 3);
    EXPECT_EQ(line.controller.Memory().FlashOf(mtxsim::FlashId::OnBoard)->Size(), 0x200000u);
    // Reads back ft-gen3's own application version bytes, which shows the board's content is in
    // place.
    EXPECT_EQ(ToHex(line.controller.Memory().Read(0x90010, 5)), ToHex(Bytes{'0', '6', '.', '0', '1'}));

    BoardProfile bad = mtxsim::DefaultBoard();
    // An empty date fails the 12-character rule, so LoadBoard must throw.
    bad.boot.date = "";
    EXPECT_THROW(line.controller.LoadBoard(bad), std::invalid_argument);
    // After the refusal, the board, record and generation stay those of ft-gen3.
    EXPECT_EQ(line.controller.Board().name, "ft-gen3") << "a refused board changes nothing";
    EXPECT_EQ(line.controller.Record().generation, 3);
}
