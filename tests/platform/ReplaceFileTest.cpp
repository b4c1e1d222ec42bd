// Files written whole: the name holds the old content or the new one, never
// a part, whatever happens between the first write and the commit.
#include "platform/ReplaceFile.h"
#include "platform/TemporaryFiles.h"

#include "common/FileSizeLimit.h"
#include "common/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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


// A process that writes a file aside and waits, its temporary file beside
// the target, until it is killed.
class AsideWriter {
public:
    explicit AsideWriter(const fs::path& target)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            AsideFile f;
            if (f.Open(target) && f.Write("half", 4))
                (void)!write(ready[1], "x", 1);
            pause();
            _exit(0);
        }
        char c = 0;
        started_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
        close(ready[1]);
    }
    ~AsideWriter() { Kill(); }
    AsideWriter(const AsideWriter&) = delete;
    AsideWriter& operator=(const AsideWriter&) = delete;
    bool Started() const { return started_; }
    pid_t Pid() const { return pid_; }
    void Kill()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

// The temporary files in a folder: hidden names with ".tmp-".
std::vector<std::string> Temporaries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : Names(folder))
        if (name[0] == '.' && name.find(".tmp-") != std::string::npos)
            names.push_back(name);
    return names;
}

// A program killed while it wrote a file aside leaves its temporary file,
// named after a file that may never be written again (a dated download, a
// CSV of a numbered pass). Any write into the folder removes the temporary
// files of writers that are gone, and only those: a program still writing
// keeps its file, and so does this one.
TEST(AsideFile, AWriteIntoTheFolderRemovesTheTemporaryFilesOfWritersThatAreGone)
{
    TempFolder dir;
    AsideWriter killed(dir / "43932296 TEMP.csv");
    AsideWriter running(dir / "43932297 TEMP.bin");
    ASSERT_TRUE(killed.Started() && running.Started());
    AsideFile own;
    ASSERT_TRUE(own.Open(dir / "43932298 FREQ LOG.csv"));
    const std::vector<std::string> all = Temporaries(dir.Path());
    ASSERT_EQ(all.size(), 3u);
    killed.Kill();

    ASSERT_TRUE(ReplaceFileContents(dir / "site_ARCHIVE.txt", "[TEMP]\n"));
    std::vector<std::string> left = Temporaries(dir.Path());
    EXPECT_EQ(left.size(), 2u);
    for (const std::string& name : left)
        EXPECT_EQ(name.find(".43932296 TEMP.csv"), std::string::npos) << "the killed writer's file stays: " << name;

    // Once the other program is gone too, its file goes at the next write.
    running.Kill();
    ASSERT_TRUE(ReplaceFileContents(dir / "site_ARCHIVE.txt", "[TEMP]\nLast=4\n"));
    left = Temporaries(dir.Path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".43932298 FREQ LOG.csv.tmp-", 0), 0u) << "this program's own write stays";
}


// A pid that no process has: a child's that has ended and been reaped.
pid_t EndedPid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Which temporary files a write into the folder removes, by what their
// names say of their writers, and which kinds of entry it never touches.
TEST(AsideFile, OnlyTheTemporaryFilesOfWritersKnownToBeGoneAreRemoved)
{
    TempFolder dir;
    TempFolder elsewhere;
    AsideWriter running(dir / "running.csv");
    ASSERT_TRUE(running.Started());
    std::optional<TemporaryWriter> other;
    for (const std::string& name : Temporaries(dir.Path()))
        other = TemporaryWriterOf(name);
    ASSERT_TRUE(other) << "the running writer's file does not name it";
    const TemporaryWriter self = ThisWriter();
    const pid_t ended = EndedPid();
    const auto with = [](TemporaryWriter w, const std::function<void(TemporaryWriter&)>& change) {
        change(w);
        return w;
    };

    struct Case {
        const char* what;
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"a writer that has ended", TemporaryName("1 TEMP.csv", with(self, [&](auto& w) { w.pid = ended; }), 7), true},
        {"an ended writer whose start was not known",
         TemporaryName("2 TEMP.csv", with(self, [&](auto& w) { w.pid = ended, w.start = 0; }), 7), true},
        {"a pid another process took over",
         TemporaryName("3 TEMP.csv", with(*other, [](auto& w) { ++w.start; }), 7), true},
        {"an earlier process with this one's pid",
         TemporaryName("4 TEMP.csv", with(self, [](auto& w) { ++w.start; }), 7), true},
        {"a program still writing", TemporaryName("5 TEMP.csv", *other, 8), false},
        {"this program", TemporaryName("6 TEMP.csv", self, 7), false},
        {"a live pid whose start is not known",
         TemporaryName("7 TEMP.csv", with(*other, [](auto& w) { w.start = 0; }), 7), false},
        {"another machine's writer",
         TemporaryName("8 TEMP.csv", with(self, [&](auto& w) { w.pid = ended, w.host ^= 1; }), 7), false},
        {"not a temporary file's name", "9 TEMP.csv", false},
        {"no file name before the mark", TemporaryName("", with(self, [&](auto& w) { w.pid = ended; }), 7), false},
        {"an earlier build's form, another file", ".10 TEMP.csv.tmp-123", false},
    };
    for (const Case& c : cases)
        WriteWholeFile(dir / c.name, c.what);
    // Parts that are not numbers as written: kept.
    const std::string dead = TemporaryName("11 TEMP.csv", with(self, [&](auto& w) { w.pid = ended; }), 7);
    std::vector<std::string> malformed;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"-" + std::to_string(ended) + "-", "-0" + std::to_string(ended) + "-"}, {"-7", "-x7"}, {"-7", ""}})
        malformed.push_back(std::string(dead).replace(dead.rfind(from), from.size(), to));
    std::string upper = dead;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
    if (upper != dead)
        malformed.push_back(upper);
    for (const std::string& name : malformed)
        WriteWholeFile(dir / name, "malformed");
    // Entries named as an ended writer's file that are no plain files.
    WriteWholeFile(elsewhere / "outside.csv", "outside");
    const std::string link = TemporaryName("12 TEMP.csv", with(self, [&](auto& w) { w.pid = ended; }), 7);
    fs::create_symlink(elsewhere / "outside.csv", dir / link);
    const std::string folder = TemporaryName("13 TEMP.csv", with(self, [&](auto& w) { w.pid = ended; }), 7);
    fs::create_directory(dir / folder);
    WriteWholeFile(dir / folder / "inside", "inside");

    ASSERT_TRUE(ReplaceFileContents(dir / "site_ARCHIVE.txt", "[TEMP]\n"));
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed) << c.what;
    for (const std::string& name : malformed)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << "a link is left alone";
    EXPECT_EQ(ReadWholeFile(elsewhere / "outside.csv"), "outside");
    EXPECT_EQ(ReadWholeFile(dir / folder / "inside"), "inside") << "a folder is left alone";
}


// A file whose name must be new (a log's files of a numbered pass) never
// takes the place of another: refused when the name is taken at the start,
// and at the commit when a file took it meanwhile.
TEST(AsideFile, ANewFileNeverReplacesOneThatHasItsName)
{
    TempFolder dir;
    WriteWholeFile(dir / "taken.bin", "earlier");
    fs::create_symlink(dir / "nowhere", dir / "link.bin");
    for (const char* name : {"taken.bin", "link.bin"}) {
        AsideFile f;
        std::string reason;
        EXPECT_FALSE(f.Open(dir / name, &reason, Existing::Refuse)) << name;
        EXPECT_EQ(reason, "File exists");
    }

    AsideFile f;
    ASSERT_TRUE(f.Open(dir / "new.bin", nullptr, Existing::Refuse));
    ASSERT_TRUE(WriteText(f, "records"));
    WriteWholeFile(dir / "new.bin", "came meanwhile");
    std::string reason;
    EXPECT_FALSE(f.Commit(&reason));
    EXPECT_EQ(reason, "File exists");
    EXPECT_EQ(ReadWholeFile(dir / "new.bin"), "came meanwhile");

    ASSERT_TRUE(f.Open(dir / "other.bin", nullptr, Existing::Refuse));
    ASSERT_TRUE(WriteText(f, "records"));
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(ReadWholeFile(dir / "other.bin"), "records");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"link.bin", "new.bin", "other.bin", "taken.bin"}));
}

} // namespace
} // namespace k32::test
