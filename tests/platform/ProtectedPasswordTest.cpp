// The protected remote password and the checks of its key file. Run as an
// unprivileged user (tests/platform/run_key_checks.sh), so that owners and
// modes are real; the key of another user comes from a fixture that the
// script prepares as root.
#include "common/TempFolder.h"
#include "platform/ProtectedPassword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using k32::ProtectedPassword;
namespace fs = std::filesystem;

class ProtectedPasswordTest : public ::testing::Test {
protected:
    // The key folder lies inside this test's own TempFolder, so each test starts with no key and
    // leaves none behind for the next.
    fs::path KeyFolder() const { return folder_ / "share" / "kastrel32"; }
    // A new store is built for each call, so whatever one call passes to the next travels only
    // through the key file on disk.
    ProtectedPassword Store() const { return ProtectedPassword(KeyFolder()); }
    // A failed Protect only marks the test failed and returns an empty string, so the caller goes
    // on and its later checks show the consequences.
    std::string Protected(const std::string& password)
    {
        std::string problem;
        const auto stored = Store().Protect(password, problem);
        EXPECT_TRUE(stored) << problem;
        return stored.value_or("");
    }
    // lstat reports a link's own type and mode rather than its target's; the mask keeps the
    // permission bits together with the setuid, setgid and sticky bits.
    static mode_t Mode(const fs::path& p)
    {
        struct stat st {};
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }

    k32::test::TempFolder folder_;
};

TEST_F(ProtectedPasswordTest, ARoundTripGivesThePasswordBackAndNoValueShowsIt)
{
    std::set<std::string> values;
    // The empty password is included: it must also round-trip and still give a stored value longer
    // than four characters.
    for (const std::string password : {"1234", "a", "\xC3\xA9t\xC3\xA9!", ""}) {
        const std::string stored = Protected(password);
        // Reveal hands back a value of four characters or fewer unchanged (see
        // FourCharactersOrFewerAreAPasswordInClear), so a stored value must be longer or it would
        // come back as itself.
        EXPECT_GT(stored.size(), 4u) << "never taken for a password in clear";
        EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        // A password of four characters is nowhere in the value (one of a
        // single character turns up in most Base64 texts by chance).
        if (password.size() >= 4) {
            EXPECT_EQ(stored.find(password), std::string::npos);
        }
        values.insert(stored);
        std::string problem;
        // A fresh store reveals the value, so decryption works from the key on disk alone.
        EXPECT_EQ(Store().Reveal(stored, problem), password) << problem;
    }
    // A fresh nonce each time: the same password is stored differently.
    EXPECT_NE(Protected("1234"), Protected("1234"));
}

TEST_F(ProtectedPasswordTest, TheKeyIsMadeForThisUserAlone)
{
    // The first Protect is what creates the key folder and the key file.
    Protected("1234");
    const fs::path key = Store().KeyPath();
    EXPECT_EQ(Mode(KeyFolder()), 0700u);
    EXPECT_EQ(Mode(key), 0600u);
    EXPECT_EQ(fs::file_size(key), 32u);
    struct stat st {};
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    // Unlike Mode, stat follows links; the owner must be the effective user, the identity whose
    // ownership the key checks compare against.
    EXPECT_EQ(st.st_uid, geteuid());
    // Nothing was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(KeyFolder()), fs::directory_iterator()), 1);
}

TEST_F(ProtectedPasswordTest, FourCharactersOrFewerAreAPasswordInClear)
{
    for (const std::string clear : {"0", "1234", "", "\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2"}) {
        std::string problem;
        EXPECT_EQ(Store().Reveal(clear, problem), clear);
        EXPECT_TRUE(problem.empty());
    }
    EXPECT_FALSE(ProtectedPassword::IsClearPassword("12345"));
    // Revealing a clear password needs no key, so the folder was never created.
    EXPECT_FALSE(fs::exists(KeyFolder())) << "revealing never makes a key";
}

TEST_F(ProtectedPasswordTest, AValueThatDoesNotDecryptGivesNothing)
{
    const std::string stored = Protected("1234");
    std::string changed = stored;
    // Base64 character 10 covers decoded bits 60 to 65, that is the end of byte 7 and the start of
    // byte 8, so one byte inside the value changes.
    changed[10] = changed[10] == 'A' ? 'B' : 'A';
    std::string otherVersion = stored;
    // Base64 character 1 covers decoded bits 6 to 11: the last two bits of the first byte and the
    // first four of the second.
    otherVersion[1] = otherVersion[1] == 'A' ? 'B' : 'A';  // the version byte's bits
    for (const std::string& bad : {changed, otherVersion, std::string("not base64 at all"), std::string("QUJDREVG"),
                                   stored.substr(0, 20)}) {
        std::string problem;
        // The list holds five cases, from a value that is still well-formed Base64 to one cut off
        // after 20 characters, and each must be refused with a reason.
        EXPECT_FALSE(Store().Reveal(bad, problem)) << bad;
        EXPECT_FALSE(problem.empty());
        // The reason must never echo the password itself.
        EXPECT_EQ(problem.find("1234"), std::string::npos);
    }
}

TEST_F(ProtectedPasswordTest, AValueOfAnotherKeyGivesNothing)
{
    const std::string stored = Protected("1234");
    // With the key gone, the next Protect makes a new key, and the old value can no longer be
    // decrypted.
    fs::remove(Store().KeyPath());
    Protected("5678");  // a new key
    std::string problem;
    EXPECT_FALSE(Store().Reveal(stored, problem));
    EXPECT_NE(problem.find("another key"), std::string::npos) << problem;
}

// A key that is not this user's alone is refused: nothing is protected
// with it and nothing revealed.
struct RefusedKey {
    const char* name;
    // spoil runs after a valid key exists; its first argument is the key folder and its second the
    // key file.
    void (*spoil)(const fs::path& folder, const fs::path& key);
    // reason is a substring that must appear in the problem reported by both Protect and Reveal.
    const char* reason;
};

class RefusedKeyTest : public ProtectedPasswordTest, public ::testing::WithParamInterface<RefusedKey> {};

TEST_P(RefusedKeyTest, IsNeitherUsedNorReplaced)
{
    // The value is stored while the key is still sound, so the later Reveal tests refusal of a
    // value that was once valid.
    const std::string stored = Protected("1234");
    const fs::path key = Store().KeyPath();
    GetParam().spoil(KeyFolder(), key);
    std::string problem;
    // Protect must fail rather than work around the spoiled key, and its problem must say why.
    EXPECT_FALSE(Store().Protect("1234", problem));
    EXPECT_NE(problem.find(GetParam().reason), std::string::npos) << problem;
    EXPECT_FALSE(Store().Reveal(stored, problem));
    EXPECT_NE(problem.find(GetParam().reason), std::string::npos) << problem;
}

// The last lambda names each instance after RefusedKey::name, so names must stay unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedKeyTest,
    ::testing::Values(
        RefusedKey{"ReadableByOthers", [](const fs::path&, const fs::path& key) { fs::permissions(key, fs::perms(0644)); },
                   "others may read"},
        RefusedKey{"ReadableByTheGroup",
                   [](const fs::path&, const fs::path& key) { fs::permissions(key, fs::perms(0640)); }, "others may read"},
        RefusedKey{"FolderWritableByOthers",
                   [](const fs::path& folder, const fs::path&) { fs::permissions(folder, fs::perms(0777)); },
                   "others may write"},
        RefusedKey{"ALinkInItsPlace",
                   [](const fs::path& folder, const fs::path& key) {
                       // The real key is moved aside and a link put in its place, so the bytes are
                       // intact and only the entry's type differs.
                       fs::rename(key, folder / "elsewhere.key");
                       fs::create_symlink(folder / "elsewhere.key", key);
                   },
                   "not a plain file"},
        RefusedKey{"TooShort", [](const fs::path&, const fs::path& key) { fs::resize_file(key, 16); },
                   "not a key of 32 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Prepared as root by run_key_checks.sh: a key folder of ours holding a key
// that root owns, and a key folder that root owns.
TEST(ForeignKey, AKeyOrFolderOfAnotherUserIsRefused)
{
    const char* fixture = std::getenv("K32_FOREIGN_KEY_FIXTURE");
    ASSERT_TRUE(fixture && *fixture) << "run this test through tests/platform/run_key_checks.sh as root: it "
                                        "prepares keys that another user owns (K32_FOREIGN_KEY_FIXTURE)";
    // The test needs a non-root effective user so that files owned by root count as another
    // user's.
    ASSERT_NE(geteuid(), 0u) << "this test must run as an unprivileged user";
    for (const char* folder : {"own-folder", "foreign-folder"}) {
        SCOPED_TRACE(folder);
        // Both fixtures are covered: the one where only the key belongs to root and the one where
        // the whole folder does.
        const ProtectedPassword store(fs::path(fixture) / folder / "kastrel32");
        std::string problem;
        EXPECT_FALSE(store.Protect("1234", problem));
        EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
        // Reveal must report ownership rather than a decoding problem, so the key is checked
        // before this value is used.
        EXPECT_FALSE(store.Reveal("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywt", problem));
        EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
    }
}

TEST(KeyFolder, FollowsXdgDataHome)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The old value is copied at once, because setenv may invalidate the pointer getenv returned.
    const std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(k32::DefaultKeyFolder(), fs::path("/srv/data/kastrel32"));
    // With a relative value the folder must still end in kastrel32 and be absolute.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(k32::DefaultKeyFolder().filename(), "kastrel32");
    EXPECT_TRUE(k32::DefaultKeyFolder().is_absolute());
    // The environment is restored to what it was, including unsetting a variable that was absent.
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace
