// The upload classifier: one small file per kind and the near misses that
// must not match, in the order the signatures are tried; the packed
// BIOS/BOOT archive with its index, against archives made by Python's
// zipfile; the removal of the unpack folder.
#include "transfer/Fixtures.h"
#include "transfer/UploadClassifier.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;
using K = UploadFileKind;

// One row of the signature table: the name is streamed into the failure message, so a failing row
// is identified without its bytes being printed.
struct SignatureCase {
    const char* name;
    Bytes file;
    UploadFileKind kind;
};

// Takes the fixture by value, writes text at offset at with Put and returns the copy, so a case
// can be a known file with one field changed.
Bytes With(Bytes b, size_t at, const std::string& text)
{
    Put(b, at, text);
    return b;
}

// Cuts a copy to size bytes. For example, IupFile() cut to 9 bytes leaves "Iup" at 7 one byte
// short of the 10 it needs.
Bytes Resized(Bytes b, size_t size)
{
    b.resize(size);
    return b;
}

// A BIOS image whose trailer pointer P also lies inside the file with "BOOT"
// at P + 14: the BOOT signature is tested first and wins.
Bytes BiosWithBootAtPointer()
{
    // The trailer pointer of this image is 0x10200. That is the raw value BootHeaderOffset returns
    // for a BIOS file. In a 0x20000-byte file it lies inside, so the tag written below lands at
    // 0x1020E.
    Bytes b = BiosFile('1', "03", "58", 0x20000, 0x200);
    Put(b, 0x10200 + 14, "BOOT");
    return b;
}

// The BIOS header pointer below 0x10000 wraps to a huge offset: no BIOS.
Bytes BiosPointerBelowLoadAddress()
{
    Bytes b = BiosFile();
    // The trailer pointer is the big-endian 32-bit value at size - 6. 0x200 minus the 0x10000 load
    // address wraps around in unsigned arithmetic, giving an offset far past the end.
    PutBe32(b, b.size() - 6, 0x200);
    return b;
}

// P = size - 16: the tag's first two bytes are the file's last two ("BO"),
// the other two would lie beyond its end.
Bytes BootTagCutByTheEnd()
{
    // A 0x40-byte zero file: the pointer written at 0x3A (size - 6) is 0x30. With the tag at P +
    // 14, "BO" fills 0x3E and 0x3F, and "OT" would need 0x40 and 0x41.
    Bytes b(0x40, 0);
    PutBe32(b, 0x3A, 0x30);
    Put(b, 0x3E, "BO");
    return b;
}

Bytes TableFormWithDev()
{
    // The entry table at 20, so that bytes 9-11 can hold "DEV".
    Bytes t(40, 0);
    // Laid out as IupTableFile lays out its table, which starts at 8 there. Byte 1 is the entry
    // count (compare "table form, no entries"), and bytes 2-5 hold the big-endian table offset.
    t[0] = 0x17;
    t[1] = 1;
    PutBe32(t, 2, 20);
    Put(t, 9, "DEV");
    // One entry: a '$', a marker byte and a 32-bit pointer to the "Iup" tag at 30.
    t[20] = '$';
    t[21] = 0xAA;
    PutBe32(t, 22, 30);
    Put(t, 30, "Iup");
    return t;
}

std::vector<SignatureCase> SignatureCases()
{
    // Besides one file per kind, the rows that carry two signatures fix the order of the checks.
    // STP2 and VARP come before Iup and DEV, the table form before DEV, DEV before the BOOT
    // trailer, and BOOT before BIOS.
    return {
        // One per kind.
        {"log project", MagicFile("STP2"), K::LogProject},
        {"STP3", MagicFile("STP3"), K::Stp3},
        {"public variables", MagicFile("VARP"), K::PublicVariables},
        {"IUP classic", IupFile(), K::Application},
        {"IUP table, marker differs", IupTableFile(0xAA, false), K::Application},
        {"IUP table, marker equal", IupTableFile(0xAA, true), K::Application},
        {"DEV", ParamFile("DEV", Data(8)), K::Parameters},
        {"DE2", ParamFile("DE2", Data(8)), K::Parameters},
        {"DE3", ParamFile("DE3", Data(8)), K::OldParameters},
        {"DE4", ParamFile("DE4", Data(8)), K::ParametersDe4},
        {"BOOT", BootFile(), K::Boot},
        {"BIOS", BiosFile(), K::Bios},
        {"BLB", BlbFile(), K::Blb},
        {"flash-3 test", With(Bytes(16, 0), 0, "TEST_FLASH_"), K::Flash3Test},
        // Order: the first signature wins.
        {"STP2 with Iup at 7", With(MagicFile("STP2"), 7, "Iup"), K::LogProject},
        {"VARP with DEV at 9", With(MagicFile("VARP"), 9, "DEV"), K::PublicVariables},
        {"table form wins over DEV", TableFormWithDev(), K::Application},
        {"DEV with a BOOT trailer", With(BootFile(), 9, "DEV"), K::Parameters},
        {"BIOS whose pointer also shows BOOT", BiosWithBootAtPointer(), K::Boot},
        // Near misses.
        {"empty", {}, K::Unrecognised},
        {"STP2 cut short", B("STP"), K::Unrecognised},
        {"stp2 in lower case", MagicFile("stp2"), K::Unrecognised},
        {"Iup one byte past the end", Resized(IupFile(), 9), K::Unrecognised},
        {"iup in lower case", With(Bytes(16, 0), 7, "iup"), K::Unrecognised},
        {"table form, no entries", With(IupTableFile(), 1, std::string(1, '\0')), K::Unrecognised},
        {"table form, entry not '$'", With(IupTableFile(), 8, "#"), K::Unrecognised},
        {"table form, marker 'I' equal to the byte at p", IupTableFile('I', false), K::Unrecognised},
        {"table form, table past the end", With(IupTableFile(), 2, std::string("\x00\x00\x00\x1C", 4)),
         K::Unrecognised},
        {"table form, pointer past the end", With(IupTableFile(), 10, std::string("\x00\x00\x01\x00", 4)),
         K::Unrecognised},
        {"DE5", ParamFile("DE5", Data(8)), K::Unrecognised},
        {"DEV cut in its tag", Resized(ParamFile("DEV", {}), 11), K::Unrecognised},
        {"BOOT tag cut by the end", BootTagCutByTheEnd(), K::Unrecognised},
        {"BOOT pointer equal to the size", With(BootFile(), 0x3FFA, std::string("\x00\x00\x40\x00", 4)),
         K::Unrecognised},
        {"BIOS pointer below its load address", BiosPointerBelowLoadAddress(), K::Unrecognised},
        {"bios in lower case", With(BiosFile(), 0x20E, "bios"), K::Unrecognised},
        {"shorter than a trailer", B("BOOT!"), K::Unrecognised},
        {"Blb past the end", Resized(BlbFile(), 15), K::Unrecognised},
        {"Blb pointer past the end", With(BlbFile(), 0, std::string("\x00\x00\x00\x10", 4)), K::Unrecognised},
        {"TEST_FLASH without its underscore", With(Bytes(16, 0), 0, "TEST_FLASHX"), K::Unrecognised},
        {"random bytes", Data(300, 9), K::Unrecognised},
    };
}

TEST(ClassifySignature, EveryKindAndItsNearMisses)
{
    // EXPECT rather than ASSERT, so one failing row does not hide the rest.
    for (const SignatureCase& c : SignatureCases())
        EXPECT_EQ(ClassifySignature(c.file), c.kind) << c.name;
}

TEST(ImageTrailer, PointsAtTheHeaderOfBootAndBios)
{
    // Five bytes are shorter than the six-byte trailer, so there is no address.
    EXPECT_FALSE(ImageTrailer::HeaderAddress(B("12345")));
    // The address is read big-endian from the first four of the last six bytes; the last two bytes
    // are not part of it.
    EXPECT_EQ(ImageTrailer::HeaderAddress(B("\x01\x02\x03\x04xx")), 0x01020304u);
    EXPECT_EQ(ImageTrailer::BootHeaderOffset(BootFile()), 0x100u);
    // The BIOS offset is the pointer minus 0x10000, so pointer 0x10200 gives 0x200.
    EXPECT_EQ(ImageTrailer::BiosHeaderOffset(BiosFile()), 0x200u);
    EXPECT_FALSE(ImageTrailer::BiosHeaderOffset(BiosPointerBelowLoadAddress()));
    // Read as a BOOT trailer, the same BIOS file yields the raw pointer, 0x10200.
    EXPECT_EQ(ImageTrailer::BootHeaderOffset(BiosFile()), 0x10200u);
    // With a size of 0x10200 the pointer equals the size and is refused, as in the "BOOT pointer
    // equal to the size" row.
    EXPECT_FALSE(ImageTrailer::BootHeaderOffset(BiosFile('1', "03", "58", 0x10200)));
}

// --- The packed archive ---

// Every key of the index names its own file, so a test sees which was taken.
const char* const kIndex = "[STRUCT_VERSION]\r\n"
                           "version_number=1\r\n"
                           "[BIOS]\r\n"
                           "Mtx1=bios\\M1.BIN\r\n"
                           "Mtx1XM=bios\\m1xm.bin\r\n"
                           "Mtx6=b6.bin\r\n"
                           "Mtx7=B7.BIN\r\n"
                           "Mtx2=b2.bin\r\n"
                           "[BOOT]\r\n"
                           "Mtx1=o1.bin\r\n"
                           "Mtx6=00\r\n"
                           "Mtx7=\r\n"
                           "Mtx2=O2.bin\r\n";

// The member names differ from the index values in case and separator. "bios\\M1.BIN" must find
// "BIOS/m1.bin", so the lookup ignores case and turns backslashes into folders. Each content is a
// short tag that Head() compares.
std::vector<ZipMember> PackMembers(const std::string& index = kIndex)
{
    return {{"biossone.ini", index},      {"BIOS/m1.bin", "m1"}, {"BIOS/M1XM.BIN", "m1xm"},
            {"b6.bin", "b6"},             {"b7.bin", "b7"},      {"b2.bin", "b2"},
            {"o1.bin", "o1"},             {"o2.bin", "o2"}};
}

class ArchiveTest : public ::testing::Test {
protected:
    // classifier is built from info, queue, unzip and work. They are declared before it, so they
    // exist first; moving classifier above them would hand it unbuilt members. Board '1' makes the
    // Mtx1 keys the default choice.
    ArchiveTest() : classifier(info, queue, unzip, work.Path()) { info.BoardCode = '1'; }

    // Builds the archive and queues it as the Bios or Boot tab does.
    fs::path Pack(const std::vector<ZipMember>& members, const std::string& name = "pack.os")
    {
        const fs::path p = user / name;
        // The archive comes from Python's zipfile, not from this code's own writer.
        EXPECT_TRUE(PythonZip(p, members));
        // The archive alone heads the queue, as a tab queues it; the classifier replaces the head
        // with the unpacked image.
        queue.UploadFileList = {p.string()};
        return p;
    }
    UploadFileKind Classify(const fs::path& archive)
    {
        const Bytes data = ReadBytes(archive);
        // The classifier receives both the bytes, for the signature checks, and the path, for
        // unpacking.
        return classifier.ClassifyUploadFile(data, archive.string());
    }
    // The content of the file now at the head of the queue.
    std::string Head() const { return ReadWholeFile(queue.UploadFileList.front()); }

    // The unpack folder is made under this folder (see QueuedImage); user holds the archives.
    TempFolder work;
    TempFolder user;
    ControllerInfo info;
    UploadQueue queue;
    UnzipAdapter unzip;
    UploadClassifier classifier;
};

TEST_F(ArchiveTest, BoardKeys_ChooseTheEntryOfTheConnectedBoard)
{
    struct Case {
        uint8_t board;
        uint32_t ram;
        bool bios;
        UploadFileKind kind;
        std::string content;  // of the queued file
        std::string text;     // ArchiveEntryText
    };
    // Board '1' picks Mtx1 below 0x80000 bytes of RAM and Mtx1XM from 0x80000 up. The BOOT section
    // has no XM key, so both RAM sizes give o1. Boards '2', '3' and '<' pick Mtx6, Mtx7 and Mtx2.
    // Codes 1 and '4' have no key at all.
    const Case cases[] = {
        {'1', 0x7FFFF, true, K::ArchiveQueued, "m1", "Bios mTX1"},
        {'1', 0x80000, true, K::ArchiveQueued, "m1xm", "Bios mTX1 eXpanded Memory"},
        {'1', 0x100000, true, K::ArchiveQueued, "m1xm", "Bios mTX1 eXpanded Memory"},
        {'1', 0x7FFFF, false, K::ArchiveQueued, "o1", ""},
        {'1', 0x80000, false, K::ArchiveQueued, "o1", ""},
        {'2', 0, true, K::ArchiveQueued, "b6", "Bios Zentrel"},
        {'2', 0, false, K::ArchiveNoImage, "", ""},          // "00"
        {'3', 0, true, K::ArchiveQueued, "b7", "Bios Mtx3"},  // "B7.BIN" finds b7.bin
        {'3', 0, false, K::ArchiveNoImage, "", ""},          // empty value
        {'<', 0, true, K::ArchiveQueued, "b2", "Bios mTX2"},
        {'<', 0, false, K::ArchiveQueued, "o2", ""},
        {1, 0, true, K::ArchiveUnknownDevice, "", ""},
        {1, 0, false, K::ArchiveUnknownDevice, "", ""},
        {'4', 0, true, K::ArchiveUnknownDevice, "", ""},
    };
    // One archive serves every row; each row unpacks it anew.
    const fs::path archive = Pack(PackMembers());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("board ") + std::to_string(c.board) + (c.bios ? " BIOS" : " BOOT"));
        info.BoardCode = c.board;
        info.Record.RamSize = c.ram;
        // "next" behind the archive checks that only the head is replaced and that nothing further
        // is touched.
        queue.UploadFileList = {archive.string(), "next"};
        // The flags and the entry text are reset each round, because every classification clears
        // the flags and may set the text.
        classifier.BiosChosen = c.bios;
        classifier.BootChosen = !c.bios;
        classifier.BiosFromArchive = false;
        classifier.ArchiveEntryText.clear();
        ASSERT_EQ(Classify(archive), c.kind);
        // Both tab flags are cleared whatever the outcome.
        EXPECT_FALSE(classifier.BiosChosen);
        EXPECT_FALSE(classifier.BootChosen);
        ASSERT_EQ(queue.UploadFileList.size(), 2u);
        EXPECT_EQ(queue.UploadFileList[1], "next");
        if (c.kind == K::ArchiveQueued) {
            EXPECT_EQ(Head(), c.content);
            // rfind(x, 0) == 0 holds only when the queued path starts with the unpack folder and a
            // '/'.
            EXPECT_EQ(queue.UploadFileList.front().rfind(classifier.UnpackFolder().string() + "/", 0), 0u);
            EXPECT_EQ(classifier.BiosFromArchive, c.bios);
            EXPECT_EQ(classifier.ArchiveEntryText, c.text);
        } else {
            // On any failure the archive stays queued unchanged and the unpack folder is removed.
            EXPECT_EQ(queue.UploadFileList.front(), archive.string());
            EXPECT_FALSE(fs::exists(classifier.UnpackFolder())) << "removed after a failure";
        }
    }
}

TEST_F(ArchiveTest, QueuedImage_LiesInTheUnpackFolderOfThisRun)
{
    const fs::path archive = Pack(PackMembers());
    classifier.BiosChosen = true;
    ASSERT_EQ(Classify(archive), K::ArchiveQueued);
    const fs::path head = queue.UploadFileList.front();
    // The folder is work/wxzq_temp_dir. The queued path keeps the member's stored spelling,
    // "BIOS/m1.bin", not the index's "bios\\M1.BIN".
    EXPECT_EQ(head, work.Path() / "wxzq_temp_dir" / "BIOS" / "m1.bin");
    // Only the owner may read, write or enter the unpack folder.
    EXPECT_EQ(fs::status(classifier.UnpackFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ArchiveTest, StructVersion_MustBeTheWholeNumberOne)
{
    // The key ignores case, spaces around '=' are allowed, and "01" counts as 1. A decimal, a
    // word, trailing characters, an empty value, a missing line and a value too large for an
    // integer are all refused.
    const std::pair<std::string, UploadFileKind> cases[] = {
        {"version_number=1", K::ArchiveQueued}, {"VERSION_NUMBER = 01", K::ArchiveQueued},
        {"version_number=2", K::Unrecognised},  {"version_number=", K::Unrecognised},
        {"", K::Unrecognised},                  {"version_number=1.0", K::Unrecognised},
        {"version_number=one", K::Unrecognised}, {"version_number=1x", K::Unrecognised},
        {"version_number=99999999999999999999", K::Unrecognised},
    };
    // All archives are written by one PythonZips call; this index uses bare "\n" line endings,
    // unlike kIndex.
    std::vector<ZipContents> archives;
    for (const auto& [line, kind] : cases)
        archives.push_back({user / ("v" + std::to_string(archives.size()) + ".os"),
                            PackMembers("[STRUCT_VERSION]\n" + line + "\n[BIOS]\nMtx1=b6.bin\n")});
    ASSERT_TRUE(PythonZips(archives));
    for (size_t i = 0; i < archives.size(); ++i) {
        const auto& [line, kind] = cases[i];
        SCOPED_TRACE(line);
        queue.UploadFileList = {archives[i].archive.string()};
        classifier.BiosChosen = true;
        classifier.BootChosen = true;
        EXPECT_EQ(Classify(archives[i].archive), kind);
        EXPECT_FALSE(classifier.BiosChosen);
        // After a success this test checks only BiosChosen; a failure must clear both flags.
        if (kind != K::ArchiveQueued) {
            EXPECT_FALSE(classifier.BootChosen) << "both flags cleared on an early failure";
        }
    }
}

TEST_F(ArchiveTest, IndexNameInAnotherCase_IsFound)
{
    std::vector<ZipMember> members = PackMembers();
    // The index member is found whatever the case of its name; BootChosen then selects [BOOT]
    // Mtx1=o1.bin.
    members[0].name = "BIOSSONE.INI";
    const fs::path archive = Pack(members);
    classifier.BootChosen = true;
    EXPECT_EQ(Classify(archive), K::ArchiveQueued);
    EXPECT_EQ(Head(), "o1");
}

TEST_F(ArchiveTest, IndexValueLeavingTheUnpackFolder_IsRefused)
{
    // Parent steps with either separator, an absolute path, a drive letter, a root-relative
    // backslash path and "." are all refused. The queue stays untouched and BiosFromArchive stays
    // false.
    const std::vector<std::string> values = {"..\\..\\x.bin", "../b6.bin", "/etc/passwd", "C:\\b6.bin", "\\b6.bin", "."};
    std::vector<ZipContents> archives;
    for (const std::string& value : values)
        archives.push_back({user / ("i" + std::to_string(archives.size()) + ".os"),
                            PackMembers("[STRUCT_VERSION]\nversion_number=1\n[BIOS]\nMtx1=" + value + "\n")});
    ASSERT_TRUE(PythonZips(archives));
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i]);
        const fs::path archive = archives[i].archive;
        queue.UploadFileList = {archive.string()};
        classifier.BiosChosen = true;
        EXPECT_EQ(Classify(archive), K::Unrecognised);
        EXPECT_EQ(queue.UploadFileList.front(), archive.string());
        EXPECT_FALSE(classifier.BiosFromArchive);
    }
}

TEST_F(ArchiveTest, IndexNamingAMissingFile_QueuesItsPathToFailOnLoading)
{
    const fs::path archive =
        Pack(PackMembers("[STRUCT_VERSION]\nversion_number=1\n[BIOS]\nMtx1=sub\\missing.bin\n"));
    classifier.BiosChosen = true;
    EXPECT_EQ(Classify(archive), K::ArchiveQueued);
    // The value is not checked against the unpacked files. Its backslash becomes a folder, and the
    // missing file fails only when it is loaded.
    EXPECT_EQ(fs::path(queue.UploadFileList.front()), classifier.UnpackFolder() / "sub" / "missing.bin");
}

TEST_F(ArchiveTest, NothingOfAnEarlierArchive_IsTakenForTheNext)
{
    // What a crashed earlier run may have left: an index and an image.
    fs::create_directories(classifier.UnpackFolder());
    // The stale index and image sit where a fresh unpack would put them.
    WriteWholeFile(classifier.UnpackFolder() / "biossone.ini", kIndex);
    fs::create_directories(classifier.UnpackFolder() / "bios");
    WriteWholeFile(classifier.UnpackFolder() / "bios" / "m1.bin", "stale");

    // An archive without an index, and one whose image is missing.
    const fs::path noIndex = Pack({{"m1.bin", "new"}}, "noindex.os");
    classifier.BiosChosen = true;
    // The stale biossone.ini is not used, and the folder is gone afterwards.
    EXPECT_EQ(Classify(noIndex), K::Unrecognised);
    EXPECT_FALSE(fs::exists(classifier.UnpackFolder()));

    const fs::path good = Pack(PackMembers(), "good.os");
    classifier.BootChosen = true;
    // Board '2' maps BOOT to "00", so the result is ArchiveNoImage and the folder is removed
    // again.
    info.BoardCode = '2';  // its BOOT is "00": the folder goes
    EXPECT_EQ(Classify(good), K::ArchiveNoImage);
    std::vector<ZipMember> imageless = PackMembers();
    // Drops BIOS/m1.bin; the index still names it.
    imageless.erase(imageless.begin() + 1);  // no BIOS/m1.bin
    info.BoardCode = '1';
    const fs::path partial = Pack(imageless, "partial.os");
    classifier.BiosChosen = true;
    ASSERT_EQ(Classify(partial), K::ArchiveQueued);
    // The queued path does not exist, so the stale "stale" image from before was not left there to
    // be uploaded.
    EXPECT_FALSE(fs::exists(queue.UploadFileList.front()));
}

TEST_F(ArchiveTest, NeitherTabFlag_ClassifiesAsUnknownWithoutUnpacking)
{
    const fs::path archive = Pack(PackMembers());
    // With neither tab flag set the archive is not opened, and the queue keeps it.
    EXPECT_EQ(Classify(archive), K::Unrecognised);
    EXPECT_FALSE(fs::exists(classifier.UnpackFolder()));
    EXPECT_EQ(queue.UploadFileList.front(), archive.string());
}

TEST_F(ArchiveTest, NoArchiveOrNoUnzip_IsUnknownAndClearsBothFlags)
{
    // 500 data bytes that are not an archive: Unrecognised, and both flags cleared.
    const fs::path plain = WriteBytes(user / "plain.os", Data(500));
    classifier.BiosChosen = true;
    classifier.BootChosen = true;
    EXPECT_EQ(Classify(plain), K::Unrecognised);
    EXPECT_FALSE(classifier.BiosChosen);
    EXPECT_FALSE(classifier.BootChosen);

    // The extraction fails whatever the archive (as without the library).
    struct NoUnzip final : UnzipAdapter {
        // Writes nothing and returns true; the expectations below require Unrecognised, a cleared
        // flag and no unpack folder.
        bool UnzipToFolder(const fs::path&, const std::optional<fs::path>&, const std::optional<std::string>&) override
        {
            return true;
        }
    } none;
    // A second classifier over the same info and queue, using the adapter that never extracts.
    UploadClassifier without(info, queue, none, work.Path());
    without.BiosChosen = true;
    const fs::path archive = Pack(PackMembers());
    const Bytes data = ReadBytes(archive);
    EXPECT_EQ(without.ClassifyUploadFile(data, archive.string()), K::Unrecognised);
    EXPECT_FALSE(without.BiosChosen);
    EXPECT_FALSE(fs::exists(without.UnpackFolder()));

    // No private working folder for this run: nothing is unpacked anywhere else.
    UploadClassifier noFolder(info, queue, unzip, "");
    noFolder.BiosChosen = true;
    EXPECT_EQ(noFolder.ClassifyUploadFile(data, archive.string()), K::Unrecognised);
    EXPECT_FALSE(fs::exists("wxzq_temp_dir"));
}

TEST(RemoveFolderTree, RemovesTheTreeAndNeverFollowsALink)
{
    TempFolder tmp;
    const fs::path tree = tmp / "tree";
    const fs::path outside = tmp / "outside";
    // The comma expression first creates the folders, then yields the file path to write.
    WriteWholeFile((fs::create_directories(tree / "a" / "b"), tree / "a" / "b" / "f"), "f");
    WriteWholeFile((fs::create_directories(outside), outside / "keep"), "keep");
    // A folder link and a file link inside the tree both point outside it.
    fs::create_directory_symlink(outside, tree / "a" / "folderlink");
    fs::create_symlink(outside / "keep", tree / "filelink");
    // A read-only file inside the tree does not stop the removal.
    fs::permissions(tree / "a" / "b" / "f", fs::perms::owner_read);

    // False after the tree is removed; the links are removed without their targets being entered.
    EXPECT_FALSE(RemoveFolderTree(tree));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(ReadWholeFile(outside / "keep"), "keep");

    // The folder itself a link: the link goes, its target stays.
    fs::create_directory_symlink(outside, tmp / "linked");
    EXPECT_FALSE(RemoveFolderTree(tmp / "linked"));
    // symlink_status looks at the link itself, so this proves the link is gone, not just its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "linked")));
    EXPECT_EQ(ReadWholeFile(outside / "keep"), "keep");

    // An empty or missing path returns true and removes nothing.
    EXPECT_TRUE(RemoveFolderTree(""));
    EXPECT_TRUE(RemoveFolderTree(tmp / "missing"));
}

} // namespace
} // namespace k32::test
