// The main window and a Kastrel32.cfg that cannot be written: found when the
// window is created and said once there (standard error and the status bar's
// second panel); at close the file is left exactly as it was. Cases root
// cannot write either, so the test needs no unprivileged user.
#include "app/WindowRig.h"
#include "common/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

struct FileState {
    bool link = false;
    std::string target;  // of a link
    bool exists = false;
    std::string content;
    ino_t inode = 0;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path)
{
    FileState s;
    std::error_code ec;
    s.link = fs::is_symlink(fs::symlink_status(path, ec));
    if (s.link)
        s.target = fs::read_symlink(path, ec).string();
    struct stat st {};
    s.exists = ::stat(path.c_str(), &st) == 0;
    if (s.exists) {
        s.inode = st.st_ino;
        s.content = ReadWholeFile(path);
    }
    return s;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(SettingsFile, UnwritableFile_SaidOnceAtStart_LeftAsItIsAtClose)
{
    const std::string settings = "[COMMUNICATION]\nCOMM=2\nADDR=7\n";
    struct Case {
        const char* name;
        std::function<void(const fs::path& home)> make;
        const char* problem;  // empty: the file can be written
    };
    const Case cases[] = {
        {"writable", [&](const fs::path& home) { WriteWholeFile(home / "Kastrel32.cfg", settings); }, ""},
        {"read-only",
         [&](const fs::path& home) {
             WriteWholeFile(home / "Kastrel32.cfg", settings);
             ::chmod((home / "Kastrel32.cfg").c_str(), 0444);
         },
         "read-only"},
        {"dangling link",
         [&](const fs::path& home) { fs::create_symlink(home / "gone/Kastrel32.cfg", home / "Kastrel32.cfg"); },
         "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileState before;
        fs::path file;
        const auto make = [&](const fs::path& home) {
            c.make(home);
            file = home / "Kastrel32.cfg";
            before = StateOf(file);
        };
        testing::internal::CaptureStderr();
        auto rig = std::make_unique<WindowRig>("classic", true, make);
        const std::string panel = rig->W().StatusPanels[1]->text().toStdString();
        rig->W().Addr->setValue(9);
        rig->W().close();
        const std::string errors = testing::internal::GetCapturedStderr();
        const fs::path home = rig->home.Path();

        if (*c.problem == '\0') {
            EXPECT_EQ(panel, "");
            EXPECT_EQ(Count(errors, "not saved"), 0u) << errors;
            EXPECT_NE(ReadWholeFile(file).find("ADDR=9"), std::string::npos) << "the settings were not saved";
            continue;
        }
        EXPECT_NE(panel.find(c.problem), std::string::npos) << panel;
        EXPECT_NE(panel.find(file.string()), std::string::npos) << panel;
        EXPECT_NE(panel.find("not saved"), std::string::npos) << panel;
        EXPECT_EQ(Count(errors, "not saved"), 1u) << errors;
        EXPECT_EQ(Count(errors, c.problem), 1u) << errors;
        EXPECT_TRUE(StateOf(file) == before) << "the settings file was changed";
        EXPECT_FALSE(fs::exists(home / "gone")) << "the link's target was made";
    }
}

// The disk has filled since the start: the settings written at the close
// are lost, and that is said in one line on standard error with the file and
// the reason; the old file stays whole, and nothing else is left beside it.
TEST(SettingsFile, AFullDiskAtTheClose_SaidOnce_OldFileStays)
{
    const std::string settings = "[COMMUNICATION]\nCOMM=2\nADDR=7\n";
    fs::path file;
    auto rig = std::make_unique<WindowRig>("classic", true, [&](const fs::path& home) {
        file = home / "Kastrel32.cfg";
        WriteWholeFile(file, settings);
    });
    EXPECT_EQ(rig->W().StatusPanels[1]->text().toStdString(), "");
    rig->W().Addr->setValue(9);
    testing::internal::CaptureStderr();
    {
        // Room for the line on standard error (captured in a file), not
        // for the settings.
        FileSizeLimit full(120);
        ASSERT_TRUE(full.Ok()) << "the file size limit could not be set";
        rig->W().close();
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(errors, "\n"), 1u) << errors;
    EXPECT_EQ(Count(errors, "not saved"), 1u) << errors;
    EXPECT_EQ(Count(errors, file.string()), 1u) << errors;
    EXPECT_EQ(Count(errors, "File too large"), 1u) << errors;
    EXPECT_EQ(ReadWholeFile(file), settings);
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

} // namespace
} // namespace k32::test
