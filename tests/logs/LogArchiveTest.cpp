// The archive folder's rules: archive names and their matching, the pass
// number and its collisions, log names as files and sections, and the
// archive file's keys, also in an archive written on Windows.
#include "common/TempFolder.h"
#include "logs/LogArchive.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

using test::ReadWholeFile;
using test::TempFolder;
using test::WriteWholeFile;

// NewArchivePath drops only the last suffix of the chosen file's name, in any case, and keeps
// every point in the folders. "c.d.e" becomes "c.d_ARCHIVE.txt", and a name with no suffix just
// gains "_ARCHIVE.txt".
TEST(LogArchive, TheArchiveForAChosenNameLosesOnlyTheNamesLastSuffix)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/logs/site.txt", "/logs/site_ARCHIVE.txt"},
        {"/logs/site", "/logs/site_ARCHIVE.txt"},
        {"/logs/site.TXT", "/logs/site_ARCHIVE.txt"},
        {"/data/x.txt.d/site.txt", "/data/x.txt.d/site_ARCHIVE.txt"},
        {"/data/txt/txt.txt", "/data/txt/txt_ARCHIVE.txt"},
        {"/a.b/c.d.e", "/a.b/c.d_ARCHIVE.txt"},
    };
    for (const auto& [chosen, archive] : cases)
        EXPECT_EQ(NewArchivePath(chosen).string(), archive) << chosen;
}

// A name counts as an archive when it ends in "_archive.txt" in any mix of case, even with nothing
// before the underscore. The underscore, the ".txt" ending and that ending standing last are all
// required.
TEST(LogArchive, ArchivesAreFoundWithoutRegardToCase)
{
    for (const char* name : {"site_ARCHIVE.txt", "site_archive.TXT", "_Archive.Txt"})
        EXPECT_TRUE(IsArchiveName(name)) << name;
    for (const char* name : {"site_ARCHIVE.txt.bak", "siteARCHIVE.txt", "ARCHIVE.txt", "site_ARCHIVE.csv"})
        EXPECT_FALSE(IsArchiveName(name)) << name;

    // ArchivesIn keeps only regular files with archive names, so PUBVAR.pvt and the directory
    // named like an archive are skipped.
    TempFolder dir;
    WriteWholeFile(dir / "b_archive.TXT", "");
    WriteWholeFile(dir / "a_ARCHIVE.txt", "");
    WriteWholeFile(dir / "PUBVAR.pvt", "");
    std::filesystem::create_directory(dir / "old_ARCHIVE.txt");
    const std::vector<std::filesystem::path> found = ArchivesIn(dir.Path());
    ASSERT_EQ(found.size(), 2u);
    // The result is sorted by name: "a_ARCHIVE.txt" comes before "b_archive.TXT" whatever the
    // order of writing.
    EXPECT_EQ(found[0].filename(), "a_ARCHIVE.txt");
    EXPECT_EQ(found[1].filename(), "b_archive.TXT");
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(ArchivesIn(dir / "missing").empty());
}

TEST(LogArchive, ThePassNumberIsTheDayNumberPlusTheMillisecondsOfTheDay)
{
    EXPECT_EQ(DayNumber(MakeLocalTime(1, 1, 1, 0, 0, 0)), 1u);
    EXPECT_EQ(DayNumber(MakeLocalTime(2005, 12, 16, 12, 0, 0)), 732296u);
    // 43932296 is the day number 732296 plus 43200000, the milliseconds of 12:00:00.
    EXPECT_EQ(DateNumber(MakeLocalTime(2005, 12, 16, 12, 0, 0)), 43932296u);
    // The last millisecond of a day adds 86399999 to that day's number, so a pass number never
    // reaches the next day's base.
    EXPECT_EQ(DateNumber(MakeLocalTime(2024, 2, 29, 23, 59, 59, 999)), 738945u + 86399999u);
    // The stamp is day/month/year with two-digit fields padded by zero, then the time in 24-hour
    // form.
    EXPECT_EQ(ArchiveStampText(MakeLocalTime(2005, 12, 16, 9, 5, 7)), "16/12/2005 09:05:07");
}

TEST(LogArchive, APassNumberThatAFileOfTheFolderHasIsRaisedUntilFree)
{
    TempFolder dir;
    // In an empty folder the proposed number is returned as it is.
    EXPECT_EQ(FreePassNumber(dir.Path(), 43932296), 43932296u);
    WriteWholeFile(dir / "43932296 TEMP.bin", "old");
    WriteWholeFile(dir / "43932297 FREQ LOG.csv", "old");
    WriteWholeFile(dir / "43932298_archive.txt", "");
    // Without a blank or underscore after the digits the name does not take 43932299, so the
    // search stops there.
    WriteWholeFile(dir / "43932299TEMP.bin", "");  // not of that number
    WriteWholeFile(dir / "4393229 TEMP.bin", "");
    // 43932296, 43932297 and 43932298 are each taken by a file whose name starts with that number
    // and a blank or underscore, whatever follows or its extension.
    EXPECT_EQ(FreePassNumber(dir.Path(), 43932296), 43932299u);
    // None of the files begins with 4393230 and a separator, so that number is returned unchanged.
    EXPECT_EQ(FreePassNumber(dir.Path(), 4393230), 4393230u);
}

TEST(LogArchive, LogNamesLoseAFillerPointAndTheBlanksAround)
{
    const std::pair<std::string, std::string> cases[] = {
        {"TEMP", "TEMP"},         {"TEMP.", "TEMP"},       {"  TEMP \t", "TEMP"},
        {"A.B..", "A.B."},        {" TEMP .", "TEMP"},     {std::string("\x01X\x1f", 3), "X"},
        {"NEW  LOG", "NEW  LOG"}, {".", ""},               {"", ""},
    };
    // LogNameOf trims blanks and control characters at both ends and drops one trailing point,
    // blanks before it included, while inner blanks stay. " TEMP ." gives "TEMP", "A.B.." loses
    // only its last point, and "." becomes empty.
    for (const auto& [stored, name] : cases)
        EXPECT_EQ(LogNameOf(stored), name) << "[" << stored << "]";
}

TEST(LogArchive, UnsafeLogNames)
{
    const std::vector<std::string> earlier = {"TEMP", "Freq Log"};
    // Refused: empty, "." and "..", slashes and backslashes, square brackets, tabs and DEL, and a
    // name equal to an earlier one without regard to case ("temp" against "TEMP", "FREQ LOG"
    // against "Freq Log").
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "A/B", "..\\x", "X[1]", "Y]", "A\tB",
                                                           "A\x7F", "temp", "FREQ LOG"})
        EXPECT_FALSE(IsSafeLogName(name, earlier)) << "[" << name << "]";
    // Accepted: "..." (only "." and ".." alone are refused), "=" and "%", a byte above 127, and
    // "PUBLIC VARIABLES" although the archive has a section of that name.
    for (const std::string& name : std::vector<std::string>{"TEMP 2", "...", "A=B", "50%", "Temp\xE9", "PUBLIC VARIABLES"})
        EXPECT_TRUE(IsSafeLogName(name, earlier)) << "[" << name << "]";
}

TEST(LogArchive, KeysOfANewArchive)
{
    TempFolder dir;
    LogArchive a(dir / "site_ARCHIVE.txt");
    EXPECT_EQ(a.PublicVariablesCrc(), std::nullopt);
    EXPECT_EQ(a.LogProjectCrc(), std::nullopt);
    ASSERT_TRUE(a.WritePublicVariables("16/12/2005 12:00:00", 4660));
    ASSERT_TRUE(a.WriteLogProject("16/12/2005 12:00:00", std::nullopt));
    // RecordLogDownload returns Count and Last as they stood before this download. The first call
    // gives 0 and 0, and it writes the download under TEMP_<old count> and raises Downloads
    // Counter.
    const auto first = a.RecordLogDownload("TEMP", "43932296 TEMP.bin", "16/12/2005 12:00:00", 4294967294u);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Count, 0u);
    EXPECT_EQ(first->Last, 0u);
    // A download that reached no record leaves Last as it is.
    const auto second = a.RecordLogDownload("TEMP", "43932300 TEMP.bin", "16/12/2005 12:01:00", std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Count, 1u);
    EXPECT_EQ(second->Last, 4294967294u);
    EXPECT_EQ(a.PublicVariablesCrc(), 4660);
    // WriteLogProject without a CRC writes no CRC key, so reading it back gives nothing.
    EXPECT_EQ(a.LogProjectCrc(), std::nullopt) << "written without a CRC";
    // Sections are parted by one blank line, with none after the last, and keys come in the order
    // they were written.
    EXPECT_EQ(ReadWholeFile(a.Path()),
              "[PUBLIC VARIABLES]\ndownloaded=16/12/2005 12:00:00\nCRC=4660\n\n"
              "[LOG PROJECT]\ndownloaded=16/12/2005 12:00:00\n\n"
              "[TEMP]\nDownloads Counter=2\nLast=4294967294\n\n"
              "[TEMP_0]\nFile Name=43932296 TEMP.bin\nDownloaded=16/12/2005 12:00:00\n\n"
              "[TEMP_1]\nFile Name=43932300 TEMP.bin\nDownloaded=16/12/2005 12:01:00\n");
}

// Written on Windows: CR LF, names in other cases and with blanks around
// them, keys in another order. Read as it stands, changed in place.
TEST(LogArchive, AnArchiveWrittenOnWindowsIsReadAndUpdatedInPlace)
{
    TempFolder dir;
    // Section names here differ in case and carry blanks inside the brackets, keys have blanks
    // around "=", and TEMP's keys are in reverse order. All of these are still matched.
    const std::string windows =
        "[ Public Variables ]\r\nCrc = 4660\r\nDOWNLOADED=01/02/2005 10:00:00\r\n"
        "[log project]\r\ncrc=22136\r\n"
        "[TEMP]\r\nlast=77\r\ndownloads counter=3\r\n"
        "[TEMP_2]\r\nFile Name=38000000 TEMP.bin\r\nDownloaded=01/02/2005 10:00:00\r\n";
    WriteWholeFile(dir / "site_archive.TXT", windows);
    LogArchive a(dir / "site_archive.TXT");
    EXPECT_EQ(a.PublicVariablesCrc(), 4660);
    EXPECT_EQ(a.LogProjectCrc(), 22136);
    const auto d = a.RecordLogDownload("TEMP", "43932296 TEMP.bin", "16/12/2005 12:00:00", 81);
    ASSERT_TRUE(d);
    // Count 3 and Last 77 come from the lower-case keys.
    EXPECT_EQ(d->Count, 3u);
    EXPECT_EQ(d->Last, 77u);
    // Only the values change: key names, key order and CR LF line ends stay. The new section
    // follows with a blank line and is numbered by the old count, TEMP_3, even though TEMP_0 and
    // TEMP_1 do not exist.
    EXPECT_EQ(ReadWholeFile(a.Path()),
              "[ Public Variables ]\r\nCrc = 4660\r\nDOWNLOADED=01/02/2005 10:00:00\r\n"
              "[log project]\r\ncrc=22136\r\n"
              "[TEMP]\r\nlast=81\r\ndownloads counter=4\r\n"
              "[TEMP_2]\r\nFile Name=38000000 TEMP.bin\r\nDownloaded=01/02/2005 10:00:00\r\n\r\n"
              "[TEMP_3]\r\nFile Name=43932296 TEMP.bin\r\nDownloaded=16/12/2005 12:00:00\r\n");
}

// A download counter is a signed 32-bit count that is raised by one, Last
// the 32-bit record index of the log requests: a value past its range (or
// not a number at all) names its section and key as damaged, and the
// archive is left as it is; nothing is cut or wraps.
TEST(LogArchive, NumbersPastTheirRangeAreDamagedAndNothingWraps)
{
    struct Case {
        const char* key;
        const char* value;
        std::optional<uint32_t> read;  // nothing: damaged
    };
    // The counter's largest accepted value is 2147483646, since raising it gives 2147483647, the
    // largest signed 32-bit value. 2147483647 itself could not be raised, so it counts as damaged.
    // Last takes the whole unsigned 32-bit range up to 4294967295.
    const Case cases[] = {
        {"Downloads Counter", "2147483646", 2147483646u},
        {"Downloads Counter", "2147483647", std::nullopt},
        {"Downloads Counter", "9223372036854775807", std::nullopt},
        {"Downloads Counter", "99999999999999999999", std::nullopt},
        {"Downloads Counter", "-1", std::nullopt},
        {"Downloads Counter", "3 times", std::nullopt},
        {"Last", "0", 0u},
        {"Last", "4294967295", 4294967295u},
        {"Last", "4294967296", std::nullopt},
        {"Last", "99999999999", std::nullopt},
        {"Last", "-5", std::nullopt},
        {"Last", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // A fresh folder per case, so each archive holds only that case's key under [TEMP].
        TempFolder dir;
        const std::string text = "[LOG PROJECT]\nCRC=22136\n\n[TEMP]\n" + std::string(c.key) + "=" + c.value + "\n";
        WriteWholeFile(dir / "site_ARCHIVE.txt", text);
        LogArchive a(dir / "site_ARCHIVE.txt");
        // DamagedNumber names the section and key of a value that does not read, and is empty
        // otherwise. ReadLogDownload has a value just when the number reads.
        EXPECT_EQ(a.DamagedNumber(), c.read ? "" : "[TEMP] " + std::string(c.key));
        EXPECT_EQ(a.ReadLogDownload("TEMP").has_value(), c.read.has_value());
        const auto d = a.RecordLogDownload("TEMP", "43932296 TEMP.bin", "16/12/2005 12:00:00", std::nullopt);
        if (!c.read) {
            // With a damaged number the download is refused outright, and the file stays byte for
            // byte as written.
            EXPECT_FALSE(d);
            EXPECT_EQ(a.DamagedNumberOf("TEMP"), "[TEMP] " + std::string(c.key));
            EXPECT_EQ(ReadWholeFile(a.Path()), text) << "the archive is left as it is";
            continue;
        }
        ASSERT_TRUE(d);
        const bool counter = std::string(c.key) == "Downloads Counter";
        EXPECT_EQ(counter ? d->Count : d->Last, *c.read);
        if (counter) {
            // Recording at 2147483646 writes section TEMP_2147483646 and raises the counter to
            // exactly 2147483647.
            EXPECT_NE(ReadWholeFile(a.Path()).find("Downloads Counter=2147483647\n"), std::string::npos);
            EXPECT_NE(ReadWholeFile(a.Path()).find("[TEMP_2147483646]\n"), std::string::npos);
        }
    }
}

// An archive that cannot be read cannot be written either: nothing is
// claimed done.
TEST(LogArchive, WritesThatFailAreReported)
{
    TempFolder dir;
    // A directory stands at the archive's path, so nothing can be read from it or written to it,
    // and both writes return false.
    std::filesystem::create_directory(dir / "a_ARCHIVE.txt");
    LogArchive a(dir / "a_ARCHIVE.txt");
    EXPECT_FALSE(a.WritePublicVariables("x", 1));
    EXPECT_FALSE(a.RecordLogDownload("TEMP", "1 TEMP.bin", "x", 9));
}

} // namespace
} // namespace k32
