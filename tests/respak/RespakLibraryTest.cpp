// libRespak.so loaded as the program loads it (by full path from the
// program's folder, entry points by name): how it splits archive paths, what
// it extracts from archives made by the zip program and by Python, how it
// refuses hostile archives, and that it exports its five names only.
#include "common/BinDir.h"
#include "common/DynamicSymbols.h"
#include "platform/SharedLibrary.h"
#include "respak/Respak.h"
#include "transfer/Fixtures.h"
#include "unzip/UnzipAdapter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

class Respak : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library = new SharedLibrary;
        if (!library->Load(BinDir(), "Respak"))
            return;
#define K32_RESOLVE(Name) Name = reinterpret_cast<Name##_Fn>(library->Symbol(#Name));
        RESPAK_ENTRY_POINTS(K32_RESOLVE)
#undef K32_RESOLVE
    }
    static void TearDownTestSuite()
    {
        delete library;
        library = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(library->Loaded()) << library->Error();
#define K32_CHECK(Name) ASSERT_NE(reinterpret_cast<void*>(Name), nullptr) << #Name;
        RESPAK_ENTRY_POINTS(K32_CHECK)
#undef K32_CHECK
        fs::create_directories(res());
        fs::create_directories(target());
    }

    fs::path res() const { return tmp / "res"; }
    fs::path target() const { return tmp / "target"; }

    // Names the archive and extracts its GRP into the folder; the error after it.
    int32_t Extract(const fs::path& archive, const fs::path& folder)
    {
        Respak_SetGRTFileName(archive.c_str());
        EXPECT_EQ(Respak_Error(), 0) << archive;
        Respak_ExtractGRP(folder.c_str());
        return Respak_Error();
    }

    // A hostile archive is refused: error 2 and nothing written anywhere.
    void ExpectRefusedCleanly(const fs::path& archive)
    {
        const std::set<std::string> before = Tree(tmp.Path());
        EXPECT_EQ(Extract(archive, target()), 2) << archive;
        EXPECT_EQ(Tree(tmp.Path()), before) << archive;
    }

    static inline SharedLibrary* library = nullptr;
#define K32_POINTER(Name) static inline Name##_Fn Name = nullptr;
    RESPAK_ENTRY_POINTS(K32_POINTER)
#undef K32_POINTER

    TempFolder tmp;
};

TEST_F(Respak, DynamicSymbolTableHoldsExactlyTheFiveEntryPoints)
{
    // Anything more (the statically linked unzip adapter, C++ runtime
    // inlines) could clash with the program's own copy of the same code.
    const auto exported = DynamicSymbols(BinDir() + "/libRespak.so");
    ASSERT_TRUE(exported);
#define K32_NAME(Name) #Name,
    EXPECT_EQ(*exported, (std::set<std::string>{RESPAK_ENTRY_POINTS(K32_NAME)}));
#undef K32_NAME
    EXPECT_EQ(Respak_isValid(), 1);
}

// What a path gives: the error, and for a good one where <base>.grp lands
// when the archive's own folder is meant, which shows folder and base name.
struct PathCase {
    const char* path;      // below the scratch folder unless it starts with "!"
    int32_t error;
    const char* grpBeside; // relative to the scratch folder; null when the path is refused
};

TEST_F(Respak, PathsAreSplitAtTheLastGrtAndTheLastSlashBeforeIt)
{
    const PathCase cases[] = {
        {"res/Panel.grt", 0, "res/Panel.grp"},
        {"res/Panel.GRT", 0, "res/Panel.grp"},
        {"res/Mixed.Grt", 0, "res/Mixed.grp"},
        {"res/.Grt", 0, "res/.grp"},
        {"res/x.grt.d/In.GRT", 0, "res/x.grt.d/In.grp"},
        {"!Panel.GRT", 1, nullptr},
        {"!.GRT", 1, nullptr},
        {"res/x.zip", 1, nullptr},
        {"res/Panel.GR", 1, nullptr},
    };
    auto archiveOf = [&](const PathCase& c) { return c.path[0] == '!' ? fs::path(c.path + 1) : tmp / c.path; };
    // The member is found whatever its case; the file takes the path's case.
    std::vector<ZipContents> archives;
    for (const PathCase& c : cases) {
        if (!c.grpBeside)
            continue;
        std::string member = fs::path(c.grpBeside).filename().string();
        for (char& ch : member)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        fs::create_directories(archiveOf(c).parent_path());
        archives.push_back({archiveOf(c), {{member, std::string("graphics of ") + c.path}, {"other.bin", "other"}}});
    }
    ASSERT_TRUE(PythonZips(archives));

    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path archive = archiveOf(c);
        Respak_SetGRTFileName(archive.c_str());
        EXPECT_EQ(Respak_Error(), c.error);
        if (!c.grpBeside)
            continue;
        const fs::path grp = tmp / c.grpBeside;
        Respak_ExtractGRP(nullptr);
        EXPECT_EQ(Respak_Error(), 0);
        EXPECT_EQ(ReadWholeFile(grp), std::string("graphics of ") + c.path);
        Respak_DeleteGRP();
        EXPECT_FALSE(fs::exists(grp));
        EXPECT_TRUE(fs::exists(archive));
    }

    // Null is no path.
    Respak_SetGRTFileName(nullptr);
    EXPECT_EQ(Respak_Error(), 1);
    // A path at the top of the file system: an empty folder part, still a folder.
    Respak_SetGRTFileName("/Panel.grt");
    EXPECT_EQ(Respak_Error(), 0);
}

TEST_F(Respak, ErrorTwoStaysUntilTheNextName)
{
    const fs::path archive = res() / "Panel.GRT";
    ASSERT_TRUE(PythonZip(archive, {{"Other.grp", "not ours"}}));
    EXPECT_EQ(Extract(archive, target()), 2);

    // The member is there now: the extraction succeeds, the error stays.
    ASSERT_TRUE(PythonZip(archive, {{"Panel.grp", "ours"}}));
    Respak_ExtractGRP(target().c_str());
    EXPECT_EQ(ReadWholeFile(target() / "Panel.grp"), "ours");
    EXPECT_EQ(Respak_Error(), 2);
    // Deleting does not clear it either; naming an archive does.
    Respak_DeleteGRP();
    EXPECT_EQ(Respak_Error(), 2);
    Respak_SetGRTFileName(archive.c_str());
    EXPECT_EQ(Respak_Error(), 0);
}

TEST_F(Respak, RefusedNameKeepsTheEarlierBaseNameWithTheNewPath)
{
    ASSERT_TRUE(PythonZips({{res() / "Panel.GRT", {{"Panel.grp", "first"}}},
                            {res() / "later.zip", {{"Panel.grp", "from the zip"}}}}));
    Respak_SetGRTFileName((res() / "Panel.GRT").c_str());
    Respak_SetGRTFileName((res() / "later.zip").c_str());
    EXPECT_EQ(Respak_Error(), 1);
    Respak_ExtractGRP(target().c_str());
    EXPECT_EQ(Respak_Error(), 1);
    EXPECT_EQ(ReadWholeFile(target() / "Panel.grp"), "from the zip");
}

TEST_F(Respak, ZipProgramArchive_OnlyTheGrpAtTheTopIsExtractedByteForByte)
{
    ASSERT_TRUE(ToolAvailable("zip")) << "the zip program is needed to build the test archives";
    const fs::path source = tmp / "source";
    const Bytes graphics = Data(150000, 7);
    WriteBytes(source / "Panel.grp", graphics);
    WriteBytes(source / "Panel.bmp", Data(1000, 8));
    WriteBytes(source / "sub" / "Panel.grp", B("a deeper one"));
    for (const char* options : {"-r", "-r -0"}) {
        SCOPED_TRACE(options);
        const fs::path archive = res() / "Panel.GRT";
        fs::remove(archive);
        ASSERT_TRUE(RunShell("cd " + Quoted(source) + " && zip -q " + options + " " + Quoted(archive) + " ."));
        fs::remove_all(target());
        fs::create_directories(target());
        // An older file of the name is replaced.
        WriteBytes(target() / "Panel.grp", B("older and different"));
        ASSERT_EQ(Extract(archive, target()), 0);
        EXPECT_EQ(ReadBytes(target() / "Panel.grp"), graphics);
        EXPECT_EQ(Tree(target()), (std::set<std::string>{"Panel.grp"}));
    }
}

// An extraction that fails leaves an older <base>.grp as it was, with
// nothing beside it, whether it lies beside the archive or in the folder
// given; the error is 2.
TEST_F(Respak, FailedExtraction_LeavesTheOlderGrpAsItWas)
{
    const Bytes data = Data(150000, 5);
    const std::string graphics(data.begin(), data.end());
    const fs::path crc = res() / "crc" / "Panel.GRT";
    const fs::path deflate = res() / "deflate" / "Panel.GRT";
    const fs::path good = res() / "good" / "Panel.GRT";
    for (const fs::path& a : {crc, deflate, good})
        fs::create_directories(a.parent_path());
    ASSERT_TRUE(PythonZips({{crc, {{"Panel.grp", graphics, ZipMember::File, true}}},
                            {deflate, {{"Panel.grp", std::string(120000, 'g')}}},
                            {good, {{"Panel.grp", graphics}}}}));
    ASSERT_TRUE(DamageFirstMember(crc, MemberDamage::BadCrc));
    ASSERT_TRUE(DamageFirstMember(deflate, MemberDamage::BrokenDeflate));

    struct Case {
        const char* name;
        fs::path archive;
        rlim_t fileSizeLimit;  // 0: none
    };
    const Case cases[] = {
        {"a member whose CRC differs", crc, 0},
        {"a damaged deflate stream", deflate, 0},
        {"a full disk", good, 4096},
    };
    const std::string older = "older and different";
    for (const Case& c : cases) {
        for (bool beside : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (beside ? ", beside the archive" : ", into a folder"));
            const fs::path folder = beside ? c.archive.parent_path() : target();
            WriteWholeFile(folder / "Panel.grp", older);
            const std::set<std::string> before = Tree(folder);
            const auto extractFails = [&] {
                Respak_SetGRTFileName(c.archive.c_str());
                Respak_ExtractGRP(beside ? nullptr : folder.c_str());
                return Respak_Error() == 2;
            };
            if (c.fileSizeLimit != 0)
                EXPECT_EQ(WithFileSizeLimit(c.fileSizeLimit, extractFails), 1) << "0: no error reported";
            else
                EXPECT_TRUE(extractFails());
            const std::string now = ReadWholeFile(folder / "Panel.grp");
            EXPECT_TRUE(now == older) << "the older file was changed: " << now.size() << " bytes now";
            EXPECT_EQ(Tree(folder), before);
        }
    }
    EXPECT_EQ(Extract(good, target()), 0);
    EXPECT_EQ(ReadWholeFile(target() / "Panel.grp"), graphics);
}

TEST_F(Respak, PythonArchive_MemberOfAnyCase_IsWrittenAsBaseDotGrp)
{
    const std::string graphics(70000, '\x5A');
    const fs::path archive = res() / "Panel.GRT";
    const fs::path several = tmp / "several" / "Panel.GRT";
    fs::create_directories(several.parent_path());
    ASSERT_TRUE(PythonZips({{archive, {{"PANEL.GRP", graphics, ZipMember::File, true}, {"readme.txt", "text"}}},
                            {several, {{"PANEL.GRP", "upper"}, {"Panel.grp", "exact"}, {"panel.grp", "lower"}}}}));
    ASSERT_EQ(Extract(archive, target()), 0);
    EXPECT_EQ(Tree(target()), (std::set<std::string>{"Panel.grp"}));
    EXPECT_EQ(ReadWholeFile(target() / "Panel.grp"), graphics);

    // Of several members differing only in case, the one of the exact name.
    ASSERT_EQ(Extract(several, target()), 0);
    EXPECT_EQ(ReadWholeFile(target() / "Panel.grp"), "exact");
}

TEST_F(Respak, NoUsableMember_ErrorTwoAndNothingWritten)
{
    struct Case {
        const char* what;
        std::vector<ZipMember> members;
    };
    const std::vector<Case> cases = {
        {"only in a sub-folder", {{"sub/Panel.grp", "deeper"}, {"sub\\Panel.grp", "windows deeper"}}},
        {"another base name", {{"Panel2.grp", "x"}, {"Panel.grp.bak", "y"}}},
        {"a folder of that name", {{"Panel.grp/", "", ZipMember::Folder}}},
        {"two names differing only in case", {{"PANEL.GRP", "a"}, {"panel.grp", "b"}}},
    };
    std::vector<ZipContents> archives;
    for (const Case& c : cases)
        archives.push_back({tmp / "archives" / std::to_string(archives.size()) / "Panel.GRT", c.members});
    archives.push_back({res() / "Good.GRT", {{"Good.grp", "good"}}});
    for (const ZipContents& a : archives)
        fs::create_directories(a.archive.parent_path());
    ASSERT_TRUE(PythonZips(archives));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        ExpectRefusedCleanly(archives[i].archive);
    }

    // Not an archive, no archive, no target folder.
    WriteBytes(res() / "Plain.GRT", Data(300, 2));
    ExpectRefusedCleanly(res() / "Plain.GRT");
    ExpectRefusedCleanly(res() / "Missing.GRT");
    EXPECT_EQ(Extract(res() / "Good.GRT", tmp / "no-such-folder"), 2);
}

TEST_F(Respak, HostileArchives_RefusedWithNothingWrittenAnywhere)
{
    const UnzipLimits limits;
    std::vector<ZipContents> archives = {
        {res() / "Abs.GRT", {{"/Abs.grp", "absolute"}}},
        {res() / "Up.GRT", {{"../Up.grp", "escaped"}}},
        {res() / "Drive.GRT", {{"C:\\Drive.grp", "drive"}}},
        // A hostile member beside a good one fails the whole archive.
        {res() / "Mixed.GRT", {{"Mixed.grp", "good"}, {"../../evil.bin", "escaped"}}},
        {res() / "Link.GRT", {{"Link.grp", "/etc/passwd", ZipMember::Link}}},
        {res() / "LinkBeside.GRT", {{"LinkBeside.grp", "good"}, {"other", "/etc", ZipMember::Link}}},
    };
    ASSERT_TRUE(PythonZips(archives));
    for (const ZipContents& a : archives) {
        SCOPED_TRACE(a.archive.filename().string());
        ExpectRefusedCleanly(a.archive);
    }

    // A small archive whose member would unpack far beyond any graphic resource.
    const fs::path bomb = res() / "Bomb.GRT";
    ASSERT_TRUE(RunPython(tmp.Path(), "import zipfile\n"
                                      "z = zipfile.ZipFile('" + bomb.string() + "', 'w', zipfile.ZIP_DEFLATED)\n"
                                      "z.writestr('Bomb.grp', bytes(" + std::to_string(limits.MaxTotalBytes + 1) +
                                          "))\n"
                                          "z.close()\n"));
    ASSERT_LT(fs::file_size(bomb), 1u << 20);
    ExpectRefusedCleanly(bomb);
}

TEST_F(Respak, LinkPlantedUnderTheGrpName_IsNotWrittenThrough)
{
    const fs::path victim = WriteBytes(tmp / "victim.bin", B("victim"));
    fs::create_symlink(victim, target() / "Panel.grp");
    ASSERT_TRUE(PythonZip(res() / "Panel.GRT", {{"Panel.grp", "through the link"}}));
    EXPECT_EQ(Extract(res() / "Panel.GRT", target()), 2);
    EXPECT_EQ(ReadWholeFile(victim), "victim");
}

TEST_F(Respak, DeleteGrp_RemovesOnlyTheFileBesideTheArchive_ErrorUnchanged)
{
    ASSERT_TRUE(PythonZip(res() / "Panel.GRT", {{"Panel.grp", "graphics"}}));
    WriteBytes(target() / "Panel.grp", B("elsewhere"));
    Respak_SetGRTFileName((res() / "Panel.GRT").c_str());
    Respak_ExtractGRP(nullptr);
    ASSERT_EQ(Respak_Error(), 0);
    Respak_DeleteGRP();
    EXPECT_FALSE(fs::exists(res() / "Panel.grp"));
    EXPECT_EQ(ReadWholeFile(target() / "Panel.grp"), "elsewhere");
    // Nothing to delete: nothing happens.
    Respak_DeleteGRP();
    EXPECT_EQ(Respak_Error(), 0);
    EXPECT_TRUE(fs::exists(res() / "Panel.GRT"));
}

} // namespace
} // namespace k32::test
