/*
 * Tests for choosing the program folder, creating and removing the per-run work folder, and
 * finding the home folder. ScopedEnv sets environment variables for the span of one scope, so each
 * test sees exactly the variables it sets. Checks that depend on being unable to write to the
 * install folder run inside test::RunUnprivileged and report back through small integer result
 * codes.
 */
#include "PlatformTestSupport.h"
#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace k32 {
namespace {

using test::ScratchFolder;

// Sets or clears an environment variable for one test and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // getenv gives null for an unset variable; old_ then stays empty, so the destructor unsets
        // the variable rather than setting it to an empty string.
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }

private:
    // An empty optional unsets the variable, but an engaged empty string is still set
    // (overwriting), which the EmptyKastrel32Home test depends on.
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

mode_t ModeOf(const std::filesystem::path& p)
{
    struct stat st {};
    // Masking with 07777 keeps only the permission bits and drops the file-type bits, so a
    // directory created as 0700 compares equal to 0700. A failed stat yields 0, which never
    // matches.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ExecutableFolder, IsTheFolderOfThisTestProgram)
{
    const std::filesystem::path folder = ExecutableFolder();
    EXPECT_TRUE(folder.is_absolute());
    // The returned folder must contain the test binary itself, under the name k32_platform_tests.
    EXPECT_TRUE(std::filesystem::exists(folder / "k32_platform_tests"));
}

TEST(ResolveProgramFolder, Kastrel32HomeWins_AndIsCreated)
{
    ScratchFolder scratch;
    const std::filesystem::path home = scratch / "portable" / "home";
    ScopedEnv env("KASTREL32_HOME", home.string());
    // The variable overrides the executable folder passed in, and both missing levels, portable
    // and home, must be created.
    EXPECT_EQ(ResolveProgramFolder(scratch.Path()), home);
    EXPECT_TRUE(std::filesystem::is_directory(home));
}

TEST(ResolveProgramFolder, EmptyKastrel32Home_CountsAsUnset)
{
    ScratchFolder scratch;
    // Set to an empty string rather than unset, so this checks that emptiness alone falls back to
    // the executable folder.
    ScopedEnv env("KASTREL32_HOME", std::string());
    EXPECT_EQ(ResolveProgramFolder(scratch.Path()), scratch.Path());
}

TEST(ResolveProgramFolder, WritableExecutableFolder_IsAPortableCopy)
{
    ScratchFolder scratch;
    ScopedEnv env("KASTREL32_HOME", std::nullopt);
    EXPECT_EQ(ResolveProgramFolder(scratch.Path()), scratch.Path());
}

// An installed copy the user cannot write to: the settings go to the user's
// configuration folder, created for this user only. Checked as an
// unprivileged user (root may write everywhere).
TEST(ResolveProgramFolder, UnwritableExecutableFolder_FallsBackToTheUsersConfigFolder)
{
    ScratchFolder scratch;
    // 0755 lets the unprivileged user pass through scratch; install is then made read-only (0555)
    // so nobody but root can write to it.
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
    const std::filesystem::path install = scratch / "install";
    std::filesystem::create_directory(install);
    ASSERT_EQ(::chmod(install.c_str(), 0555), 0);
    const std::filesystem::path userHome = scratch / "user";
    std::filesystem::create_directory(userHome);
    // The user's home must belong to the unprivileged user so the config folder can be created
    // inside it.
    ASSERT_TRUE(test::HandToUnprivileged(userHome));

    ScopedEnv noHome("KASTREL32_HOME", std::nullopt);
    ScopedEnv home("HOME", userHome.string());
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME", (userHome / "xdg").string(), userHome / "xdg" / "kastrel32"},
        {"no XDG_CONFIG_HOME", std::nullopt, userHome / ".config" / "kastrel32"},
        {"relative XDG_CONFIG_HOME is ignored", std::string("relative/xdg"), userHome / ".config" / "kastrel32"},
    };
    for (const Case& c : cases) {
        // Scoped inside the loop so each case starts from its own XDG_CONFIG_HOME value and
        // restores it afterwards.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        const int result = test::RunUnprivileged([&] {
            if (ResolveProgramFolder(install) != c.expected)
                return 1;
            // 1 means the wrong folder and 2 the wrong mode; the message on failure decodes these
            // two values.
            return ModeOf(c.expected) == 0700 ? 0 : 2;
        });
        // Fails the whole test instead of reporting a misleading folder mismatch when privileges
        // cannot be dropped.
        ASSERT_NE(result, test::kCannotDrop) << "cannot run the check as an unprivileged user";
        EXPECT_EQ(result, 0) << c.name << (result == 1 ? ": wrong folder" : ": not created with mode 0700");
    }
}

// The per-run working folder: private, and removed with everything in it,
// but a link inside that points outside is removed without touching what it
// points to.
TEST(WorkFolder, PrivateAndRemovedWithoutFollowingLinks)
{
    ScratchFolder scratch;
    const std::filesystem::path outside = scratch / "outside";
    std::filesystem::create_directory(outside);
    test::WriteWholeFile(outside / "keep.txt", "keep");

    std::filesystem::path path;
    {
        WorkFolder work(scratch.Path());
        path = work.Path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(path.parent_path(), scratch.Path());
        // rfind with position 0 only matches at the start, so this checks the "work-" prefix.
        EXPECT_EQ(path.filename().string().rfind("work-", 0), 0u) << path;
        EXPECT_EQ(ModeOf(path), 0700u);
        std::filesystem::create_directories(path / "wxzq" / "deep");
        test::WriteWholeFile(path / "wxzq" / "deep" / "file.bin", "x");
        // Links that point out of the work folder: removing it must delete the links themselves
        // and leave keep.txt intact.
        std::filesystem::create_directory_symlink(outside, path / "wxzq" / "to-outside");
        std::filesystem::create_symlink(outside / "keep.txt", path / "file-link");

        WorkFolder other(scratch.Path());
        EXPECT_NE(other.Path(), path) << "two runs must never share a folder";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(test::ReadWholeFile(outside / "keep.txt"), "keep");
    size_t left = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(scratch.Path()))
        ++left;
    // Both work folders are gone after the scope, so "outside" is the only entry left.
    EXPECT_EQ(left, 1u) << "only the outside folder should be left";
}

TEST(WorkFolder, MovedFolderIsRemovedOnceByItsNewOwner)
{
    ScratchFolder scratch;
    WorkFolder a(scratch.Path());
    const std::filesystem::path path = a.Path();
    {
        WorkFolder b(std::move(a));
        EXPECT_EQ(b.Path(), path);
        // The moved-from object keeps an empty path, so only b removes the folder when it leaves
        // scope.
        EXPECT_TRUE(a.Path().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    a.Remove();  // nothing left to remove: harmless
}

TEST(WorkFolder, MissingParent_GivesAnEmptyPath)
{
    ScratchFolder scratch;
    // Its parent does not exist, so no folder can be created and Path() is empty.
    WorkFolder work(scratch / "missing");
    EXPECT_TRUE(work.Path().empty());
}

TEST(HomeFolder, HomeVariableFirst_ElseThePasswordDatabase)
{
    {
        ScopedEnv home("HOME", std::string("/some/home"));
        EXPECT_EQ(HomeFolder(), "/some/home");
    }
    ScopedEnv home("HOME", std::nullopt);
    // With HOME unset, the lookup must still produce a non-empty absolute path.
    const std::filesystem::path fromDatabase = HomeFolder();
    EXPECT_FALSE(fromDatabase.empty());
    EXPECT_TRUE(fromDatabase.is_absolute());
}

} // namespace
} // namespace k32
