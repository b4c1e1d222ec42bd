#pragma once
// The application image of a controller whose boot keeps a file table: the
// chosen IUP files, one BLB file and, on request, a test file, a key-map file
// and a graphic-resource file, laid end to end and described by a file
// table. The build makes two working files in the run's private working
// folder, FAT.tmp (the table) and APPLICATION.tmp (the whole image of the
// application area), then queues APPLICATION.tmp and the chosen DEV file for
// the upload scheduler.
//
// FAT.tmp (numbers big-endian):
//   0  "MTXFAT", 0x01, the table size (u16, header included), 7 zero bytes
//   16 COD_PRJ 0x01, _PRJ 1, offset_PRJ 20 (u16)
//   20 COD_IUP 0x14, the IUP count (one byte), the image offset of each IUP (u32)
//      COD_BLB 0x0A, 1, the BLB's offset
//      COD_TST 0xEE, 1, the test file's offset, its size before padding (u16)   (TEST_FILE only)
//      COD_KME 0x50, 1, the key-map file's offset                                (KEY_MAP_EXCHANGE only)
//      COD_GRP 0x46, 1, the graphic-resource file's offset                       (graphic resources only)
//      END_PRJ 0xFF 0xFF
//   so the table is 30 + 4n bytes for n IUP files, plus 8, 6 and 6.
//
// APPLICATION.tmp, `len` bytes:
//   [0, T)          the files back to back (IUPs in list order, BLB, test file
//                   padded to an even length with one 0x00, key-map, GRP)
//   [T, c)          a copy of the table, c = T + table size
//   [c, c + f)      0xFF, f = 0x10000 - c mod 0x10000, plus 0x10000 when that
//                   is below 6; its last 6 bytes are the inner trailer: T (u32)
//                   and the CRC of everything before it, LOW byte first.
//                   c + f, a multiple of 0x10000, is the used length.
//   [c + f, len-6)  0xFF
//   [len-6, len)    the outer trailer: T (u32) and the CRC of everything
//                   before it, HIGH byte first. When the used length is len
//                   the two trailers are the same 6 bytes and the outer CRC
//                   is what stays.
// len is the application area length; on a 2 MB board (the area ends at bank
// 34 or 38) it is the 1 MB area's application length when the used length
// plus the 6 trailer bytes fit in it. The length chosen is written into the
// controller information, where the scheduler takes it.
//
// Counts that the format keeps in one byte or 16 bits are checked: more than
// 255 IUP files, or a test file of 64 KB or more, is refused with a line.
//
// The graphic-resource file comes out of the folder's one .GRT archive through
// the graphic-resource library, extracted into a folder of the working
// folder, never beside the archive; the builder removes it itself. Nothing
// beside the user's files is created, changed or deleted.
#include "link/ControllerInfo.h"
#include "link/TransferImage.h"
#include "transfer/OperationWindow.h"
#include "transfer/ResourceDll.h"
#include "transfer/UploadQueue.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace k32 {

// What the Application tab offers the build when Upload is pressed.
struct FileTableChoice {
    // The enable boxes CheckIUP, CheckBLB, CheckDEV.
    bool iupTicked = false;
    bool blbTicked = false;
    bool devTicked = false;
    // The IUP files selected in QualeIUP: full paths, in list order.
    std::vector<std::string> iupFiles;
    // The file chosen in QualeBLB and in QualeDEV (full path; empty: none).
    std::string blbFile;
    std::string devFile;
    // The command-line word TEST_FILE, and every *.TST file of the folder
    // (the hidden list QualeTST; it must hold exactly one).
    bool testFile = false;
    std::vector<std::string> tstFiles;
    // The word KEY_MAP_EXCHANGE, and every *.kme file of the folder (QualeKME).
    bool keyMapExchange = false;
    std::vector<std::string> kmeFiles;
    // CheckGRP ticked and enabled, and every *.GRT file of the folder
    // (QualeGRT; it must hold exactly one). Taken only while the
    // graphic-resource library is bound.
    bool graphicResources = false;
    std::vector<std::string> grtFiles;
};

// The file table's codes.
struct FileTableCodes {
    static constexpr uint8_t Project = 0x01;
    static constexpr uint8_t Iup = 0x14;
    static constexpr uint8_t Blb = 0x0A;
    static constexpr uint8_t Test = 0xEE;
    static constexpr uint8_t KeyMap = 0x50;
    static constexpr uint8_t GraphicResources = 0x46;
    static constexpr uint16_t EndOfProject = 0xFFFF;
};

// The table's length for n IUP files and the optional entries.
uint32_t FileTableSize(uint32_t iupCount, bool test, bool keyMap, bool graphicResources);
// The filler behind data and table that end at image offset c: it ends on a
// 64 KB boundary and holds at least the 6 bytes of the inner trailer.
uint32_t FileTableFiller(uint32_t c);

class FileTableImageBuilder {
public:
    // info: its application area length is read, and the length chosen for
    // the image written back. image: gets the image's used length. respak:
    // the bound (or not) graphic-resource library. ownWorkingFiles: the
    // scheduler's list of working files it may delete once loaded.
    // workFolder: the run's private working folder.
    FileTableImageBuilder(ControllerInfo& info, UploadQueue& queue, TransferImage& image, OperationWindow& upload,
                          ResourceDll& respak, std::set<std::string>& ownWorkingFiles,
                          std::filesystem::path workFolder);

    // Builds the image when both the IUP and the BLB box are ticked, then
    // queues APPLICATION.tmp and, with the DEV box ticked, the DEV file
    // (SecondImagePending when both, UploadPending when either). Every
    // refusal reports its line and answers false; what this build queued is
    // taken off the queue again.
    bool BuildFileTableImage(const FileTableChoice& choice);

    // The working paths; empty without the run's working folder, so that
    // nothing is ever made or removed relative to where the program started.
    std::filesystem::path ApplicationPath() const { return InWorkFolder("APPLICATION.tmp"); }
    std::filesystem::path FatPath() const { return InWorkFolder("FAT.tmp"); }
    // Where the graphic-resource file is extracted for the time of a build.
    std::filesystem::path GraphicResourceFolder() const { return InWorkFolder("grt"); }

    // The IUP table form, or an entry count of 0.
    static bool IsFileTableIup(std::span<const uint8_t> data);
    // "Bl" at S + 5, S the big-endian u32 at bytes 0-3, and at S + 7 a 'b',
    // or the board's own variant ('3' on board '3' or BIOS board '2'; '2' on
    // BIOS board '4', '2' or '3').
    static bool IsBlbForBoard(std::span<const uint8_t> data, const ControllerInfo& info);

private:
    enum class Input { Iup, Blb, Test, KeyMap, GraphicResources };
    struct Build;

    bool BuildImage(const FileTableChoice& choice, Build& b);
    bool ExtractGraphicResources(const FileTableChoice& choice);
    bool AddInput(Build& b, Input kind, const std::string& path);
    // The data so far and `size` bytes more fit the area with the table.
    static bool Fits(const Build& b, uint64_t size);
    bool WriteEntry(Build& b, Input kind, uint32_t offset, uint32_t trueSize);
    bool CloseTable(Build& b);
    bool WriteFinalImage(Build& b);
    bool QueueFiles(bool built, bool devDue, const std::string& devFile);
    // The one file of a hidden list; the line for none or several.
    bool SingleFile(const std::vector<std::string>& list, const char* word, std::string& path);
    bool Fail(const std::string& line);
    void Report(const std::string& line) { upload_.AddLine(line); }
    // The run's working folder is an absolute path (one that could be made).
    bool HasWorkFolder() const { return workFolder_.is_absolute(); }
    std::filesystem::path InWorkFolder(const char* name) const
    {
        return HasWorkFolder() ? workFolder_ / name : std::filesystem::path();
    }

    ControllerInfo& info_;
    UploadQueue& queue_;
    TransferImage& image_;
    OperationWindow& upload_;
    ResourceDll& respak_;
    std::set<std::string>& ownWorkingFiles_;
    std::filesystem::path workFolder_;
};

} // namespace k32
