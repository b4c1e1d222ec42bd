#pragma once
// What kind of file an upload is, told by its content, never by its name;
// and the packed BIOS/BOOT archive: a ZIP archive with images for several
// boards and an index "biossone.ini", from which the image for the connected
// board takes the archive's place in the upload queue.
#include "link/ControllerInfo.h"
#include "transfer/UploadQueue.h"
#include "unzip/UnzipAdapter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace k32 {

// The classifier's answer. The signatures are tested in the order of the
// comments below; the first that matches wins. 8 is never produced.
enum class UploadFileKind : int {
    Unrecognised = 0,         // nothing matched, and no image came out of an archive
    LogProject = 6,           // bytes 0-3 "STP2"
    Stp3 = 7,                 // bytes 0-3 "STP3"
    PublicVariables = 9,      // bytes 0-3 "VARP"
    Application = 1,          // bytes 7-9 "Iup", or the IUP table form
    Parameters = 3,           // bytes 9-11 "DEV" or "DE2" (16-byte header)
    OldParameters = 12,       // bytes 9-11 "DE3" (18-byte header)
    ParametersDe4 = 13,       // bytes 9-11 "DE4" (18-byte header)
    Boot = 5,                 // "BOOT" at the header the image trailer points to
    Bios = 4,                 // "BIOS" at the header the trailer points to, less 0x10000
    Blb = 2,                  // "Blb" at S + 5, S the big-endian u32 at bytes 0-3
    Flash3Test = 10,          // bytes 0-10 "TEST_FLASH_"
    ArchiveQueued = 11,       // a packed archive: its image now heads the upload queue
    ArchiveUnknownDevice = -1, // a packed archive, but the connected board has no entry name
    ArchiveNoImage = -2,      // a packed archive whose index has no image for the board
};

// The last 6 bytes of a BIOS or BOOT image: a big-endian u32 P, the flash
// address of the image header, then the image's CRC trailer. A BOOT is loaded
// at flash address 0, so its header lies at file offset P; a BIOS at
// 0x10000, so its header lies at P - 0x10000.
struct ImageTrailer {
    static constexpr size_t kLength = 6;
    static constexpr uint32_t kBiosLoadAddress = 0x10000;
    // Header bytes the program reads.
    static constexpr size_t kTag = 14;        // "BOOT" / "BIOS"
    static constexpr size_t kMajorCode = 20;  // two characters
    static constexpr size_t kMinorCode = 23;  // two characters
    static constexpr size_t kBoardCode = 30;

    // P; nothing for a file shorter than the trailer.
    static std::optional<uint32_t> HeaderAddress(std::span<const uint8_t> file);
    // File offset of the header of a BOOT (P) or BIOS (P - 0x10000, in 32-bit
    // arithmetic) image; nothing unless it lies inside the file.
    static std::optional<uint32_t> BootHeaderOffset(std::span<const uint8_t> file);
    static std::optional<uint32_t> BiosHeaderOffset(std::span<const uint8_t> file);
};

// The IUP table form: byte 0 is 0x17, byte 1 a non-zero entry count, bytes
// 2-5 the big-endian offset T of the entry table; the first entry has '$' at
// T, a marker byte at T + 1 and a big-endian pointer p at T + 2; "Iup" stands
// at p + 1 when byte p equals the marker, else at p. Every byte looked at
// lies inside the file.
bool IsIupTableForm(std::span<const uint8_t> file);

// The signatures alone: every kind but the archive results (0 when none matches).
UploadFileKind ClassifySignature(std::span<const uint8_t> file);

// A public-variables file or a log project is whole for the program's own
// readers of these formats (a file cut short while it arrived is not). A file
// larger than its flash area is not read here: it is refused as oversize.
// Every other kind passes.
bool LogFileReadable(UploadFileKind kind, std::span<const uint8_t> file, const BankMap& map);

// Deletes the folder with everything in it; a link inside is removed, never
// followed, and so is the folder itself when it is a link. True on FAILURE
// (empty path, no such folder, something could not be removed).
bool RemoveFolderTree(const std::filesystem::path& path);

// The packed-archive index's key for the connected board, and the BIOS
// entry's display name; nothing for a board that has none.
struct ArchiveBoardKeys {
    std::string BiosKey;
    std::string BiosText;
    std::string BootKey;
};
std::optional<ArchiveBoardKeys> ArchiveKeysFor(const ControllerInfo& info);

class UploadClassifier {
public:
    // The unpack folder "wxzq_temp_dir" is made inside workFolder, the run's
    // private working folder (absolute; without it nothing is unpacked and
    // UnpackFolder() is empty).
    UploadClassifier(const ControllerInfo& info, UploadQueue& queue, UnzipAdapter& unzip,
                     const std::filesystem::path& workFolder);

    // The kind of the loaded file `data` whose full name is `path`. A file
    // without a signature is tried as a packed archive, but only when the
    // upload came from the Bios or Boot tab (otherwise the answer could only
    // be 0): it is extracted into an emptied unpack folder, and on
    // ArchiveQueued queue entry 0 is replaced by the image's path inside it;
    // the caller removes the folder once it has loaded that image. On every
    // other archive answer the folder is removed here.
    UploadFileKind ClassifyUploadFile(std::span<const uint8_t> data, const std::string& path);

    const std::filesystem::path& UnpackFolder() const { return unpackFolder_; }

    // --- Flags shared with the upload preparation and the scheduler ---
    // The upload was started from the Bios tab / the Boot tab.
    bool BiosChosen = false;
    bool BootChosen = false;
    // The BIOS at the head of the queue came from a packed archive; its
    // display name ("Bios mTX1", ...).
    bool BiosFromArchive = false;
    std::string ArchiveEntryText;

private:
    UploadFileKind ArchiveRoad(const std::string& path);
    UploadFileKind ArchiveFailed(UploadFileKind kind);

    const ControllerInfo& info_;
    UploadQueue& queue_;
    UnzipAdapter& unzip_;
    std::filesystem::path unpackFolder_;
};

} // namespace k32
