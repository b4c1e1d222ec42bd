// The unzip adapter against archives made by the zip program and by Python's
// zipfile: good archives come out byte for byte; hostile ones are refused
// with nothing written, neither outside the target folder nor inside it.
#include "transfer/Fixtures.h"
#include "unzip/UnzipAdapter.h"

#include <gtest/gtest.h>

#include <set>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

// Every test gets fresh source, target and outside folders under one temporary folder. The target
// sits two levels down, so a member that climbs out with ".." lands in place/ or tmp/, and both
// are inside the snapshot that ExpectRefusedCleanly compares.
class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(source());
        fs::create_directories(target());
        fs::create_directories(outside());
    }
    // The tree that gets zipped. Only the archives are written here; nothing is ever extracted
    // into it.
    fs::path source() const { return tmp / "source"; }
    fs::path target() const { return tmp / "place" / "target"; }
    // A folder beside the target: an escaping member would land here or above.
    fs::path outside() const { return tmp / "place" / "outside"; }

    // Builds a folder tree in source/ and zips it with the zip program.
    void ZipTree(const fs::path& archive, const std::string& options)
    {
        ASSERT_TRUE(ToolAvailable("zip")) << "the zip program is needed to build the test archives";
        // Zipping "." from inside source() makes member names relative to the source folder. That
        // lets Tree(target()) be compared directly with Tree(source()).
        ASSERT_TRUE(RunShell("cd " + Quoted(source()) + " && zip -q " + options + " " + Quoted(archive) + " ."));
    }

    void MakeSourceTree()
    {
        // Two large binary files, one of them nested two folders deep, plus an empty file and an
        // empty folder. Extraction must recreate all of them, not just files with content.
        WriteBytes(source() / "a.bin", Data(100000, 1));
        WriteBytes(source() / "sub" / "b.txt", B("line one\r\nline two\n"));
        WriteBytes(source() / "sub" / "deeper" / "c.bin", Data(70000, 2));
        WriteBytes(source() / "empty.bin", {});
        fs::create_directories(source() / "emptyfolder");
    }

    void ExpectTreeCopied()
    {
        // Comparing the trees first catches missing or extra entries, including the empty folder.
        // The loop below then checks file contents byte for byte.
        EXPECT_EQ(Tree(target()), Tree(source()));
        for (const char* f : {"a.bin", "sub/b.txt", "sub/deeper/c.bin", "empty.bin"})
            EXPECT_EQ(ReadBytes(target() / f), ReadBytes(source() / f)) << f;
    }

    // A refused archive leaves the target and everything around it as it was.
    void ExpectRefusedCleanly(const fs::path& archive)
    {
        // The snapshot covers source, target and the folder beside it. Anything written anywhere
        // in the temporary area, inside or outside the target, makes the comparison fail.
        const std::set<std::string> before = Tree(tmp.Path());
        UnzipAdapter unzip;
        // UnzipToFolder returns true on failure. The successful calls elsewhere are ASSERT_FALSE.
        EXPECT_TRUE(unzip.UnzipToFolder(archive, target())) << archive;
        EXPECT_FALSE(unzip.LastError().empty());
        EXPECT_EQ(Tree(tmp.Path()), before) << unzip.LastError();
        EXPECT_TRUE(Tree(target()).empty());
    }

    TempFolder tmp;
};

TEST_F(UnzipTest, ZipProgramArchives_DeflatedAndStored_ExtractByteExactWithFolders)
{
    MakeSourceTree();
    // -r recurses into folders and -0 stores members without compression, so both the stored and
    // deflated paths are extracted.
    const std::pair<const char*, const char*> variants[] = {{"-r", "deflated.zip"}, {"-r -0", "stored.zip"}};
    for (const auto& [options, name] : variants) {
        SCOPED_TRACE(options);
        const fs::path archive = tmp / name;
        ZipTree(archive, options);
        // The target is emptied before each variant, so the second archive cannot pass on files
        // left by the first.
        fs::remove_all(target());
        fs::create_directories(target());
        UnzipAdapter unzip;
        ASSERT_FALSE(unzip.UnzipToFolder(archive, target())) << unzip.LastError();
        ExpectTreeCopied();
    }
}

TEST_F(UnzipTest, PythonArchive_BackslashNamesBecomeFolders_ExistingFilesOverwritten)
{
    const fs::path archive = tmp / "py.zip";
    const std::string big(200000, 'x');
    ASSERT_TRUE(PythonZip(archive, {{"stored.bin", std::string("\x00\x01\xFF\r\n", 5), ZipMember::File, true},
                                    {"deflated.bin", big},
                                    {"win\\dir\\f.bin", "windows name"},
                                    {"./dot/g.bin", "dot"},
                                    {"folder/", "", ZipMember::Folder}}));
    // A pre-existing file longer than the member. If the adapter did not truncate on overwrite,
    // its tail would survive and the comparison below would fail.
    WriteBytes(target() / "stored.bin", B("older and longer content"));
    UnzipAdapter unzip;
    ASSERT_FALSE(unzip.UnzipToFolder(archive, target(), std::string("*.*"))) << unzip.LastError();
    EXPECT_EQ(ReadWholeFile(target() / "stored.bin"), std::string("\x00\x01\xFF\r\n", 5));
    EXPECT_EQ(ReadWholeFile(target() / "deflated.bin"), big);
    // The member name "win\dir\f.bin" uses backslashes. It must become two nested folders, not one
    // file with backslashes in its name.
    EXPECT_EQ(ReadWholeFile(target() / "win" / "dir" / "f.bin"), "windows name");
    // The leading "./" of "./dot/g.bin" is dropped, and the file lands inside the target.
    EXPECT_EQ(ReadWholeFile(target() / "dot" / "g.bin"), "dot");
    EXPECT_TRUE(fs::is_directory(target() / "folder"));
}

TEST_F(UnzipTest, Mask_ExtractsOnlyTheMemberNamedWithoutRegardToCase)
{
    MakeSourceTree();
    const fs::path archive = tmp / "tree.zip";
    ZipTree(archive, "-r");
    UnzipAdapter unzip;
    ASSERT_FALSE(unzip.UnzipToFolder(archive, target(), std::string("SUB/B.TXT"))) << unzip.LastError();
    // Only the matching member and the parent folder it needs are created. The sibling files,
    // sub/deeper and emptyfolder stay absent.
    EXPECT_EQ((std::set<std::string>{"sub", "sub/b.txt"}), Tree(target()));
    EXPECT_EQ(ReadBytes(target() / "sub" / "b.txt"), ReadBytes(source() / "sub" / "b.txt"));

    // No member of that name: failure, nothing written.
    fs::remove_all(target());
    fs::create_directories(target());
    // "b.txt" is the last part of "sub/b.txt", but the mask must match the whole member path. So
    // this finds nothing and counts as a failure.
    EXPECT_TRUE(unzip.UnzipToFolder(archive, target(), std::string("b.txt")));
    EXPECT_TRUE(Tree(target()).empty());
}

TEST_F(UnzipTest, NoFolder_ExtractsBesideTheArchive)
{
    const fs::path archive = tmp / "place" / "Panel.GRT";
    // With no folder given, the archive's own folder (place/) is the destination. The mask
    // "panel.GRP" differs in case from the member name, and the file is written under the member's
    // own spelling.
    ASSERT_TRUE(PythonZip(archive, {{"Panel.grp", "graphics"}, {"other.bin", "other"}}));
    UnzipAdapter unzip;
    ASSERT_FALSE(unzip.UnzipToFolder(archive, std::nullopt, std::string("panel.GRP"))) << unzip.LastError();
    EXPECT_EQ(ReadWholeFile(tmp / "place" / "Panel.grp"), "graphics");
    EXPECT_FALSE(fs::exists(tmp / "place" / "other.bin"));
}

TEST_F(UnzipTest, NoArchive_Fails)
{
    // Three ways to fail without any zip member being written: a file that is not an archive, an
    // archive that does not exist, and a good archive aimed at a folder that does not exist (which
    // is not created).
    WriteBytes(tmp / "plain.bin", IupFile());
    UnzipAdapter unzip;
    EXPECT_TRUE(unzip.UnzipToFolder(tmp / "plain.bin", target()));
    EXPECT_TRUE(unzip.UnzipToFolder(tmp / "missing.zip", target()));
    ASSERT_TRUE(PythonZip(tmp / "ok.zip", {{"a", "a"}}));
    EXPECT_TRUE(unzip.UnzipToFolder(tmp / "ok.zip", tmp / "no-such-folder"));
    EXPECT_TRUE(Tree(target()).empty());
}

TEST_F(UnzipTest, HostileMemberNames_RefuseTheWholeArchive)
{
    // Covers parent steps, absolute paths, drive letters with and without a root, a UNC share, and
    // names that reduce to the folder itself or to its parent.
    const std::vector<std::string> names = {"../x.bin",        "/abs.bin",    "C:\\x.bin",  "c:x.bin",
                                            "sub/../../x.bin", "..\\x.bin",   "\\\\server\\share\\x.bin",
                                            "./",              "sub/.."};
    std::vector<ZipContents> archives;
    for (const std::string& name : names)
        // A harmless member first: it must not be written either.
        archives.push_back(
            {tmp / ("hostile" + std::to_string(archives.size()) + ".zip"), {{"first.bin", "first"}, {name, "escaped"}}});
    // All hostile archives are built in one call. Each gets its own numbered file name from the
    // vector's size at the time it is added.
    ASSERT_TRUE(PythonZips(archives));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ExpectRefusedCleanly(archives[i].archive);
    }
}

TEST_F(UnzipTest, LinkMembers_Refused_FromPythonAndFromTheZipProgram)
{
    // A link member whose target is an absolute folder outside the extraction area.
    ASSERT_TRUE(PythonZip(tmp / "pylink.zip", {{"first.bin", "first"}, {"link", "/etc", ZipMember::Link}}));
    ExpectRefusedCleanly(tmp / "pylink.zip");

    // zip -y stores the link itself.
    WriteBytes(source() / "real.bin", B("real"));
    // The link in source points at the outside folder. Without -y, zip would follow it and store
    // ordinary files instead of the link.
    fs::create_directory_symlink(outside(), source() / "escape");
    ZipTree(tmp / "ziplink.zip", "-r -y");
    ExpectRefusedCleanly(tmp / "ziplink.zip");
}

TEST_F(UnzipTest, Limits_TooManyMembersOrTooManyBytes_Refused)
{
    const UnzipLimits limits;
    // One member more than MaxMembers. The members are empty, so only the count can cause the
    // refusal.
    ASSERT_TRUE(RunPython(tmp.Path(), "import zipfile\n"
                                      "z = zipfile.ZipFile('" + (tmp / "many.zip").string() + "', 'w')\n"
                                      "for i in range(" + std::to_string(limits.MaxMembers + 1) + "):\n"
                                      "    z.writestr('m%d' % i, b'')\n"
                                      "z.close()\n"));
    ExpectRefusedCleanly(tmp / "many.zip");

    // A small archive that would unpack far beyond any flash area.
    ASSERT_TRUE(RunPython(tmp.Path(), "import zipfile\n"
                                      "z = zipfile.ZipFile('" + (tmp / "bomb.zip").string() +
                                          "', 'w', zipfile.ZIP_DEFLATED)\n"
                                          "z.writestr('bomb.bin', bytes(" +
                                          std::to_string(limits.MaxTotalBytes + 1) + "))\n"
                                                                                     "z.close()\n"));
    // Zeros deflate to almost nothing. This check proves the archive itself is small, so the
    // refusal must come from the declared unpacked size, not the archive's size.
    ASSERT_LT(fs::file_size(tmp / "bomb.zip"), 1u << 20);
    ExpectRefusedCleanly(tmp / "bomb.zip");
}

TEST_F(UnzipTest, EncryptedMember_Refused)
{
    ASSERT_TRUE(ToolAvailable("zip")) << "the zip program is needed to build the test archives";
    WriteBytes(source() / "secret.bin", B("secret"));
    // -P encrypts secret.bin with a password. The adapter must refuse it instead of writing
    // undecryptable bytes.
    ASSERT_TRUE(RunShell("cd " + Quoted(source()) + " && zip -q -P pass " + Quoted(tmp / "enc.zip") + " secret.bin"));
    ExpectRefusedCleanly(tmp / "enc.zip");
}

TEST_F(UnzipTest, LinksAlreadyInTheTarget_AreNotWrittenThrough)
{
    // A folder link and a file link planted in the target under member names.
    fs::create_directory_symlink(outside(), target() / "sub");
    WriteBytes(outside() / "victim.bin", B("victim"));
    fs::create_symlink(outside() / "victim.bin", target() / "victim.bin");

    ASSERT_TRUE(PythonZip(tmp / "a.zip", {{"sub/x.bin", "through the folder link"}}));
    UnzipAdapter unzip;
    // Both extractions are expected to fail. Afterwards outside() must still hold only victim.bin
    // with its original content.
    EXPECT_TRUE(unzip.UnzipToFolder(tmp / "a.zip", target()));
    ASSERT_TRUE(PythonZip(tmp / "b.zip", {{"victim.bin", "through the file link"}}));
    EXPECT_TRUE(unzip.UnzipToFolder(tmp / "b.zip", target()));

    EXPECT_EQ((std::set<std::string>{"victim.bin"}), Tree(outside()));
    EXPECT_EQ(ReadWholeFile(outside() / "victim.bin"), "victim");
}

// An extraction that fails over an older file of the member's name leaves
// that file as it was, and nothing beside it: not the damaged bytes read
// before the damage showed, nor a temporary file. Both ways in: one member
// into a folder, and one member into a file.
TEST_F(UnzipTest, FailedExtraction_LeavesTheOlderFileAsItWas)
{
    const Bytes data = Data(150000, 3);
    const std::string graphics(data.begin(), data.end());
    const std::string text(120000, 'g');
    // In each archive Panel.grp is the first member, so DamageFirstMember corrupts it. x.bmp
    // follows so that the archive is not single-member. text is highly compressible, so the
    // deflate damage falls inside a real stream.
    ASSERT_TRUE(PythonZips({{tmp / "crc.zip", {{"Panel.grp", graphics, ZipMember::File, true}, {"x.bmp", "bmp"}}},
                            {tmp / "deflate.zip", {{"Panel.grp", text}, {"x.bmp", "bmp"}}},
                            {tmp / "good.zip", {{"Panel.grp", graphics}}}}));
    ASSERT_TRUE(DamageFirstMember(tmp / "crc.zip", MemberDamage::BadCrc));
    ASSERT_TRUE(DamageFirstMember(tmp / "deflate.zip", MemberDamage::BrokenDeflate));

    struct Case {
        const char* name;
        const char* archive;
        // The 4096-byte cap is far below the 150000-byte member, so writing stops partway. That is
        // how a full disk is made to happen here.
        rlim_t fileSizeLimit;  // 0: none
    };
    const Case cases[] = {
        {"a member whose CRC differs", "crc.zip", 0},
        {"a damaged deflate stream", "deflate.zip", 0},
        {"a full disk", "good.zip", 4096},
    };
    const std::string older = "older and different";
    for (const Case& c : cases) {
        for (bool intoFolder : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (intoFolder ? ", into a folder" : ", into a file"));
            fs::remove_all(target());
            fs::create_directories(target());
            // Rewritten every round, since the previous round may have failed to keep it.
            WriteWholeFile(target() / "Panel.grp", older);
            UnzipAdapter unzip;
            const auto extractFails = [&] {
                // The folder path uses a mask that differs from the member name in case. The file
                // path names the member exactly and writes straight over the older file.
                return intoFolder ? unzip.UnzipToFolder(tmp / c.archive, target(), "panel.GRP")
                                  : unzip.UnzipMemberToFile(tmp / c.archive, "Panel.grp", target() / "Panel.grp");
            };
            if (c.fileSizeLimit != 0)
                EXPECT_EQ(WithFileSizeLimit(c.fileSizeLimit, extractFails), 1) << "0: reported success";
            else
                EXPECT_TRUE(extractFails());
            const std::string now = ReadWholeFile(target() / "Panel.grp");
            // Compared with == so that a failure prints only the size, not up to 150000 bytes of
            // content.
            EXPECT_TRUE(now == older) << "the older file was changed: " << now.size() << " bytes now";
            // Exactly one entry proves that no temporary or partial file was left beside
            // Panel.grp.
            EXPECT_EQ(Tree(target()), (std::set<std::string>{"Panel.grp"}));
        }
    }
    // With room, the same archive replaces the older file.
    UnzipAdapter unzip;
    // Here the target still holds the older file from the last round. Without a size limit,
    // good.zip replaces it.
    ASSERT_FALSE(unzip.UnzipToFolder(tmp / "good.zip", target(), "Panel.grp")) << unzip.LastError();
    EXPECT_EQ(ReadWholeFile(target() / "Panel.grp"), graphics);
}

TEST(SafeRelativePath, NamesInsideTheFolder)
{
    EXPECT_EQ(SafeRelativePath("a/b.bin"), fs::path("a/b.bin"));
    // Backslashes count as separators and come out as forward slashes.
    EXPECT_EQ(SafeRelativePath("a\\b.bin"), fs::path("a/b.bin"));
    // A leading "./", a doubled slash and a trailing slash all disappear.
    EXPECT_EQ(SafeRelativePath("./a//b.bin/"), fs::path("a/b.bin"));
    // Only a whole ".." component is refused. Two dots inside a name are ordinary characters.
    EXPECT_EQ(SafeRelativePath("a..b"), fs::path("a..b"));
    // Rejected: empty names, rooted names, drive letters with or without a root, any ".." step,
    // and names that reduce to the folder itself.
    for (const char* bad : {"", "/", "/a", "\\a", "C:a", "z:\\a", "..", "a/../b", "a\\..\\..\\b", ".", "./."})
        EXPECT_FALSE(SafeRelativePath(bad)) << bad;
}

} // namespace
} // namespace k32::test
