#pragma once
// The log archive folder: what the log download window keeps of a
// controller's logs, one archive per folder.
//
//   <name>_ARCHIVE.txt       the archive: an INI file (below)
//   PUBVAR.pvt, LOGPRJ.lct   the controller's public variables and log project
//   <n> <log name>.bin/.csv  one log's data as one pass downloaded it, and its
//                            CSV text; n is the pass number
//
// The archive file:
//   [PUBLIC VARIABLES]  downloaded=<stamp>  CRC=<controller's CRC, 0..65535>
//   [LOG PROJECT]       downloaded=<stamp>  CRC=<...>
//   [<log name>]        Downloads Counter=<k + 1>  Last=<record index reached>
//   [<log name>_<k>]    File Name=<n> <log name>.bin  Downloaded=<stamp>
// A log's download is recorded (its counter, its section, Last) in one write
// of the file, once its .bin and CSV stand under their names: the records
// of each listed .bin are in no other listed .bin.
// A counter is a signed 32-bit count and Last the 32-bit record index that
// the log requests carry: a value outside its range (or not a number) makes
// the archive a damaged one, refused as it stands; nothing wraps.
// An archive written on Windows (CR LF, its own key order, names in another
// case or with blanks around them) is read and updated in place.
#include "platform/LocalClock.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k32 {

inline constexpr std::string_view kArchiveSuffix = "_ARCHIVE.txt";
inline constexpr std::string_view kPublicVariablesFile = "PUBVAR.pvt";
inline constexpr std::string_view kLogProjectFile = "LOGPRJ.lct";
// The largest Downloads Counter that can still be raised, and the largest Last.
inline constexpr uint32_t kMaxDownloadsCounter = 2147483646;
inline constexpr uint32_t kMaxLast = 4294967295;

// "*_ARCHIVE.txt", without regard to case.
bool IsArchiveName(std::string_view fileName);
// The archives in a folder (anything but folders), in name order.
std::vector<std::filesystem::path> ArchivesIn(const std::filesystem::path& folder);
// The archive for a name chosen in the save dialog: the name's last suffix
// is removed and "_ARCHIVE.txt" added (site.txt and site give
// site_ARCHIVE.txt); folders are left as they are.
std::filesystem::path NewArchivePath(const std::filesystem::path& chosen);

// The day number of a date, 1 January of year 1 being day 1.
uint32_t DayNumber(const LocalTime& t);
// Day number plus milliseconds since midnight: 43932296 at 12:00:00 on
// 16 December 2005.
uint32_t DateNumber(const LocalTime& t);
// "dd/mm/yyyy hh:mm:ss".
std::string ArchiveStampText(const LocalTime& t);
// The pass number n, raised by 1 until the folder holds no file of that
// number ("<n> ..." or "<n>_ARCHIVE.txt"), so that no file of an earlier
// pass is ever emptied.
uint32_t FreePassNumber(const std::filesystem::path& folder, uint32_t n);

// A log's name as the project stores it, made the name of its files and of
// its archive section: one final "." dropped, then the characters of code
// 32 or less at both ends.
std::string LogNameOf(std::string_view stored);
// Whether a log name can name files in the archive folder: not empty, not
// "." or "..", without "/", "\", "[", "]" and control characters, and not
// equal (without regard to case) to a name that an earlier log of the
// project has.
bool IsSafeLogName(const std::string& name, const std::vector<std::string>& earlierNames);

class LogArchive {
public:
    explicit LogArchive(std::filesystem::path path) : ini_(std::move(path)) {}
    const std::filesystem::path& Path() const { return ini_.Path(); }

    // The CRCs recorded, written once the file had come whole; nothing when
    // the archive has no such key (a pass ended before the file came), -1
    // when the value is not a number.
    std::optional<long> PublicVariablesCrc() const;
    std::optional<long> LogProjectCrc() const;
    // A public-variables or log-project download: its stamp, and the
    // controller's CRC when there is one for the flash. False when the file
    // cannot be written.
    bool WritePublicVariables(const std::string& stamp, std::optional<uint16_t> crc);
    bool WriteLogProject(const std::string& stamp, std::optional<uint16_t> crc);

    struct LogDownload {
        uint32_t Count = 0;  // downloads of the log before this one
        uint32_t Last = 0;   // index reached by the last download
    };
    // What the archive holds of a log: nothing when one of its numbers is
    // damaged (DamagedNumberOf).
    std::optional<LogDownload> ReadLogDownload(const std::string& logName) const;
    // A download of a log that came whole and whose CSV is saved, in one
    // write of the file: its counter raised, a section for it with the
    // file's name and the stamp, and the index it reached as the log's Last
    // (when it reached one). The numbers before it; nothing when the file
    // cannot be written (it is then left as it was) or a number of the log
    // is damaged.
    std::optional<LogDownload> RecordLogDownload(const std::string& logName, const std::string& binName,
                                                 const std::string& stamp, std::optional<uint32_t> last);

    // "[section] key" of the first counter or Last (in the file's order)
    // that is not a number in its range; empty when all are.
    std::string DamagedNumber() const;
    // The same within one log's section.
    std::string DamagedNumberOf(const std::string& logName) const;

private:
    IniFile ini_;
};

} // namespace k32
