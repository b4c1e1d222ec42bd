/*
 * Tests IniFile against real files in a scratch folder. Reads go to the file on every call, match
 * section and key names without regard to case, let the first section and first key of a name win,
 * strip one pair of matching quotes and parse decimal, 0x and $ integers, falling back to the
 * default on anything else. Writes rewrite only the line they touch, keep the file's line end,
 * refuse names and values that would break its structure, and replace the file by a rename. Checks
 * that depend on file modes run their IniFile calls through RunUnprivileged, and Snapshot compares
 * folders before and after.
 */
#include "PlatformTestSupport.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace k32 {
namespace {

using test::ReadWholeFile;
using test::ScratchFolder;
using test::WriteWholeFile;

// Joins lines with the given line end (after every line).
std::string Lines(std::initializer_list<const char*> lines, const std::string& end = "\n")
{
    // Every line gets the end appended, the last one too: Lines({"a", "b"}, "\r\n") gives
    // "a\r\nb\r\n".
    std::string text;
    for (const char* l : lines)
        text += std::string(l) + end;
    return text;
}

// Each line of the sample exercises one reading rule: trailing blanks, matched and mismatched
// quotes, hex in two spellings, a negative, an overflow, a key twice in different case, a second
// [general] section, a comment and a line without '='. The line end is a parameter so that the
// same content is read as LF and as CRLF.
std::string ReadSample(const std::string& end)
{
    return Lines({"; settings written by hand",
                  "top=outside any section",
                  "[General]",
                  "Name = Kastrel  ",
                  "Quoted=\"  padded  \"",
                  "Single='x'",
                  "Mismatched=\"abc'",
                  "Empty=",
                  "  Blanks  =   spaced value   ",
                  "Inner=\"a\"b\"",
                  "COMM=3",
                  "Hex1=0x1A",
                  "Hex2=$1a",
                  "Neg=-12",
                  "Garbage=12abc",
                  "Big=99999999999999999999999",
                  "JustPrefix=0x",
                  "QuotedNumber=\"7\"",
                  "Dup=first",
                  "dup=second",
                  "no equals sign here",
                  "; Commented=1",
                  "[general]",
                  "Name=second section",
                  "Only=in the second",
                  "[  Spaced Section  ]",
                  "Key=v"},
                 end);
}

// The same reads over an LF and a CRLF file.
class IniReadTest : public ::testing::TestWithParam<const char*> {
protected:
    // The file is written after ini was constructed; this works only because IniFile reads the
    // file on each call rather than at construction.
    void SetUp() override
    {
        WriteWholeFile(scratch / "Kastrel32.cfg", ReadSample(GetParam()));
    }
    // scratch is declared before ini so that the folder's path exists when ini's initializer uses
    // it; swapping the two members would build ini from an unconstructed folder.
    ScratchFolder scratch;
    IniFile ini{scratch / "Kastrel32.cfg"};
};

TEST_P(IniReadTest, Strings)
{
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // "(default)" as the fallback tells an absent key apart from a present but empty one, which
    // returns "".
    const Case cases[] = {
        {"General", "Name", "Kastrel"},
        {"GENERAL", "nAmE", "Kastrel"},             // names without regard to case; first section wins
        {"General", "Quoted", "  padded  "},        // quotes removed, blanks inside kept
        {"General", "Single", "x"},
        {"General", "Mismatched", "\"abc'"},        // quotes that do not match stay
        {"General", "Inner", "a\"b"},               // one pair only
        {"General", "Empty", ""},                   // present but empty: not the default
        {"General", "Blanks", "spaced value"},
        {"General", "Dup", "first"},                // first key wins
        {"General", "Only", "(default)"},           // a later section of the same name is hidden
        {"General", "Missing", "(default)"},
        {"General", "top", "(default)"},            // lines before any section belong to none
        {"General", "no equals sign here", "(default)"},
        {"General", "; Commented", "(default)"},
        {"Missing", "Name", "(default)"},
        {"Spaced Section", "key", "v"},
        {"General", "QuotedNumber", "7"},
    };
    // The streamed section/key names the failing row, since all rows share one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.expected) << c.section << "/" << c.key;
}

TEST_P(IniReadTest, Integers)
{
    struct Case {
        const char* key;
        long expected;
    };
    // The whole value must parse: "12abc" gives the default and not 12, "0x" alone gives the
    // default, and a value beyond long's range gives the default rather than a wrapped number.
    // Hex1 "0x1A" and Hex2 "$1a" both give 26; the quoted "7" is unquoted before parsing.
    const Case cases[] = {
        {"COMM", 3},    {"Hex1", 26},        {"Hex2", 26},       {"Neg", -12},
        {"Garbage", -1}, {"Big", -1},        {"JustPrefix", -1}, {"Empty", -1},
        {"Name", -1},   {"Missing", -1},     {"QuotedNumber", 7},
    };
    // The section is asked for as "general" while the file spells it "General", so every row also
    // checks case-insensitive section lookup.
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadInteger("general", c.key, -1), c.expected) << c.key;
}

TEST_P(IniReadTest, SectionsAndKeys)
{
    EXPECT_TRUE(ini.SectionExists("general"));
    EXPECT_TRUE(ini.SectionExists("SPACED SECTION"));
    EXPECT_FALSE(ini.SectionExists("Missing"));
    EXPECT_TRUE(ini.ValueExists("General", "empty"));
    EXPECT_FALSE(ini.ValueExists("General", "Missing"));
    EXPECT_FALSE(ini.ValueExists("Missing", "Name"));
    // Keys come in file order and in their first spelling: "dup" is left out because "Dup" came
    // first, keys of the later [general] are absent, and comments and lines without '=' are not
    // keys.
    const std::vector<std::string> keys = {"Name", "Quoted", "Single", "Mismatched", "Empty", "Blanks",
                                           "Inner", "COMM", "Hex1", "Hex2", "Neg", "Garbage",
                                           "Big", "JustPrefix", "QuotedNumber", "Dup"};
    EXPECT_EQ(ini.ReadSection("GENERAL"), keys);
    EXPECT_TRUE(ini.ReadSection("Missing").empty());
    // "General" appears once although two sections carry the name, and the spaced section's name
    // is trimmed.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"General", "Spaced Section"}));
}

// The name generator turns the two line ends into the readable suffixes LF and CRLF.
INSTANTIATE_TEST_SUITE_P(LineEnds, IniReadTest, ::testing::Values("\n", "\r\n"),
                         [](const auto& info) { return std::string(info.param) == "\n" ? "LF" : "CRLF"; });

// A file that does not exist is no error: every read returns its default and the listings are
// empty.
TEST(IniFile, MissingFile_ReadsDefaults)
{
    ScratchFolder scratch;
    IniFile ini(scratch / "none.cfg");
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    EXPECT_EQ(ini.ReadInteger("S", "k", 5), 5);
    EXPECT_FALSE(ini.SectionExists("S"));
    EXPECT_TRUE(ini.ReadSection("S").empty());
    EXPECT_TRUE(ini.ReadSections().empty());
}

TEST(IniFile, EveryReadGoesToTheFile)
{
    ScratchFolder scratch;
    IniFile ini(scratch / "a.cfg");
    WriteWholeFile(ini.Path(), "[S]\nk=1\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    // Changing the file between two reads changes the result, so no content is cached in the
    // object.
    WriteWholeFile(ini.Path(), "[S]\nk=2\n");  // another program changed it
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 2);
}

// A file with everything a program that does not know it must keep.
const std::string kKeepSample = Lines({"; Kastrel32 settings",
                                       "",
                                       "[DRIVE]",
                                       "Default = C",
                                       "Application=D",
                                       "",
                                       "[VeskoTapi]",
                                       "; lines of the telephony library",
                                       "Line0=\"Modem 1\" ; not a comment",
                                       "weird line without equals",
                                       "",
                                       "",
                                       "[COMMUNICATION]",
                                       "COMM=1",
                                       "ADDR=0"});

// expected is the whole file after the write, in LF; the test converts it to CRLF for the second
// run.
struct WriteCase {
    const char* name;
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
};

TEST(IniFile, Write_ChangesOnlyWhatItMust)
{
    // The rows show where writes land: an existing key is rewritten in place with its original
    // spelling and " = " spacing; a new key goes after the section's last non-blank line, before
    // its blank lines; a new section is appended after one blank line; an empty value is written
    // as "ADDR=".
    const WriteCase cases[] = {
        {"existing key in place, its spelling and blanks kept", "drive", "DEFAULT", "/home/u",
         Lines({"; Kastrel32 settings", "", "[DRIVE]", "Default = /home/u", "Application=D", "", "[VeskoTapi]",
                "; lines of the telephony library", "Line0=\"Modem 1\" ; not a comment",
                "weird line without equals", "", "", "[COMMUNICATION]", "COMM=1", "ADDR=0"})},
        {"new key at the end of its section, before the blank lines", "VESKOTAPI", "Line1", "Modem 2",
         Lines({"; Kastrel32 settings", "", "[DRIVE]", "Default = C", "Application=D", "", "[VeskoTapi]",
                "; lines of the telephony library", "Line0=\"Modem 1\" ; not a comment",
                "weird line without equals", "Line1=Modem 2", "", "", "[COMMUNICATION]", "COMM=1", "ADDR=0"})},
        {"new key in the last section", "Communication", "Speed", "28800",
         Lines({"; Kastrel32 settings", "", "[DRIVE]", "Default = C", "Application=D", "", "[VeskoTapi]",
                "; lines of the telephony library", "Line0=\"Modem 1\" ; not a comment",
                "weird line without equals", "", "", "[COMMUNICATION]", "COMM=1", "ADDR=0", "Speed=28800"})},
        {"new section at the end", "DIRECTORY", "Default", "/home/u/work",
         Lines({"; Kastrel32 settings", "", "[DRIVE]", "Default = C", "Application=D", "", "[VeskoTapi]",
                "; lines of the telephony library", "Line0=\"Modem 1\" ; not a comment",
                "weird line without equals", "", "", "[COMMUNICATION]", "COMM=1", "ADDR=0", "",
                "[DIRECTORY]", "Default=/home/u/work"})},
        {"empty value", "COMMUNICATION", "ADDR", "",
         Lines({"; Kastrel32 settings", "", "[DRIVE]", "Default = C", "Application=D", "", "[VeskoTapi]",
                "; lines of the telephony library", "Line0=\"Modem 1\" ; not a comment",
                "weird line without equals", "", "", "[COMMUNICATION]", "COMM=1", "ADDR="})},
    };
    for (const WriteCase& c : cases) {
        // Each case runs twice, so the same edit must keep LF files LF and CRLF files CRLF.
        for (const std::string end : {"\n", "\r\n"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? " (LF)" : " (CRLF)"));
            ScratchFolder scratch;
            IniFile ini(scratch / "Kastrel32.cfg");
            std::string sample = kKeepSample;
            std::string expected = c.expected;
            if (end == "\r\n") {
                // Inserts '\r' before each '\n'; the next search starts at at + 2 to step over the
                // "\r\n" just made. Traced on "a\nb\n": '\n' at 1 becomes "a\r\nb\n", the search
                // resumes at 3 and finds 4, giving "a\r\nb\r\n".
                for (std::string* s : {&sample, &expected})
                    for (size_t at = s->find('\n'); at != std::string::npos; at = s->find('\n', at + 2))
                        s->insert(at, "\r");
            }
            WriteWholeFile(ini.Path(), sample);
            ASSERT_TRUE(ini.WriteString(c.section, c.key, c.value));
            EXPECT_EQ(ReadWholeFile(ini.Path()), expected);
            // Reading back with the case's own spelling of section and key checks that the edit
            // landed where lookups find it.
            EXPECT_EQ(ini.ReadString(c.section, c.key, "(default)"), c.value);
        }
    }
}

TEST(IniFile, Write_LastLineWithoutLineEnd_GetsOneBeforeTheNewKey)
{
    ScratchFolder scratch;
    IniFile ini(scratch / "a.cfg");
    // The line end is taken from the existing "\r\n"; the last line without one is ended before
    // the new key is appended.
    WriteWholeFile(ini.Path(), "[S]\r\na=1");
    ASSERT_TRUE(ini.WriteString("S", "b", "2"));
    EXPECT_EQ(ReadWholeFile(ini.Path()), "[S]\r\na=1\r\nb=2\r\n");
}

TEST(IniFile, FirstWrite_CreatesTheFileWithLf_ButNeverItsFolder)
{
    ScratchFolder scratch;
    IniFile ini(scratch / "Kastrel32.cfg");
    // A missing file is created with LF, and the second write joins the section the first one made
    // instead of adding another.
    ASSERT_TRUE(ini.WriteInteger("COMMUNICATION", "COMM", 2));
    ASSERT_TRUE(ini.WriteInteger("COMMUNICATION", "ADDR", -3));
    EXPECT_EQ(ReadWholeFile(ini.Path()), "[COMMUNICATION]\nCOMM=2\nADDR=-3\n");
    EXPECT_EQ(ini.ReadInteger("communication", "addr", 0), -3);

    // Only the file is created, never its folder: the write fails and the folder stays absent.
    IniFile nowhere(scratch / "missing-folder" / "Kastrel32.cfg");
    EXPECT_FALSE(nowhere.WriteString("S", "k", "v"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing-folder"));
}

TEST(IniFile, Write_RefusesWhatWouldCorruptTheFile)
{
    const char* original = "[S]\nk=v\n";
    struct Case {
        std::string section, key, value;
    };
    // Refused: brackets, line breaks or emptiness in a section name; '=', brackets, CR, emptiness,
    // blanks only or a leading ';' in a key name; line breaks, CR or NUL in a value. The length
    // argument keeps the NUL byte, which a plain const char* would cut off.
    const Case cases[] = {
        {"a[b", "k", "v"},    {"a]b", "k", "v"},     {"a\nb", "k", "v"},
        {"", "k", "v"},      {"S", "k=x", "v"},    {"S", "[k", "v"},      {"S", "k]", "v"},
        {"S", "k\r", "v"},   {"S", "", "v"},       {"S", "  ", "v"},      {"S", ";k", "v"},
        {"S", "k", "v\nx=y"}, {"S", "k", "v\r"},   {"S", "k", std::string("v\0w", 3)},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        IniFile ini(scratch / "a.cfg");
        WriteWholeFile(ini.Path(), original);
        EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.section << "/" << c.key << "/" << c.value;
        // A refused write leaves the file byte for byte as it was.
        EXPECT_EQ(ReadWholeFile(ini.Path()), original);
    }
}

// Several keys in one write: all of them, or, when one cannot be written,
// none, with the reason.
TEST(IniFile, WriteStrings_AllOrNone)
{
    ScratchFolder scratch;
    IniFile ini(scratch / "a.cfg");
    WriteWholeFile(ini.Path(), "[S]\nk=v\n");
    std::string reason;
    // The first entry alone is valid, yet the bad key in the second makes the whole call fail
    // without touching the file and fills in the reason.
    EXPECT_FALSE(ini.WriteStrings({{"S", "k", "w"}, {"T", "bad\nkey", "x"}}, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(ReadWholeFile(ini.Path()), "[S]\nk=v\n");
    ASSERT_TRUE(ini.WriteStrings({{"S", "k", "w"}, {"T", "a", "1"}, {"S", "m", "2"}}));
    // k is changed in place and m joins S at its end although it is listed after T; T is appended
    // as a new section after a blank line.
    EXPECT_EQ(ReadWholeFile(ini.Path()), "[S]\nk=w\nm=2\n\n[T]\na=1\n");
}

// A section name may hold "=" between its brackets (a log of the log archive
// may be named so); a key name may not.
TEST(IniFile, SectionNamesMayHoldAnEqualsSign)
{
    ScratchFolder scratch;
    IniFile ini(scratch / "a.cfg");
    WriteWholeFile(ini.Path(), "[S]\r\nk=v\r\n");
    // "=" is allowed inside the brackets; the new section takes the CRLF of the existing file.
    ASSERT_TRUE(ini.WriteString("A=B", "Last", "7"));
    ASSERT_TRUE(ini.WriteString("S", "k", "w"));
    EXPECT_EQ(ReadWholeFile(ini.Path()), "[S]\r\nk=w\r\n\r\n[A=B]\r\nLast=7\r\n");
    // Lookup trims the blanks around a section name and ignores case, so " a=b " finds [A=B].
    EXPECT_EQ(ini.ReadString(" a=b ", "LAST", ""), "7");
    // [A=B] is read as a section header and not as a key, since S lists only k.
    EXPECT_EQ(ini.ReadSection("S"), std::vector<std::string>{"k"});
}

// The file is replaced by a rename: a hard link to the old file keeps the
// old content, the permissions stay, no temporary file is left over.
TEST(IniFile, Write_ReplacesTheFileAtomicallyAndKeepsItsPermissions)
{
    ScratchFolder scratch;
    IniFile ini(scratch / "Kastrel32.cfg");
    WriteWholeFile(ini.Path(), "[S]\nk=old\n");
    ASSERT_EQ(::chmod(ini.Path().c_str(), 0640), 0);
    // The hard link keeps the old inode reachable, so the test can tell whether the file was
    // rewritten in place or replaced.
    std::filesystem::create_hard_link(ini.Path(), scratch / "snapshot");
    struct stat before {};
    ASSERT_EQ(::stat(ini.Path().c_str(), &before), 0);

    ASSERT_TRUE(ini.WriteString("S", "k", "new"));

    struct stat after {};
    ASSERT_EQ(::stat(ini.Path().c_str(), &after), 0);
    // A new inode shows a rename; the mode check shows the replacement got the old 0640 and not
    // the process's default mode.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadWholeFile(scratch / "snapshot"), "[S]\nk=old\n");
    EXPECT_EQ(ReadWholeFile(ini.Path()), "[S]\nk=new\n");
    size_t entries = 0;
    // Only the settings file and the hard link may remain in the folder.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(scratch.Path()))
        ++entries;
    EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

// A settings file kept elsewhere through a link: the write goes to the
// link's target and the link stays.
TEST(IniFile, Write_ThroughALink_UpdatesTheTarget)
{
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "shared");
    WriteWholeFile(scratch / "shared/real.cfg", "[S]\nk=1\n");
    // The settings path is a link to a file in another folder.
    std::filesystem::create_symlink(scratch / "shared/real.cfg", scratch / "Kastrel32.cfg");
    IniFile ini(scratch / "Kastrel32.cfg");
    ASSERT_TRUE(ini.WriteString("S", "k", "2"));
    // The link survives, so the rename went to the target's folder and not over the link itself.
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "Kastrel32.cfg"));
    EXPECT_EQ(ReadWholeFile(scratch / "shared/real.cfg"), "[S]\nk=2\n");
}

// A file that cannot be read must not be replaced by one holding only the
// new key. Run unprivileged: root reads any file.
TEST(IniFile, Write_UnreadableFile_FailsAndLosesNothing)
{
    ScratchFolder scratch;
    // The unprivileged user needs to pass through the scratch folder to reach home.
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
    const std::filesystem::path folder = scratch / "home";
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / "Kastrel32.cfg";
    WriteWholeFile(file, "[S]\nk=1\n[Other]\nx=y\n");
    ASSERT_TRUE(test::HandToUnprivileged(folder) && test::HandToUnprivileged(file));
    // Mode 0200 leaves the file writable but not readable, so a write that ignored the failed read
    // would replace both sections with a file holding only k=2.
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);

    const int result = test::RunUnprivileged([&] {
        IniFile ini(file);
        return ini.WriteString("S", "k", "2") ? 1 : 0;
    });
    ASSERT_NE(result, test::kCannotDrop) << "cannot run the check as an unprivileged user";
    // 0 from the lambda means WriteString returned false.
    EXPECT_EQ(result, 0) << "the write claimed success";
    // Read permission is given back so the comparison can read the file.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFile(file), "[S]\nk=1\n[Other]\nx=y\n");
}

// What a folder holds, entry by entry: type, target of a link, mode,
// inode and content; to see that nothing in it changed.
std::string Snapshot(const std::filesystem::path& folder)
{
    std::string text;
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        entries.push_back(e.path());
    // Sorting removes the directory's own listing order from the comparison.
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
        // lstat describes a link itself instead of following it, so a link replaced by a regular
        // file shows up.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        // Mode and inode catch a file that was replaced or rechmodded even when its content stayed
        // the same.
        text += path.filename().string() + " mode " + std::to_string(st.st_mode) + " inode " +
                std::to_string(st.st_ino);
        if (S_ISLNK(st.st_mode))
            text += " -> " + std::filesystem::read_symlink(path).string();
        else if (S_ISREG(st.st_mode))
            text += " [" + ReadWholeFile(path) + "]";
        text += "\n";
    }
    return text;
}

// A settings file that cannot be written is found before any write (with a
// reason that says why), and every write leaves it, its link and its folder
// as they are. Run unprivileged: root may write where modes forbid it.
TEST(IniFile, UnwritableFile_IsFoundAndLeftAsItIs)
{
    struct Case {
        const char* name;
        // make builds one unwritable situation inside home and other; reason is a fragment
        // WriteProblem's text must hold, along with the file's path.
        std::function<void(const std::filesystem::path& home, const std::filesystem::path& other)> make;
        const char* reason;
    };
    const std::string content = "[S]\nk=1\n[MODEM]\nLineName=x\n";
    const Case cases[] = {
        {"read-only file",
         [&](const auto& home, const auto&) {
             WriteWholeFile(home / "Kastrel32.cfg", content);
             test::HandToUnprivileged(home / "Kastrel32.cfg");
             ::chmod((home / "Kastrel32.cfg").c_str(), 0444);
         },
         "read-only"},
        {"another user's file",
         [&](const auto& home, const auto&) {
             WriteWholeFile(home / "Kastrel32.cfg", content);
             ::chmod((home / "Kastrel32.cfg").c_str(), 0644);
         },
         "may not write"},
        {"folder where it cannot be replaced",
         [&](const auto& home, const auto&) {
             WriteWholeFile(home / "Kastrel32.cfg", content);
             test::HandToUnprivileged(home / "Kastrel32.cfg");
             ::chmod((home / "Kastrel32.cfg").c_str(), 0666);
             ::chmod(home.c_str(), 0555);
         },
         "folder"},
        {"no file, in a folder where it cannot be made", [&](const auto& home, const auto&) { ::chmod(home.c_str(), 0555); },
         "folder"},
        {"dangling link",
         [&](const auto& home, const auto& other) {
             std::filesystem::create_symlink(other / "moved.cfg", home / "Kastrel32.cfg");
         },
         "does not exist"},
        {"link to a read-only file",
         [&](const auto& home, const auto& other) {
             WriteWholeFile(other / "real.cfg", content);
             test::HandToUnprivileged(other / "real.cfg");
             ::chmod((other / "real.cfg").c_str(), 0444);
             std::filesystem::create_symlink(other / "real.cfg", home / "Kastrel32.cfg");
         },
         "read-only"},
        {"link into a folder where it cannot be replaced",
         [&](const auto& home, const auto& other) {
             WriteWholeFile(other / "real.cfg", content);
             test::HandToUnprivileged(other / "real.cfg");
             std::filesystem::create_symlink(other / "real.cfg", home / "Kastrel32.cfg");
             ::chmod(other.c_str(), 0555);
         },
         "folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
        const std::filesystem::path home = scratch / "home";
        const std::filesystem::path other = scratch / "elsewhere";
        std::filesystem::create_directory(home);
        std::filesystem::create_directory(other);
        ASSERT_TRUE(test::HandToUnprivileged(home) && test::HandToUnprivileged(other));
        c.make(home, other);
        // The state of both folders is taken before the unprivileged run, so any change by any of
        // the four writes shows up.
        const std::string before = Snapshot(home) + Snapshot(other);

        const std::filesystem::path file = home / "Kastrel32.cfg";
        const std::string reason = c.reason;
        const int result = test::RunUnprivileged([&] {
            IniFile ini(file);
            const std::string problem = ini.WriteProblem();
            // 1 means WriteProblem missed the problem or named another; 2 means one of the four
            // writes returned true.
            if (problem.find(reason) == std::string::npos || problem.find(file.string()) == std::string::npos)
                return 1;
            if (ini.WriteString("S", "k", "2") || ini.WriteInteger("COMMUNICATION", "COMM", 3) ||
                ini.DeleteKey("S", "k") || ini.EraseSection("MODEM"))
                return 2;
            return 0;
        });
        ASSERT_NE(result, test::kCannotDrop) << "cannot run the check as an unprivileged user";
        EXPECT_EQ(result, 0) << (result == 1 ? "no problem found, or not this one" : "a write claimed success");
        ::chmod(home.c_str(), 0755);
        ::chmod(other.c_str(), 0755);
        EXPECT_EQ(Snapshot(home) + Snapshot(other), before);
    }
}

// Files that can be written report no problem: a plain file, none yet in a
// folder that allows one, and a link to an existing file (written through).
TEST(IniFile, WritableFile_NoProblem)
{
    ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.Path().c_str(), 0755), 0);
    const std::filesystem::path home = scratch / "home";
    std::filesystem::create_directory(home);
    WriteWholeFile(home / "plain.cfg", "[S]\nk=1\n");
    WriteWholeFile(home / "real.cfg", "[S]\nk=1\n");
    std::filesystem::create_symlink(home / "real.cfg", home / "link.cfg");
    for (const char* name : {"plain.cfg", "real.cfg", "link.cfg"})
        ASSERT_TRUE(test::HandToUnprivileged(home / name));
    ASSERT_TRUE(test::HandToUnprivileged(home));

    const int result = test::RunUnprivileged([&] {
        int failed = 0;
        for (const char* name : {"plain.cfg", "missing.cfg", "link.cfg"}) {
            IniFile ini(home / name);
            // One bit per file, plain.cfg highest: a failure of plain.cfg alone gives 4, of
            // link.cfg alone gives 1. A file fails when WriteProblem reports anything or the write
            // returns false.
            failed = failed * 2 + (ini.WriteProblem().empty() && ini.WriteString("S", "k", "2") ? 0 : 1);
        }
        return failed;
    });
    ASSERT_NE(result, test::kCannotDrop) << "cannot run the check as an unprivileged user";
    EXPECT_EQ(result, 0) << "bits for plain, missing, link: " << result;
    EXPECT_TRUE(std::filesystem::is_symlink(home / "link.cfg"));
    EXPECT_EQ(ReadWholeFile(home / "real.cfg"), "[S]\nk=2\n");
}

TEST(IniFile, EraseSectionAndDeleteKey)
{
    ScratchFolder scratch;
    IniFile ini(scratch / "a.cfg");
    const std::string sample = Lines({"[A]", "k=1", "K=2", "j=3", "", "[B]", "k=1", "", "[a]", "k=4"}, "\r\n");
    WriteWholeFile(ini.Path(), sample);

    // Both "k=1" and "K=2" of [A] go, as names match without regard to case, while "k=4" of the
    // later [a] stays.
    ASSERT_TRUE(ini.DeleteKey("a", "K"));
    EXPECT_EQ(ReadWholeFile(ini.Path()), Lines({"[A]", "j=3", "", "[B]", "k=1", "", "[a]", "k=4"}, "\r\n"));
    // The remaining [a] k=4 does not count, because lookups use only the first section of a name.
    EXPECT_FALSE(ini.ValueExists("A", "k"));

    // Deleting a key that is not there still returns true.
    ASSERT_TRUE(ini.DeleteKey("B", "missing"));
    ASSERT_TRUE(ini.EraseSection("A"));
    // Every section named A in any case goes with its lines, the blank line that ended [A] too;
    // [B] keeps its own trailing blank line.
    EXPECT_EQ(ReadWholeFile(ini.Path()), Lines({"[B]", "k=1", ""}, "\r\n"));
    EXPECT_FALSE(ini.SectionExists("a"));

    IniFile none(scratch / "none.cfg");
    // On a missing file both erasures return true and create nothing.
    EXPECT_TRUE(none.EraseSection("A"));
    EXPECT_TRUE(none.DeleteKey("A", "k"));
    EXPECT_FALSE(std::filesystem::exists(none.Path())) << "erasing created a file";
}

} // namespace
} // namespace k32
