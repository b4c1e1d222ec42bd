// Files written whole: the name holds the old content or the new one, never
// a part, whatever happens between the first write and the commit.
#include "platform/ReplaceFile.h"

#include "common/FileSizeLimit.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteText(AsideFile& f, const std::string& text)
{
    return f.Write(text.data(), text.size());
}

// How the new content can fail to arrive: each leaves the old file as it
// was and nothing else in the folder.
struct Interruption {
    const char* name;
    std::function<void(AsideFile&)> act;
};

TEST(AsideFile, AnUnfinishedFileLeavesTheOldOneAndNoTemporaryFile)
{
    const std::vector<Interruption> cases = {
        {"discarded", [](AsideFile& f) { f.Discard(); }},
        {"dropped without a commit", [](AsideFile&) {}},
        {"a write past a full disk",
         [](AsideFile& f) {
             FileSizeLimit limit(10);
             ASSERT_TRUE(limit.Ok()) << "the file size limit could not be set";
             EXPECT_FALSE(WriteText(f, std::string(100, 'x')));
             std::string reason;
             EXPECT_FALSE(f.Commit(&reason));
             EXPECT_EQ(reason, "File too large");
         }},
    };
    for (const Interruption& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        WriteWholeFile(dir / "site.csv", "old content");
        {
            AsideFile f;
            ASSERT_TRUE(f.Open(dir / "site.csv"));
            ASSERT_TRUE(WriteText(f, "new"));
            EXPECT_EQ(ReadWholeFile(dir / "site.csv"), "old content") << "nothing under the name before the commit";
            c.act(f);
        }
        EXPECT_EQ(ReadWholeFile(dir / "site.csv"), "old content");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"site.csv"});
    }
}

TEST(AsideFile, CommitPutsTheWholeContentInPlaceAndKeepsThePermissions)
{
    TempFolder dir;
    const fs::path file = dir / "params.dev";
    WriteWholeFile(file, "old");
    ::chmod(file.c_str(), 0640);
    AsideFile f;
    ASSERT_TRUE(f.Open(file));
    ASSERT_TRUE(WriteText(f, "first "));
    ASSERT_TRUE(WriteText(f, "second"));
    EXPECT_EQ(f.Size(), 12u);
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadWholeFile(file), "first second");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"params.dev"});
}

TEST(AsideFile, AWriteCutBackCanBeCommitted)
{
    // A packet's write fails halfway: what it wrote goes, the rest stays and
    // the content can still be put in place once there is room.
    TempFolder dir;
    AsideFile f;
    ASSERT_TRUE(f.Open(dir / "PUBVAR.pvt"));
    ASSERT_TRUE(WriteText(f, "0123456789"));
    {
        FileSizeLimit limit(14);
        ASSERT_TRUE(limit.Ok()) << "the file size limit could not be set";
        EXPECT_FALSE(WriteText(f, "abcdefgh"));
    }
    EXPECT_EQ(f.Size(), 14u) << "four bytes of the packet came through";
    ASSERT_TRUE(f.CutTo(10));
    ASSERT_TRUE(WriteText(f, "abcdefgh"));
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadWholeFile(dir / "PUBVAR.pvt"), "0123456789abcdefgh");
}

TEST(AsideFile, WhatCannotBeReplacedIsRefusedAndLeftAlone)
{
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> make;  // returns the target
    };
    const std::vector<Case> cases = {
        {"a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "x.dwl");
             return d / "x.dwl";
         }},
        {"a FIFO",
         [](const fs::path& d) {
             ::mkfifo((d / "x.dwl").c_str(), 0600);
             return d / "x.dwl";
         }},
        {"a missing folder", [](const fs::path& d) { return d / "gone" / "x.dwl"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const fs::path target = c.make(dir.Path());
        const std::vector<std::string> before = Names(dir.Path());
        std::string reason;
        AsideFile f;
        EXPECT_FALSE(f.Open(target, &reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_FALSE(CanReplaceFile(target));
        EXPECT_FALSE(ReplaceFileContents(target, "data"));
        EXPECT_EQ(Names(dir.Path()), before);
    }
}

TEST(AsideFile, ALinkIsWrittenThroughToTheFileItNames)
{
    TempFolder dir;
    fs::create_directory(dir / "real");
    WriteWholeFile(dir / "real" / "Kastrel32.cfg", "old");
    fs::create_symlink(dir / "real" / "Kastrel32.cfg", dir / "Kastrel32.cfg");
    ASSERT_TRUE(ReplaceFileContents(dir / "Kastrel32.cfg", "new"));
    EXPECT_TRUE(fs::is_symlink(dir / "Kastrel32.cfg"));
    EXPECT_EQ(ReadWholeFile(dir / "real" / "Kastrel32.cfg"), "new");
}

// A run killed between a temporary file's creation and its rename leaves it
// beside the file. The next write of that file removes such leftovers of
// earlier runs, whether it succeeds or not; a temporary file of this run
// (another write going on) and the files of other names stay.
TEST(AsideFile, LeftoversOfEarlierRunsGoAtTheNextWriteOfTheFile)
{
    for (const bool writeFails : {false, true}) {
        SCOPED_TRACE(writeFails ? "the write fails" : "the write succeeds");
        TempFolder dir;
        const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(24);
        const std::vector<std::string> left = {".Kastrel32.cfg.tmp-123", ".Kastrel32.cfg.tmp-98765"};
        const std::vector<std::string> kept = {".Kastrel32.cfg.tmp-x1", ".site_ARCHIVE.txt.tmp-5", "Kastrel32.cfg.tmp-7",
                                               ".Kastrel32.cfg.tmp-"};
        for (const std::string& name : left)
            WriteWholeFile(dir / name, "half");
        for (const std::string& name : kept)
            WriteWholeFile(dir / name, "other");
        for (const auto& e : fs::directory_iterator(dir.Path()))
            fs::last_write_time(e.path(), earlier);
        WriteWholeFile(dir / ".Kastrel32.cfg.tmp-555", "this run's");
        std::vector<std::string> expected = kept;
        expected.push_back(".Kastrel32.cfg.tmp-555");
        expected.push_back("Kastrel32.cfg");
        WriteWholeFile(dir / "Kastrel32.cfg", "old");
        {
            std::optional<FileSizeLimit> full;
            if (writeFails) {
                full.emplace(1);
                ASSERT_TRUE(full->Ok()) << "the file size limit could not be set";
            }
            EXPECT_EQ(ReplaceFileContents(dir / "Kastrel32.cfg", "new settings"), !writeFails);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(dir.Path()), expected);
    }
}

TEST(AsideFile, AKilledWriterLeavesTheOldFile)
{
    TempFolder dir;
    WriteWholeFile(dir / "LOGPRJ.lct", "old");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AsideFile f;
        const std::string half(5000, 'n');
        if (f.Open(dir / "LOGPRJ.lct") && f.Write(half.data(), half.size()))
            (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(ReadWholeFile(dir / "LOGPRJ.lct"), "old");
}

} // namespace
} // namespace k32::test
