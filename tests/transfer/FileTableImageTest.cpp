// The application image of boards with a file table, built from files in a
// user's folder into the run's private working folder: the table and the
// image byte for byte (the worked example of the format, the filler at and
// near 64 KB boundaries, an image that fills its area, odd test and key-map
// files, a graphic-resource file out of a .GRT archive), the area length
// chosen on 2 MB boards, the queue it leaves, and every refusal with its line.
#include "common/BinDir.h"
#include "common/FileReads.h"
#include "common/MemoLines.h"
#include "platform/PlatformTestSupport.h"
#include "transfer/FileTableImage.h"
#include "transfer/FileTableFixtures.h"
#include "transfer/HeadlessOperationWindow.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t k1MbArea = 0xB0000;   // application from bank 4 on a 1 MB flash
constexpr uint32_t k2MbArea = 0x1B0000;  // the same on a 2 MB flash

// Images are compared whole; a failure names the first byte that differs.
void ExpectSameImage(const Bytes& actual, const Bytes& expected)
{
    // Sizes are asserted first because std::mismatch walks expected only as far as actual's
    // length; if they differ, the ASSERT leaves this function before mismatch could read past a
    // shorter expected.
    ASSERT_EQ(actual.size(), expected.size());
    const auto m = std::mismatch(actual.begin(), actual.end(), expected.begin());
    // The offset of the first differing byte is printed in hex so it can be set beside the hex
    // positions the tests use, such as 0xFFFE for the inner CRC.
    EXPECT_TRUE(m.first == actual.end()) << "first difference at 0x" << std::hex << (m.first - actual.begin());
}

// Holds one builder together with every object it is handed. builder is declared after info,
// queue, image, upload, respak and own, so each of them is constructed before the builder receives
// it, and tmp, which work() reads, is the first member of all.
struct BuilderRig {
    // The window is built as an upload operation, and its memo and rows are where the builder's
    // lines and file rows are read back.
    BuilderRig() : upload(OperationKind::Upload), builder(info, queue, image, upload, respak, own, work())
    {
        // The builder is handed only the path of the working folder; the folder exists from this
        // point on, and removing it again is how the refusal at 699 is reached.
        fs::create_directories(work());
        fs::create_directories(user());
        info.FileTableBoard = true;
        // Board code '<' accepts the default BLB whose last byte is 'b', but refuses one ending in
        // '3' (see the BLB table in ContentChecks and the second build there).
        info.BoardCode = '<';
        OneMbBoard();
    }
    fs::path work() const { return tmp / "work"; }
    fs::path user() const { return tmp / "user"; }

    // On a 1 MB board the area length and the 1 MB length are equal, so the builder has no second
    // length to choose between.
    void OneMbBoard() { info.Layout = {.LastOnBoardBank = 18, .ApplicationAreaLength = k1MbArea, .OneMbApplicationLength = k1MbArea}; }
    // A 2 MB board starts with the 2 MB area. The builder writes the length it chooses back into
    // info.Layout.ApplicationAreaLength, and the tests read that field after a build.
    void TwoMbBoard() { info.Layout = {.LastOnBoardBank = 34, .ApplicationAreaLength = k2MbArea, .OneMbApplicationLength = k1MbArea}; }

    // The same name overwrites the earlier file in the user folder. SecondBuild relies on this,
    // since the path stored in a choice then reads the new content.
    std::string File(const std::string& name, const Bytes& content) { return WriteBytes(user() / name, content).string(); }

    // IUP and BLB ticked with these files chosen.
    FileTableChoice Choice(const std::vector<std::string>& iups, const std::string& blb)
    {
        FileTableChoice c;
        // Only the IUP and BLB boxes are ticked; the DEV, test, key-map and graphic-resource flags
        // keep their defaults.
        c.iupTicked = c.blbTicked = true;
        c.iupFiles = iups;
        c.blbFile = blb;
        return c;
    }
    // The worked example's two files.
    FileTableChoice Example() { return Choice({File("a.iup", iup)}, File("b.blb", blb)); }

    bool Build(const FileTableChoice& c) { return builder.BuildFileTableImage(c); }
    Bytes App() const { return ReadBytes(builder.ApplicationPath()); }
    Bytes Fat() const { return ReadBytes(builder.FatPath()); }
    // The namespace qualifier is needed because the unqualified name HasLine, used inside this
    // member, would find the member itself rather than the helper.
    bool HasLine(const std::string& line) const { return test::HasLine(upload.memo, line); }
    std::string Memo() const { return MemoText(upload.memo); }

    // A refusal: its line, nothing queued, no pending work.
    void ExpectRefused(const std::string& line)
    {
        // The line is looked for anywhere in the memo, and the whole memo is printed when it is
        // missing.
        EXPECT_TRUE(HasLine(line)) << Memo();
        EXPECT_TRUE(queue.UploadFileList.empty());
        EXPECT_FALSE(queue.UploadPending);
        EXPECT_FALSE(queue.SecondImagePending);
        // own holds the paths a successful build hands to the scheduler to delete later; after a
        // refusal it must be empty, so no stale path is left to remove.
        EXPECT_TRUE(own.empty());
    }

    TempFolder tmp;
    ControllerInfo info;
    UploadQueue queue;
    TransferImage image;
    HeadlessOperationWindow upload;
    ResourceDll respak;
    std::set<std::string> own;
    FileTableImageBuilder builder;
    // 0x100 bytes with seed 1, so the BLB starts at 0x100 and the IUP row reports "256".
    const Bytes iup = FileTableIup(0x100);
    // 0x80 bytes with seed 2, so in the worked example the table starts at 0x180 and the BLB row
    // reports "128".
    const Bytes blb = FileTableBlb(0x80);
};

TEST(FileTableImage, WorkedExample_TableAndImageByteForByte)
{
    BuilderRig rig;
    const FileTableChoice c = rig.Example();
    ASSERT_TRUE(rig.Build(c)) << rig.Memo();

    // The table is 21 header bytes, a count of 1, IUP offset 0, then 0A 01 with BLB offset 0x100,
    // then FF FF: 21+1+4+2+4+2 = 34 bytes, and that length is stored big-endian as 00 22 at bytes
    // 7 and 8.
    const Bytes fat = {0x4D, 0x54, 0x58, 0x46, 0x41, 0x54, 0x01, 0x00, 0x22, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x14, 0x14, 0x01, 0x00, 0x00,
                       0x00, 0x00, 0x0A, 0x01, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF};
    EXPECT_EQ(rig.Fat(), fat);

    // This is built by hand rather than with ExpectedFileTableImage. Data and table end at 0x180 +
    // 34 = 0x1A2, the filler of 0xFE5E bytes (at least 6) ends at 0x10000, and so the inner
    // trailer occupies 0xFFFA..0xFFFF.
    Bytes expected(0xB0000, 0xFF);
    std::copy(rig.iup.begin(), rig.iup.end(), expected.begin());
    std::copy(rig.blb.begin(), rig.blb.end(), expected.begin() + 0x100);
    std::copy(fat.begin(), fat.end(), expected.begin() + 0x180);
    // T is the data length 0x180 (IUP plus BLB, without the table), written big-endian.
    Put(expected, 0xFFFA, std::string("\x00\x00\x01\x80", 4));
    const uint16_t inner = BitwiseCrc16(expected.data(), 0xFFFE);
    // The inner CRC covers everything before it, and it is stored low byte first.
    expected[0xFFFE] = static_cast<uint8_t>(inner);
    expected[0xFFFF] = static_cast<uint8_t>(inner >> 8);
    Put(expected, 0xAFFFA, std::string("\x00\x00\x01\x80", 4));
    // The outer CRC is computed after the inner trailer is written, so it covers that trailer too.
    // It is stored high byte first at the last two bytes of the area.
    const uint16_t outer = BitwiseCrc16(expected.data(), 0xAFFFE);
    expected[0xAFFFE] = static_cast<uint8_t>(outer >> 8);
    expected[0xAFFFF] = static_cast<uint8_t>(outer);
    const Bytes app = rig.App();
    ExpectSameImage(app, expected);
    // The used length is where the inner trailer ends, which is 0x10000 here.
    EXPECT_EQ(rig.image.ImageUsedLength, 0x10000u);
    EXPECT_EQ(rig.info.Layout.ApplicationAreaLength, k1MbArea);

    // Queued for the scheduler, which may delete it once loaded.
    const std::string appPath = rig.builder.ApplicationPath().string();
    EXPECT_EQ(rig.queue.UploadFileList, std::deque<std::string>{appPath});
    EXPECT_TRUE(rig.queue.UploadPending);
    EXPECT_FALSE(rig.queue.SecondImagePending);
    EXPECT_EQ(rig.own, std::set<std::string>{appPath});
    // A successful build logs exactly one checked-file line per input, in the order IUP then BLB.
    EXPECT_EQ(rig.upload.memo, (std::vector<std::string>{" >>> checked file : " + c.iupFiles[0],
                                                         " >>> checked file : " + c.blbFile}));
    ASSERT_EQ(rig.upload.rows.size(), 2u);
    EXPECT_EQ(rig.upload.rows[0].type, "IUP");
    // Row sizes are decimal strings: 0x100 is "256" and 0x80 is "128".
    EXPECT_EQ(rig.upload.rows[0].size, "256");
    EXPECT_EQ(rig.upload.rows[1].type, "BLB");
    EXPECT_EQ(rig.upload.rows[1].size, "128");

    // Two MB board, application from bank 4: the same bytes, at the 1 MB length.
    BuilderRig two;
    // Here used + 6 = 0x10006 fits within the 1 MB length, so the builder chooses k1MbArea and
    // produces the very same bytes, with the outer trailer at 0xAFFFA.
    two.TwoMbBoard();
    ASSERT_TRUE(two.Build(two.Example())) << two.Memo();
    ExpectSameImage(two.App(), expected);
    EXPECT_EQ(two.info.Layout.ApplicationAreaLength, k1MbArea);
}

// The filler behind data and table, and the length on 2 MB boards.
struct FillerCase {
    const char* what;
    // c counts the data and the table together; the filler starts there.
    uint32_t c;            // where data and table end
    bool twoMb;
    uint32_t used;         // the used length expected
    uint32_t len;          // the image's length expected
};

TEST(FileTableImage, FillerEndsOnA64KbBoundaryWithRoomForTheInnerTrailer)
{
    // Worked example: c = 0xFFFA leaves 6 bytes of filler, so used is 0x10000. At 0xFFFB only 5
    // are left, so a whole further bank is added and used becomes 0x20000. On 2 MB boards the 1 MB
    // length is kept only while used + 6 fits within it: 0xA0000 + 6 fits, but 0xB0000 + 6 does
    // not.
    const FillerCase cases[] = {
        {"6 bytes before a boundary: just room for the trailer", 0x10000 - 6, false, 0x10000, k1MbArea},
        {"5 bytes before", 0x10000 - 5, false, 0x20000, k1MbArea},
        {"4 bytes before", 0x10000 - 4, false, 0x20000, k1MbArea},
        {"3 bytes before", 0x10000 - 3, false, 0x20000, k1MbArea},
        {"2 bytes before", 0x10000 - 2, false, 0x20000, k1MbArea},
        {"1 byte before", 0x10000 - 1, false, 0x20000, k1MbArea},
        {"on a boundary: a whole bank of filler", 0x10000, false, 0x20000, k1MbArea},
        {"further on", 0x30000 + 0x1234, false, 0x40000, k1MbArea},
        {"used length equal to the area: the trailers coincide", k1MbArea - 6, false, k1MbArea, k1MbArea},
        {"2 MB: used + 6 fits the 1 MB length", k1MbArea - 0x10000 - 6, true, k1MbArea - 0x10000, k1MbArea},
        {"2 MB: used is the 1 MB length, + 6 does not fit", k1MbArea - 6, true, k1MbArea, k2MbArea},
        {"2 MB: beyond the 1 MB length", k1MbArea + 0x100, true, k1MbArea + 0x10000, k2MbArea},
        {"2 MB: the whole area", k2MbArea - 6, true, k2MbArea, k2MbArea},
    };
    for (const FillerCase& fc : cases) {
        SCOPED_TRACE(fc.what);
        BuilderRig rig;
        if (fc.twoMb)
            rig.TwoMbBoard();
        // Two IUP files (the second one odd) and a BLB of 0x80 bytes.
        const uint32_t tableSize = 38;
        // Because a has an odd size, the second IUP starts at the odd offset 0x1001; IUP offsets
        // are not padded.
        const Bytes a = FileTableIup(0x1001, 3);
        // b is sized so that a, b, the 0x80-byte BLB and the 38-byte table end exactly at fc.c.
        // For c = 0xFFFA this makes b 61267 bytes.
        const Bytes b = FileTableIup(fc.c - tableSize - 0x80 - 0x1001, 4);
        const FileTableChoice c = rig.Choice({rig.File("a.iup", a), rig.File("b.iup", b)}, rig.File("c.blb", rig.blb));
        ASSERT_TRUE(rig.Build(c)) << rig.Memo();
        EXPECT_EQ(rig.image.ImageUsedLength, fc.used);
        EXPECT_EQ(rig.info.Layout.ApplicationAreaLength, fc.len);
        // The BLB follows both IUPs, so its offset is 0x1001 + b.size().
        const Bytes table = FileTableOf({0, 0x1001}, static_cast<uint32_t>(0x1001 + b.size()));
        EXPECT_EQ(rig.Fat(), table);
        uint32_t used = 0;
        const Bytes expected = ExpectedFileTableImage(Joined({&a, &b, &rig.blb}), table, fc.len, used);
        // The fixture's own used length is checked against the case, so an error in the case table
        // shows up before the images are compared.
        ASSERT_EQ(used, fc.used);
        const Bytes app = rig.App();
        ExpectSameImage(app, expected);
    }
}

TEST(FileTableImage, DataThatDoNotFitTheArea_RefusedWithTheLastFilesLine_LengthUnchanged)
{
    struct Case {
        const char* what;
        uint32_t iupSize;
        const char* line;
    };
    // The table is 34 bytes; data may reach area - 34 - 6.
    const Case cases[] = {
        {"the BLB passes the limit by one byte", k1MbArea - 40 - 0x80 + 1, " blb files : no more space on flash memory available"},
        {"the IUP alone is too large", k1MbArea, " iup files : no more space on flash memory available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuilderRig rig;
        rig.TwoMbBoard();
        // The area length is already the 1 MB figure on a 2 MB board. The expected refusals show
        // that the limit comes from this field, and that a refused build leaves it alone rather
        // than widening it to k2MbArea.
        rig.info.Layout.ApplicationAreaLength = k1MbArea;
        EXPECT_FALSE(rig.Build(rig.Choice({rig.File("a.iup", FileTableIup(c.iupSize))}, rig.File("b.blb", rig.blb))));
        rig.ExpectRefused(c.line);
        EXPECT_EQ(rig.info.Layout.ApplicationAreaLength, k1MbArea);
        // A refused build leaves the used length at zero.
        EXPECT_EQ(rig.image.ImageUsedLength, 0u);
    }
}

// A file that cannot fit in the room its area has left is refused by the size
// the file system gives, before a byte of it is read or memory is taken for
// it: a file of 3 GB chosen by mistake is refused at once. The files before it
// were read as usual.
TEST(FileTableImage, FileLargerThanTheRoomLeft_RefusedBeforeItIsRead)
{
    enum class Big { Iup, SecondIup, Blb, KeyMap };
    struct Case {
        const char* what;
        Big big;
        uint64_t size;  // of the file that does not fit
        const char* line;
    };
    // One IUP and a BLB make a table of 34 bytes; the data may fill the area
    // but for the table and the trailer.
    constexpr uint64_t room = k1MbArea - 34 - 6;
    // 3 << 30 is 3221225472 bytes. It is made sparse, so the file takes almost no disk space.
    constexpr uint64_t threeGb = 3ull << 30;
    const Case cases[] = {
        {"a BLB of 3 GB", Big::Blb, threeGb, " blb files : no more space on flash memory available"},
        {"an IUP of 3 GB", Big::Iup, threeGb, " iup files : no more space on flash memory available"},
        {"an IUP one byte larger than the room", Big::Iup, room + 1, " iup files : no more space on flash memory available"},
        // With two IUP files the table is 4 bytes longer; the first takes 0x100.
        {"a second IUP that passes the room", Big::SecondIup, room - 4 - 0x100 + 1,
         " iup files : no more space on flash memory available"},
        {"a key-map file of 3 GB", Big::KeyMap, threeGb, " KME file : no more space on flash memory available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuilderRig rig;
        const Bytes iupHead = IupTableFile();
        const Bytes blbHead = BlbFile();
        const fs::path big = rig.user() / "big.file";
        switch (c.big) {
        case Big::Iup:
        case Big::SecondIup:
            // The big file starts with a well-formed head, so if it were read, nothing in its
            // content would be the reason to refuse it.
            SparseFile(big, c.size, std::string(iupHead.begin(), iupHead.end()));
            break;
        case Big::Blb:
            SparseFile(big, c.size, std::string(blbHead.begin(), blbHead.end()));
            break;
        case Big::KeyMap:
            // A key-map file is given no head, since the table-form checks exercised here are for
            // IUP and BLB files.
            SparseFile(big, c.size);
            break;
        }
        FileTableChoice choice = rig.Example();
        if (c.big == Big::Iup)
            choice.iupFiles = {big.string()};
        else if (c.big == Big::SecondIup)
            choice.iupFiles.push_back(big.string());
        else if (c.big == Big::Blb)
            choice.blbFile = big.string();
        if (c.big == Big::KeyMap) {
            choice.keyMapExchange = true;
            choice.kmeFiles = {big.string()};
        }
        // The first IUP is the big file itself in the Big::Iup case, and the read check for the
        // files before it is skipped then.
        const std::string first = choice.iupFiles.front();
        ReadWatch bigReads(big);
        ReadWatch firstReads(first);

        EXPECT_FALSE(rig.Build(choice));
        rig.ExpectRefused(c.line);
        // The refusal must be the last memo line: nothing is logged after the size check fails.
        EXPECT_EQ(rig.upload.memo.back(), c.line) << rig.Memo();
        EXPECT_FALSE(bigReads.WasRead()) << "the file was read before its size was checked";
        if (first != big.string()) {
            EXPECT_TRUE(firstReads.WasRead()) << "the files before it are read as usual";
        }
        // Its row tells which file it was, and how large.
        ASSERT_FALSE(rig.upload.rows.empty());
        EXPECT_EQ(rig.upload.rows.back().path, big.string());
        // The row is added before the size check. It shows the size the file system reports, in
        // decimal, such as 3221225472.
        EXPECT_EQ(rig.upload.rows.back().size, std::to_string(c.size));
    }
}

TEST(FileTableImage, OddTestAndKeyMapFiles_GraphicResourcesFromTheGrt_UserFolderUntouched)
{
    BuilderRig rig;
    // The library is looked for in the folder of the tests' programs; until it is bound, graphic
    // resources are not taken.
    rig.respak.BindResourceDll(BinDir());
    ASSERT_TRUE(rig.respak.ResourceDllBound()) << "libRespak.so is built beside the tests' programs";
    // The test file is 5 bytes, an odd length, so it gets padding. The key-map file is 3 bytes, so
    // everything after it sits at odd offsets.
    const Bytes test = Data(5, 5), keyMap = Data(3, 6), graphics = Data(0x2345, 7);
    FileTableChoice c = rig.Example();
    c.testFile = true;
    c.tstFiles = {rig.File("t.TST", test)};
    c.keyMapExchange = true;
    c.kmeFiles = {rig.File("k.kme", keyMap)};
    c.graphicResources = true;
    const fs::path grt = rig.user() / "Panel.GRT";
    // The archive holds the resource under the upper-case name PANEL.GRP, beside a bitmap that
    // must not end up in the image.
    ASSERT_TRUE(PythonZip(grt, {{"PANEL.GRP", std::string(graphics.begin(), graphics.end())}, {"Panel.bmp", "bitmap"}}));
    c.grtFiles = {grt.string()};
    // The user's own graphic-resource file beside the archive.
    rig.File("Panel.grp", B("the user's own file"));
    const auto before = Listing(rig.user());

    ASSERT_TRUE(rig.Build(c)) << rig.Memo();

    // The test file is padded to an even length and keeps its true size in
    // the table; after the odd key-map file every offset is odd.
    const Bytes table = FileTableOf({0}, 0x100, {{0x180, 5}}, 0x186, 0x189);
    // 34 + 8 for the test entry (marker, offset, size) + 6 for the key map + 6 for the graphics =
    // 54.
    EXPECT_EQ(table.size(), 54u);
    EXPECT_EQ(rig.Fat(), table);
    Bytes paddedTest = test;
    // The padding byte is 0x00, not the 0xFF used for filler.
    paddedTest.push_back(0x00);
    uint32_t used = 0;
    const Bytes expected = ExpectedFileTableImage(Joined({&rig.iup, &rig.blb, &paddedTest, &keyMap, &graphics}), table, k1MbArea, used);
    const Bytes app = rig.App();
    ExpectSameImage(app, expected);
    EXPECT_EQ(rig.respak.LastRespakError, 0);

    // Nothing beside the archive was created, changed or deleted; the
    // extracted file is gone from the working folder too.
    EXPECT_EQ(Listing(rig.user()), before);
    // Only the image and the table stay in the working folder; the extracted resource was removed.
    EXPECT_EQ(Listing(rig.work()), (std::map<std::string, std::string>{
                                       {"APPLICATION.tmp", std::string(app.begin(), app.end())},
                                       {"FAT.tmp", std::string(table.begin(), table.end())}}));

    std::vector<std::string> types;
    for (const auto& row : rig.upload.rows)
        types.push_back(row.type);
    // The test file gets no row, only a checked-file line; the other three follow IUP and BLB in
    // image order.
    EXPECT_EQ(types, (std::vector<std::string>{"IUP", "BLB", "KME", "GRP"}));
    // The graphics row reports the extracted file's size, 0x2345 = 9029 bytes, not the archive's
    // size.
    EXPECT_EQ(rig.upload.rows.back().size, std::to_string(graphics.size()));
    EXPECT_TRUE(rig.HasLine(" >>> checked file : " + c.tstFiles[0])) << rig.Memo();
}

TEST(FileTableImage, GraphicResources_TakenOnlyWithTheLibraryBound_FromExactlyOneGrt)
{
    // Box ticked, library not bound: the image goes without them.
    {
        BuilderRig rig;
        FileTableChoice c = rig.Example();
        c.graphicResources = true;
        ASSERT_TRUE(rig.Build(c)) << rig.Memo();
        // Without the library the table is the plain 34-byte table of one IUP and one BLB, with no
        // graphics entry.
        EXPECT_EQ(rig.Fat(), FileTableOf({0}, 0x100));
    }
    struct Case {
        const char* what;
        std::vector<std::string> grts;
        std::vector<std::string> lines;
        int32_t respakError;
    };
    const std::vector<Case> cases = {
        {"none", {}, {" >>> no GRT file present"}, 0},
        {"two", {"A.GRT", "B.grt"}, {" >>> too many GRT files present"}, 0},
        {"no graphic-resource file in it", {"Empty.GRT"}, {" >>> Respak.dll - ERROR( ) ExtractGRP "}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BuilderRig rig;
        rig.respak.BindResourceDll(BinDir());
        ASSERT_TRUE(rig.respak.ResourceDllBound());
        FileTableChoice c = rig.Example();
        c.graphicResources = true;
        for (const std::string& name : k.grts) {
            // Each archive holds one entry with no graphic resources in it, so the one-archive
            // case fails at extraction.
            ASSERT_TRUE(PythonZip(rig.user() / name, {{"other.bin", "no graphic resources"}}));
            c.grtFiles.push_back((rig.user() / name).string());
        }
        const auto before = Listing(rig.user());
        EXPECT_FALSE(rig.Build(c));
        for (const std::string& line : k.lines)
            rig.ExpectRefused(line);
        EXPECT_EQ(rig.respak.LastRespakError, k.respakError);
        // No image file is left behind after a graphic-resource refusal.
        EXPECT_FALSE(fs::exists(rig.builder.ApplicationPath()));
        EXPECT_EQ(Listing(rig.user()), before);
        // The folder used for extraction is gone afterwards too.
        EXPECT_FALSE(fs::exists(rig.builder.GraphicResourceFolder()));
    }
}

TEST(FileTableImage, ChoiceAndListRefusals)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because every lambda below captures nothing.
        void (*change)(FileTableChoice&);
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"only IUP ticked", [](FileTableChoice& c) { c.blbTicked = false; }, {" ### FILE blb NOT SELECTED ###"}},
        {"only BLB ticked", [](FileTableChoice& c) { c.iupTicked = false; }, {" ### FILE iup NOT SELECTED ###"}},
        {"both ticked, nothing chosen",
         [](FileTableChoice& c) {
             c.iupFiles.clear();
             c.blbFile.clear();
         },
         {" ### FILE iup NOT SELECTED ###", " ### FILE blb NOT SELECTED ###"}},
        {"DEV ticked, nothing chosen", [](FileTableChoice& c) { c.devTicked = true; }, {" ### FILE dev NOT SELECTED ###"}},
        {"TEST_FILE without a test file", [](FileTableChoice& c) { c.testFile = true; }, {" >>> no TST file present"}},
        {"two test files",
         [](FileTableChoice& c) {
             c.testFile = true;
             c.tstFiles = {"x.TST", "y.tst"};
         },
         {" >>> too many TST files present"}},
        {"KEY_MAP_EXCHANGE without a key-map file", [](FileTableChoice& c) { c.keyMapExchange = true; },
         {" >>> no KME file present"}},
        {"two key-map files",
         [](FileTableChoice& c) {
             c.keyMapExchange = true;
             c.kmeFiles = {"x.kme", "y.KME"};
         },
         {" >>> too many KME files present"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BuilderRig rig;
        FileTableChoice c = rig.Example();
        // Each case starts from the worked example's valid choice and changes only what it names.
        k.change(c);
        EXPECT_FALSE(rig.Build(c));
        for (const std::string& line : k.lines)
            rig.ExpectRefused(line);
    }
}

TEST(FileTableImage, OnlyDevTicked_QueuesTheDevAlone_WithBothTheImageComesFirst)
{
    {
        BuilderRig rig;
        // A default choice has IUP and BLB unticked, so no image is built and the DEV goes into
        // the queue alone.
        FileTableChoice c;
        c.devTicked = true;
        c.devFile = rig.File("p.dev", ParamFile("DEV", Data(100)));
        ASSERT_TRUE(rig.Build(c)) << rig.Memo();
        EXPECT_EQ(rig.queue.UploadFileList, std::deque<std::string>{c.devFile});
        EXPECT_TRUE(rig.queue.UploadPending);
        EXPECT_FALSE(rig.queue.SecondImagePending);
        EXPECT_FALSE(fs::exists(rig.builder.ApplicationPath()));
        // A DEV-only build writes no memo line at all.
        EXPECT_TRUE(rig.upload.memo.empty()) << rig.Memo();
    }
    BuilderRig rig;
    FileTableChoice c = rig.Example();
    c.devTicked = true;
    c.devFile = rig.File("p.dev", ParamFile("DEV", Data(100)));
    ASSERT_TRUE(rig.Build(c)) << rig.Memo();
    EXPECT_EQ(rig.queue.UploadFileList,
              (std::deque<std::string>{rig.builder.ApplicationPath().string(), c.devFile}));
    EXPECT_TRUE(rig.queue.UploadPending);
    // With both queued, the second-image flag marks that the DEV follows the image.
    EXPECT_TRUE(rig.queue.SecondImagePending);
}

TEST(FileTableImage, AlreadyQueued_UnableToPrepare_AndNothingOfTheBuildStaysQueued)
{
    BuilderRig rig;
    FileTableChoice c = rig.Example();
    c.devTicked = true;
    c.devFile = rig.File("p.dev", ParamFile("DEV", Data(100)));
    // A path already in the queue stops the build. The queue keeps exactly what it held, and
    // nothing is taken as the build's own.
    rig.queue.UploadFileList = {c.devFile};
    EXPECT_FALSE(rig.Build(c));
    EXPECT_TRUE(rig.HasLine(" Unable to prepare File :" + c.devFile)) << rig.Memo();
    EXPECT_EQ(rig.queue.UploadFileList, std::deque<std::string>{c.devFile});
    EXPECT_TRUE(rig.own.empty());
    EXPECT_FALSE(rig.queue.UploadPending);

    const std::string app = rig.builder.ApplicationPath().string();
    // The image's own path already being queued is refused in the same way.
    rig.queue.UploadFileList = {app};
    EXPECT_FALSE(rig.Build(c));
    EXPECT_TRUE(rig.HasLine(" Unable to prepare File :" + app)) << rig.Memo();
    EXPECT_EQ(rig.queue.UploadFileList, std::deque<std::string>{app});

    // A DEV that cannot be opened takes the image off the queue again.
    rig.queue.UploadFileList.clear();
    c.devFile = (rig.user() / "missing.dev").string();
    EXPECT_FALSE(rig.Build(c));
    // Here the image was already built and queued when the DEV failed to open; ExpectRefused
    // checks that the queue and own are empty again.
    rig.ExpectRefused(" Unable to open DEV File :" + c.devFile);
}

TEST(FileTableImage, ContentChecks)
{
    const ControllerInfo board1 = [] {
        ControllerInfo i;
        i.BoardCode = '1';
        return i;
    }();
    Bytes classic = IupFile(0x100);
    Bytes noDollar = FileTableIup(0x100);
    // Changing byte 8 to '#' is enough to make the table form be refused.
    noDollar[8] = '#';
    Bytes pointerOutside = FileTableIup(0x40);
    // The pointer at byte 10 is set to 0x40, the file's length, and that is refused.
    PutBe32(pointerOutside, 10, 0x40);
    Bytes tableOutside = FileTableIup(0x40);
    // A value of 0x3C at byte 2 of a 0x40-byte file is refused.
    PutBe32(tableOutside, 2, 0x3C);
    Bytes countZero = {0x17, 0x00};
    Bytes markerEqual = IupTableFile(0x49, true, 0x40);
    EXPECT_FALSE(FileTableImageBuilder::IsFileTableIup(classic)) << "\"Iup\" at byte 7 is the classic form";
    EXPECT_FALSE(FileTableImageBuilder::IsFileTableIup(noDollar));
    EXPECT_FALSE(FileTableImageBuilder::IsFileTableIup(pointerOutside));
    EXPECT_FALSE(FileTableImageBuilder::IsFileTableIup(tableOutside));
    EXPECT_FALSE(FileTableImageBuilder::IsFileTableIup({}));
    EXPECT_TRUE(FileTableImageBuilder::IsFileTableIup(countZero));
    // These two short forms are accepted even though they carry no data beyond their heads.
    EXPECT_TRUE(FileTableImageBuilder::IsFileTableIup(markerEqual));
    EXPECT_TRUE(FileTableImageBuilder::IsFileTableIup(FileTableIup(0x40)));

    struct BlbCase {
        uint8_t last, board, biosBoard;
        bool ok;
    };
    // Each row gives the BLB's last byte, the board code, the BIOS board code and the expected
    // verdict. Upper-case 'B' is refused where 'b' is accepted, so the byte is compared case by
    // case.
    const BlbCase blbs[] = {
        {'b', '1', '1', true},  {'3', '3', '3', true},  {'3', '1', '2', true},  {'3', '<', '<', false},
        {'2', '1', '4', true},  {'2', '1', '2', true},  {'2', '1', '3', true},  {'2', '2', '1', false},
        {'B', '1', '1', false},
    };
    for (const BlbCase& b : blbs) {
        ControllerInfo info;
        info.BoardCode = b.board;
        info.BiosBoardCode = b.biosBoard;
        EXPECT_EQ(FileTableImageBuilder::IsBlbForBoard(FileTableBlb(0x40, 2, b.last), info), b.ok)
            << b.last << " on board " << b.board << ", BIOS board " << b.biosBoard;
    }
    Bytes blbOutside = FileTableBlb(0x40);
    // A value of 0x39 at byte 0 of a 0x40-byte BLB is refused.
    PutBe32(blbOutside, 0, 0x39);
    EXPECT_FALSE(FileTableImageBuilder::IsBlbForBoard(blbOutside, board1));
    EXPECT_FALSE(FileTableImageBuilder::IsBlbForBoard(Bytes{0, 0, 0}, board1));

    // In a build: the line names the file, and nothing is queued.
    BuilderRig rig;
    const std::string a = rig.File("a.iup", classic);
    EXPECT_FALSE(rig.Build(rig.Choice({a}, rig.File("b.blb", rig.blb))));
    rig.ExpectRefused(" ### This is not a IUP File :" + a);
    BuilderRig other;
    const std::string b = other.File("b.blb", FileTableBlb(0x80, 2, '3'));
    EXPECT_FALSE(other.Build(other.Choice({other.File("a.iup", other.iup)}, b)));
    other.ExpectRefused(" ### This is not a valid BLB File for the device connected :" + b);
}

TEST(FileTableImage, CountsKeptInOneByteOrSixteenBits_AreRefusedNotWrapped)
{
    BuilderRig rig;
    std::vector<std::string> iups;
    for (int i = 0; i < 256; ++i)
        iups.push_back(rig.File("f" + std::to_string(i) + ".iup", FileTableIup(0x20, static_cast<uint8_t>(i))));
    EXPECT_FALSE(rig.Build(rig.Choice(iups, rig.File("b.blb", rig.blb))));
    // 256 IUPs cannot be counted in the table's one-byte count, so the build is refused rather
    // than writing a count that wraps to 0.
    rig.ExpectRefused(" ### TOO MUCH IUP FILES ###");
    EXPECT_FALSE(fs::exists(rig.builder.ApplicationPath()));

    // 255 fit the byte.
    iups.pop_back();
    BuilderRig ok;
    ASSERT_TRUE(ok.Build(ok.Choice(iups, ok.File("b.blb", ok.blb)))) << ok.Memo();
    const Bytes fat = ok.Fat();
    EXPECT_EQ(fat.at(21), 255);
    // The size is 30 + 4 × 255 = 1050 bytes, with the count byte at offset 21.
    EXPECT_EQ(fat.size(), 30u + 4 * 255);

    // A test file of 65535 bytes is taken (65536 with its padding); one of
    // 65536 would not fit the size field.
    for (const size_t size : {size_t{0xFFFF}, size_t{0x10000}}) {
        SCOPED_TRACE(size);
        BuilderRig t;
        FileTableChoice c = t.Example();
        c.testFile = true;
        c.tstFiles = {t.File("t.tst", Data(size, 9))};
        const bool built = t.Build(c);
        if (size == 0xFFFF) {
            ASSERT_TRUE(built) << t.Memo();
            // 0xFFFF fits the 16-bit size field. Data come to 0x100 + 0x80 + 0x10000 = 0x10180,
            // plus the 42-byte table gives 0x101AA, so the filler ends at 0x20000.
            EXPECT_EQ(t.Fat(), FileTableOf({0}, 0x100, {{0x180, 0xFFFF}}));
            EXPECT_EQ(t.image.ImageUsedLength, 0x20000u);
        } else {
            EXPECT_FALSE(built);
            // 0x10000 does not fit the 16-bit field, so the build refuses instead of storing 0.
            t.ExpectRefused(" ### TST File too large (64 KB or more) :" + c.tstFiles[0]);
        }
    }
}

TEST(FileTableImage, WorkingFilesThatCannotBeMade_Refused_NoLinkFollowed)
{
    {
        BuilderRig rig;
        // With the working folder removed, the image file cannot be created, and nothing else is
        // attempted.
        fs::remove_all(rig.work());
        EXPECT_FALSE(rig.Build(rig.Example()));
        rig.ExpectRefused(" Unable to create APPLICATION file");
    }
    {
        // No working folder at all (it could not be made): nothing is
        // written relative to wherever the program was started, the
        // graphic-resource file included.
        BuilderRig rig;
        rig.respak.BindResourceDll(BinDir());
        ASSERT_TRUE(rig.respak.ResourceDllBound());
        // An empty working path stands for a working folder that could not be made.
        FileTableImageBuilder without(rig.info, rig.queue, rig.image, rig.upload, rig.respak, rig.own, {});
        FileTableChoice c = rig.Example();
        c.graphicResources = true;
        ASSERT_TRUE(PythonZip(rig.user() / "Panel.GRT", {{"Panel.grp", "graphics"}}));
        c.grtFiles = {(rig.user() / "Panel.GRT").string()};
        const fs::path here = fs::current_path();
        // The current folder is switched to the temporary folder so that any write relative to it
        // would show up under tmp, and it is switched back right after the build.
        fs::current_path(rig.tmp.Path());
        const bool built = without.BuildFileTableImage(c);
        fs::current_path(here);
        EXPECT_FALSE(built);
        rig.ExpectRefused(" Unable to create APPLICATION file");
        EXPECT_FALSE(fs::exists(rig.tmp / "grt"));
        EXPECT_FALSE(fs::exists(rig.tmp / "APPLICATION.tmp"));
    }
    BuilderRig rig;
    const fs::path victim = WriteBytes(rig.tmp / "victim.bin", B("victim"));
    // A link placed where the table goes must not be written through: the build is refused and the
    // file it points to keeps its content.
    fs::create_symlink(victim, rig.builder.FatPath());
    EXPECT_FALSE(rig.Build(rig.Example()));
    rig.ExpectRefused(" Unable to create FAT file");
    EXPECT_EQ(ReadWholeFile(victim), "victim");

    // An input that is no regular file is not opened (a FIFO would hang).
    BuilderRig fifo;
    const fs::path pipe = fifo.user() / "pipe.iup";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(fifo.Build(fifo.Choice({pipe.string()}, fifo.File("b.blb", fifo.blb))));
    // A FIFO would block on open, so it is refused as not openable.
    fifo.ExpectRefused(" Unable to open iup File :" + pipe.string());
    // The checked-file line is logged before the open is tried.
    EXPECT_TRUE(fifo.HasLine(" >>> checked file : " + pipe.string()));
}

// Without the run's working folder (it could not be made) the build is
// refused, and what the user keeps in the folder the program was started
// from, under the names the working folder uses, stays as it is.
TEST(FileTableImage, WithoutAWorkingFolder_RefusedAndTheCurrentFolderUntouched)
{
    for (const bool graphicResources : {false, true}) {
        SCOPED_TRACE(graphicResources ? "graphic resources ticked" : "IUP and BLB only");
        BuilderRig rig;
        rig.respak.BindResourceDll(BinDir());
        ASSERT_TRUE(rig.respak.ResourceDllBound());
        const fs::path started = rig.tmp / "started";
        // The started folder is filled with folders and files under the names the working folder
        // uses, each with content of its own, so that any write, overwrite or removal would change
        // the listing.
        for (const char* name : {"grt", "wxzq_temp_dir", "nand-grp"}) {
            fs::create_directories(started / name);
            WriteWholeFile(started / name / "Panel.grp", std::string("the user's ") + name);
        }
        WriteWholeFile(started / "APPLICATION.tmp", "the user's image");
        WriteWholeFile(started / "FAT.tmp", "the user's table");
        const auto before = Listing(started);

        // The builder here has an empty working path, while the rig's own builder keeps its real
        // folder.
        FileTableImageBuilder without(rig.info, rig.queue, rig.image, rig.upload, rig.respak, rig.own, {});
        FileTableChoice c = rig.Example();
        if (graphicResources) {
            c.graphicResources = true;
            ASSERT_TRUE(PythonZip(rig.user() / "Panel.GRT", {{"Panel.grp", "graphics"}}));
            c.grtFiles = {(rig.user() / "Panel.GRT").string()};
        }
        bool built = true;
        {
            CurrentFolderScope in(started);
            built = without.BuildFileTableImage(c);
        }
        EXPECT_FALSE(built);
        rig.ExpectRefused(" Unable to create APPLICATION file");
        // The started folder must list the same names with the same contents as before the build.
        EXPECT_EQ(Listing(started), before);
    }
}

// Reading is all the inputs need. Run unprivileged: root opens anything.
TEST(FileTableImage, ReadOnlyInputsInAReadOnlyFolder_AreBuiltAndQueued)
{
    BuilderRig rig;
    // The temporary folder is opened up to 0755 so that the unprivileged user can reach the inputs
    // below it.
    ASSERT_EQ(::chmod(rig.tmp.Path().c_str(), 0755), 0);
    const fs::path folder = rig.user() / "cd";
    const std::string a = WriteBytes(folder / "a.iup", rig.iup).string();
    const std::string b = WriteBytes(folder / "b.blb", rig.blb).string();
    const std::string d = WriteBytes(folder / "p.dev", ParamFile("DEV", Data(64))).string();
    for (const std::string& p : {a, b, d})
        ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
    // Files are made 0444 and their folder 0555, so every input can be read but nothing can be
    // created beside them.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(rig.user().c_str(), 0755), 0);
    // Only the working folder is handed to the unprivileged user, so it is the only place the
    // build can write.
    ASSERT_TRUE(HandToUnprivileged(rig.work()));

    const int result = RunUnprivileged([&] {
        FileTableChoice c = rig.Choice({a}, b);
        c.devTicked = true;
        c.devFile = d;
        if (!rig.builder.BuildFileTableImage(c))
            return 1;
        // The lambda returns 1 if the build failed, 2 if the queue is not the image followed by
        // the DEV, and 0 if both are right.
        return rig.queue.UploadFileList.size() == 2 && rig.queue.SecondImagePending ? 0 : 2;
    });
    ASSERT_NE(result, kCannotDrop) << "cannot run the check as an unprivileged user";
    EXPECT_EQ(result, 0);
    // Write permission is given back to the folder, so the files in it can be removed along with
    // the temporary folder.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
}

TEST(FileTableImage, SecondBuild_StartsFromNothing)
{
    BuilderRig rig;
    FileTableChoice c = rig.Example();
    ASSERT_TRUE(rig.Build(c));
    // The scheduler loaded and deleted the image; the operator presses Upload again.
    fs::remove(rig.builder.ApplicationPath());
    // Clearing the queue and deleting the image stand for the scheduler having loaded and removed
    // them.
    rig.queue = {};
    // The IUP is rewritten under the same path with 0x200 bytes, so the stored choice now reads
    // the new content.
    rig.File("a.iup", FileTableIup(0x200, 9));
    ASSERT_TRUE(rig.Build(c)) << rig.Memo();
    // The BLB offset follows the new IUP size, 0x200, so nothing is carried over from the first
    // build.
    EXPECT_EQ(rig.Fat(), FileTableOf({0}, 0x200));
    // The rebuilt image again fills the whole 1 MB area.
    EXPECT_EQ(rig.App().size(), k1MbArea);
}

} // namespace
} // namespace k32::test
