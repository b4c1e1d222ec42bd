/*
 * Builds the application image for a controller whose boot reads a file table, then queues it,
 * with an optional DEV file, for upload. BuildFileTableImage checks the ticked boxes, runs
 * BuildImage on a fresh Build and passes the outcome to QueueFiles. BuildImage writes the table's
 * head into FAT.tmp, then sends each input through AddInput. AddInput appends the file's bytes to
 * APPLICATION.tmp and its entry to FAT.tmp through WriteEntry, so inputs must arrive in table
 * order: IUPs, BLB, test, key map, graphic resources. CloseTable appends the table and a 64
 * KB-aligned filler, and WriteFinalImage widens the used part to the area, sets both trailers and
 * CRCs, and rewrites the file.
 */
#include "FileTableImage.h"

#include "platform/PlainFile.h"
#include "transfer/ImageBuilder.h"
#include "transfer/UploadClassifier.h"

#include <algorithm>
#include <new>

namespace k32 {

namespace fs = std::filesystem;

namespace {

// One flash bank: the filler always ends the used part on a multiple of this.
constexpr uint32_t kBank = 0x10000;
// The trailer is T (u32) followed by a 16-bit CRC.
constexpr uint32_t kTrailer = 6;
// Bytes before COD_PRJ: the 7 header bytes, the u16 table size and zero padding.
constexpr uint32_t kHeader = 16;
constexpr uint32_t kProjects = 1;
constexpr size_t kMaxIupFiles = 255;
// The test file's size is kept in 16 bits.
constexpr uint64_t kMaxTestFileSize = 0xFFFF;

// The words of the lines about each kind of input file.
struct InputWords {
    const char* word;       // in " Unable to open <word> File :"
    const char* rowType;    // the upload window's row; none for the test file
    const char* space;      // the line when it does not fit
};

// Indexed by the Input enum's value in AddInput, so the rows must stay in the enum's order: Iup,
// Blb, Test, KeyMap, GraphicResources.
const InputWords kWords[] = {
    {"iup", "IUP", " iup files : no more space on flash memory available"},
    {"blb", "BLB", " blb files : no more space on flash memory available"},
    {"TST", nullptr, " TST file : no more space on flash memory available"},
    {"KME", "KME", " KME file : no more space on flash memory available"},
    {"GRP", "GRP", " GRP file : no more space on flash memory available"},
};

void PutBe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Reads d[at..at+3]; the caller must make sure those four bytes exist.
uint32_t Be32(std::span<const uint8_t> d, size_t at)
{
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

} // namespace

// 26 + 4 * kProjects gives the fixed 30 bytes. For example, 2 IUP files with a test file make 30 +
// 8 + 8 = 46 bytes.
uint32_t FileTableSize(uint32_t iupCount, bool test, bool keyMap, bool graphicResources)
{
    return 26 + 4 * kProjects + 4 * iupCount + (test ? 8 : 0) + (keyMap ? 6 : 0) + (graphicResources ? 6 : 0);
}

// For c = 0x12345, f = 0xDCBB and c + f = 0x20000. For c = 0x10000, f = 0x10000, never 0. For c =
// 0x1FFFD, f = 3 is below 6, so f becomes 0x10003 and c + f = 0x30000.
uint32_t FileTableFiller(uint32_t c)
{
    const uint32_t f = kBank - c % kBank;
    return f < kTrailer ? f + kBank : f;
}

// One build: its two working files, the running image offset A of the next
// file and the used total U.
struct FileTableImageBuilder::Build {
    PlainFile app;
    PlainFile fat;
    std::string appPath;
    std::string fatPath;
    uint32_t A = 0;
    uint64_t U = 0;
    uint32_t tableSize = 0;
    uint32_t areaLength = 0;
    uint32_t used = 0;
    // The space line of the last file added.
    const char* spaceLine = "";
    bool test = false;
    bool keyMap = false;
    bool graphicResources = false;
};

FileTableImageBuilder::FileTableImageBuilder(ControllerInfo& info, UploadQueue& queue, TransferImage& image,
                                             OperationWindow& upload, ResourceDll& respak,
                                             std::set<std::string>& ownWorkingFiles, fs::path workFolder)
    : info_(info),
      queue_(queue),
      image_(image),
      upload_(upload),
      respak_(respak),
      ownWorkingFiles_(ownWorkingFiles),
      workFolder_(std::move(workFolder))
{
}

bool FileTableImageBuilder::IsFileTableIup(std::span<const uint8_t> d)
{
    if (d.size() < 2 || d[0] != 0x17)
        return false;
    // An entry count of 0 passes without the table-form check.
    return d[1] == 0 || IsIupTableForm(d);
}

bool FileTableImageBuilder::IsBlbForBoard(std::span<const uint8_t> d, const ControllerInfo& info)
{
    if (d.size() < 4)
        return false;
    // Kept in 64 bits so that s + 8 cannot wrap when S is near 0xFFFFFFFF. For example, S = 0x20
    // needs at least 0x28 bytes.
    const uint64_t s = Be32(d, 0);
    if (s + 8 > d.size() || d[s + 5] != 'B' || d[s + 6] != 'l')
        return false;
    const uint8_t last = d[s + 7];
    const uint8_t board = info.BoardCode;
    const uint8_t bios = info.BiosBoardCode;
    // With last = '2', the BIOS board code decides and BoardCode is not consulted.
    return last == 'b' || (last == '3' && (board == '3' || bios == '2')) ||
           (last == '2' && (bios == '4' || bios == '2' || bios == '3'));
}

// Always answers false, so call sites can write return Fail(...) or ok = Fail(...).
bool FileTableImageBuilder::Fail(const std::string& line)
{
    Report(line);
    return false;
}

bool FileTableImageBuilder::BuildFileTableImage(const FileTableChoice& c)
{
    bool ok = true;
    // Exactly one of the IUP and BLB boxes ticked is refused, and only the missing one is named.
    // With both ticked, every empty selection gets its own line.
    if (c.iupTicked != c.blbTicked) {
        ok = Fail(c.iupTicked ? " ### FILE blb NOT SELECTED ###" : " ### FILE iup NOT SELECTED ###");
    } else if (c.iupTicked) {
        if (c.iupFiles.empty())
            ok = Fail(" ### FILE iup NOT SELECTED ###");
        if (c.blbFile.empty())
            ok = Fail(" ### FILE blb NOT SELECTED ###");
    }
    if (ok && c.devTicked && c.devFile.empty())
        ok = Fail(" ### FILE dev NOT SELECTED ###");

    bool built = false;
    // The image is built only with both boxes ticked. A DEV-only upload goes straight to
    // QueueFiles with built false.
    if (ok && c.iupTicked && c.blbTicked) {
        Build b;
        ok = built = BuildImage(c, b);
        // The extracted graphic-resource file has served, whatever came of the build.
        if (HasWorkFolder()) {
            std::error_code ec;
            fs::remove_all(GraphicResourceFolder(), ec);
        }
    }
    // Nothing is queued after any failure, so a DEV file is never queued alone when the image
    // build failed.
    const bool devDue = ok && c.devTicked;
    if (ok)
        ok = QueueFiles(built, devDue, c.devFile);
    return ok;
}

bool FileTableImageBuilder::BuildImage(const FileTableChoice& c, Build& b)
{
    // The table keeps the IUP count in one byte, which also keeps the uint8_t cast below exact.
    if (c.iupFiles.size() > kMaxIupFiles)
        return Fail(" ### TOO MUCH IUP FILES ###");
    b.test = c.testFile;
    b.keyMap = c.keyMapExchange;
    // Only with the library bound: without it there is nothing to extract with.
    b.graphicResources = c.graphicResources && respak_.ResourceDllBound();
    b.tableSize = FileTableSize(static_cast<uint32_t>(c.iupFiles.size()), b.test, b.keyMap, b.graphicResources);
    b.areaLength = info_.Layout.ApplicationAreaLength;

    // Without the run's working folder every working path would be relative
    // to wherever the program was started.
    if (!HasWorkFolder())
        return Fail(" Unable to create APPLICATION file");
    if (b.graphicResources && !ExtractGraphicResources(c))
        return false;

    // Cleared before any file is made; only a successful QueueFiles with both files sets it again.
    queue_.SecondImagePending = false;
    b.appPath = ApplicationPath().string();
    b.fatPath = FatPath().string();
    if (!b.app.Create(b.appPath))
        return Fail(" Unable to create APPLICATION file");
    if (!b.fat.Create(b.fatPath))
        return Fail(" Unable to create FAT file");

    // The table's start: header, size, project and the IUP count.
    const uint8_t header[kHeader] = {'M', 'T', 'X', 'F', 'A', 'T', 0x01};
    if (!b.fat.Write(header, sizeof header))
        return Fail(" Unable to write HEADER in File :" + b.fatPath);
    uint8_t size[2];
    PutBe16(size, static_cast<uint16_t>(b.tableSize));
    if (!b.fat.Seek(7))
        return Fail(" Unable to SetFilePointer in File :" + b.fatPath);
    if (!b.fat.Write(size, 2))
        return Fail(" Unable to write FAT Size in File :" + b.fatPath);
    if (!b.fat.Seek(kHeader))
        return Fail(" Unable to SetFilePointer in File :" + b.fatPath);
    uint8_t offsetPrj[2];
    // 16 header bytes + COD_PRJ, _PRJ and this u16 make offset 20, where COD_IUP starts.
    PutBe16(offsetPrj, static_cast<uint16_t>(18 + 2 * kProjects));
    const uint8_t codPrj = FileTableCodes::Project;
    const uint8_t prj = kProjects;
    const uint8_t codIup = FileTableCodes::Iup;
    const uint8_t iupCount = static_cast<uint8_t>(c.iupFiles.size());
    if (!b.fat.Write(&codPrj, 1))
        return Fail(" Unable to write COD_PRJ in File :" + b.fatPath);
    if (!b.fat.Write(&prj, 1))
        return Fail(" Unable to write _PRJ in File :" + b.fatPath);
    if (!b.fat.Write(offsetPrj, 2))
        return Fail(" Unable to write offset_PRJ in File :" + b.fatPath);
    if (!b.fat.Write(&codIup, 1))
        return Fail(" Unable to write COD_IUP in File :" + b.fatPath);
    if (!b.fat.Write(&iupCount, 1))
        return Fail(" Unable to write _IUP in File :" + b.fatPath);

    // Each IUP's entry is just its address, appended after the IUP count byte in list order.
    for (const std::string& iup : c.iupFiles)
        if (!AddInput(b, Input::Iup, iup))
            return false;
    if (!AddInput(b, Input::Blb, c.blbFile))
        return false;
    std::string path;
    // The hidden list must hold exactly one file; SingleFile reports none or several.
    if (b.test && !(SingleFile(c.tstFiles, "TST", path) && AddInput(b, Input::Test, path)))
        return false;
    if (b.keyMap && !(SingleFile(c.kmeFiles, "KME", path) && AddInput(b, Input::KeyMap, path)))
        return false;
    if (b.graphicResources) {
        // The extraction folder holds the one file the library wrote.
        const std::vector<std::string> grp = ResourceDll::GrpFiles(GraphicResourceFolder());
        if (!(SingleFile(grp, "GRP", path) && AddInput(b, Input::GraphicResources, path)))
            return false;
        // The builder's own copy goes: the library is not asked, so that it
        // never deletes anything beside the archive.
        std::error_code ec;
        if (!fs::remove(path, ec))
            return Fail(" >>> Respak.dll - ERROR( ) DeleteGRP ");
    }

    // CloseTable must run first: it fixes b.used, which WriteFinalImage reads.
    return CloseTable(b) && WriteFinalImage(b);
}

bool FileTableImageBuilder::ExtractGraphicResources(const FileTableChoice& c)
{
    // Reset before every attempt, so a failure code left from a previous build is not reported
    // again.
    respak_.LastRespakError = 0;
    if (c.grtFiles.empty())
        return Fail(" >>> no GRT file present");
    if (c.grtFiles.size() > 1)
        return Fail(" >>> too many GRT files present");
    const std::string& grt = c.grtFiles.front();

    // A fresh folder of the working folder: the library writes only there.
    switch (respak_.ExtractIntoFreshFolder(grt, GraphicResourceFolder())) {
    case ResourceDll::ExtractStep::Extracted:
        return true;
    case ResourceDll::ExtractStep::SetGRTFileName:
        return Fail(" >>> Respak.dll - ERROR( ) SetGRTFileName :" + grt);
    case ResourceDll::ExtractStep::NotValid:
        Report(" >>> Respak.dll - invalid GRT file :" + grt);
        return Fail(" >>> BUILD VeltoTools Project ");
    case ResourceDll::ExtractStep::IsValid:
        return Fail(" >>> Respak.dll - ERROR( ) isValid ");
    // ExtractGRP, and any step not listed, falls through to the last failure line.
    case ResourceDll::ExtractStep::ExtractGRP:
        break;
    }
    return Fail(" >>> Respak.dll - ERROR( ) ExtractGRP ");
}

bool FileTableImageBuilder::SingleFile(const std::vector<std::string>& list, const char* word, std::string& path)
{
    if (list.empty())
        return Fail(std::string(" >>> no ") + word + " file present");
    if (list.size() > 1)
        return Fail(std::string(" >>> too many ") + word + " files present");
    path = list.front();
    return true;
}

bool FileTableImageBuilder::AddInput(Build& b, Input kind, const std::string& path)
{
    // word is the part of the failure lines that names the input kind.
    const InputWords& w = kWords[static_cast<int>(kind)];
    const std::string word = w.word;

    // Read access is all it needs: a read-only file can be uploaded.
    PlainFile in;
    const bool opened = in.OpenForReading(path);
    // Reported before the open result is checked, so the path is listed even when it cannot be
    // opened.
    Report(" >>> checked file : " + path);
    if (!opened)
        return Fail(" Unable to open " + word + " File :" + path);
    uint64_t size = 0;
    if (!in.Size(size))
        return Fail(" Unable to GetFileSize of " + word + " File :" + path);
    // The table keeps the test file's size in 16 bits: a larger one would wrap.
    if (kind == Input::Test && size > kMaxTestFileSize)
        return Fail(" ### TST File too large (64 KB or more) :" + path);
    // The size the file system gives decides whether it fits, before a byte
    // is read or memory is taken for it (the test file takes its padding).
    const uint64_t padded = size + (kind == Input::Test && size % 2 != 0 ? 1 : 0);
    // Saved even when the file fits, so CloseTable can report the space line of the last file
    // added if the filler does not fit.
    b.spaceLine = w.space;
    if (!Fits(b, padded)) {
        // The row is still listed, with its unpadded size, so the user sees which file did not
        // fit.
        if (w.rowType)
            upload_.AddFileRow(path, w.rowType, size);
        return Fail(w.space);
    }
    std::vector<uint8_t> data;
    try {
        // One more byte for the test file's padding.
        if (size >= UINT32_MAX)
            throw std::bad_alloc();
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return Fail(" Unable to allocate memory for " + word + " File :" + path);
    }
    size_t got = 0;
    if (!in.Read(data.data(), data.size(), got) || got < data.size())
        return Fail(" Unable to copy in ram " + word + " File :" + path);
    in.Close();

    // The test entry records the size before padding. U and A advance by the padded length.
    const uint32_t trueSize = static_cast<uint32_t>(size);
    if (kind == Input::Test && size % 2 != 0)
        data.push_back(0x00);

    // The content checks come after the whole file is read and before anything is written, so a
    // rejected file leaves no bytes in the image.
    if (kind == Input::Iup && !IsFileTableIup(data))
        return Fail(" ### This is not a IUP File :" + path);
    if (kind == Input::Blb && !IsBlbForBoard(data, info_))
        return Fail(" ### This is not a valid BLB File for the device connected :" + path);

    if (w.rowType)
        upload_.AddFileRow(path, w.rowType, size);

    b.U += data.size();

    if (!b.app.Write(data.data(), data.size()))
        return Fail(" Unable to write " + word + " file in File :" + b.appPath);
    // The file's offset is the running A before this file. A and U grow by the same padded length
    // in this method.
    const uint32_t offset = b.A;
    const size_t length = data.size();
    // Frees the file's buffer before the next input is read.
    data = {};
    if (!WriteEntry(b, kind, offset, trueSize))
        return false;
    b.A += static_cast<uint32_t>(length);
    return true;
}

bool FileTableImageBuilder::Fits(const Build& b, uint64_t size)
{
    // The data may fill the area but for the table and the trailer.
    const int64_t room = int64_t{b.areaLength} - b.tableSize - kTrailer;
    if (room < 0)
        return false;
    const uint64_t left = static_cast<uint64_t>(room);
    // U is compared first, so the subtraction left - U cannot underflow.
    return b.U <= left && size <= left - b.U;
}

bool FileTableImageBuilder::WriteEntry(Build& b, Input kind, uint32_t offset, uint32_t trueSize)
{
    uint8_t address[4];
    PutBe32(address, offset);
    const std::string& fat = b.fatPath;
    // Writes an entry's code and a count of 1. IUP entries skip this because their code and count
    // are in the table head.
    auto code = [&](uint8_t value, const char* codeLine, const char* countLine) {
        const uint8_t one = 1;
        if (!b.fat.Write(&value, 1))
            return Fail(std::string(codeLine) + fat);
        if (!b.fat.Write(&one, 1))
            return Fail(std::string(countLine) + fat);
        return true;
    };
    // Fail returns false, so the || turns a failed write into a reported false.
    auto addressOf = [&](const char* line) { return b.fat.Write(address, 4) || Fail(line + fat); };

    switch (kind) {
    case Input::Iup:
        return addressOf(" Unable to write iup file addr. in File :");
    case Input::Blb:
        return code(FileTableCodes::Blb, " Unable to write COD_BLB in File :", " Unable to write _BLB in File :") &&
               addressOf(" Unable to write blb file addr. in File :");
    case Input::Test: {
        if (!code(FileTableCodes::Test, " Unable to write COD_TST in File FAT:", " Unable to write num_TST in File :") ||
            !addressOf(" Unable to write ADDRESS_TST in File :"))
            return false;
        uint8_t size[2];
        PutBe16(size, static_cast<uint16_t>(trueSize));
        // Only this last write fails without a report line.
        return b.fat.Write(size, 2);
    }
    case Input::KeyMap:
        return code(FileTableCodes::KeyMap, " Unable to write COD_KME in File FAT:",
                    " Unable to write num_KME in File :") &&
               addressOf(" Unable to write ADDRESS_KME in File :");
    case Input::GraphicResources:
        return code(FileTableCodes::GraphicResources, " Unable to write COD_GRP in File :",
                    " Unable to write num_GRP in File :") &&
               addressOf(" Unable to write GRP file addr. in File :");
    }
    // Reached only by a kind that has no case above.
    return false;
}

bool FileTableImageBuilder::CloseTable(Build& b)
{
    uint8_t end[2];
    // The end marker is written before reading back, so the read sees the complete table.
    PutBe16(end, FileTableCodes::EndOfProject);
    if (!b.fat.Write(end, 2))
        return Fail(" Unable to write END_PRJ in File :" + b.fatPath);

    std::vector<uint8_t> table;
    try {
        table.resize(b.tableSize);
    } catch (const std::bad_alloc&) {
        return Fail(" Unable to allocate memory for FAT File :" + b.fatPath);
    }
    if (!b.fat.Seek(0))
        return Fail(" Unable to SetFilePointer in File :" + b.fatPath);
    size_t got = 0;
    // A short read means the entries written do not add up to tableSize, and the build stops.
    if (!b.fat.Read(table.data(), table.size(), got) || got < table.size())
        return Fail(" Unable to copy in ram FAT File :" + b.fatPath);

    // The table, then the filler up to the next 64 KB boundary with the inner
    // trailer's T in its last 6 bytes (the CRC comes with the final image).
    const uint32_t t = static_cast<uint32_t>(b.U);
    // T is the total of the file bytes. c is where the table copy ends inside the image.
    const uint32_t c = t + b.tableSize;
    const uint32_t f = FileTableFiller(c);
    // Areas are whole 64 KB banks, so what passed the space checks fits; an
    // area of another length could still not take the filler.
    if (uint64_t{c} + f > b.areaLength)
        return Fail(b.spaceLine);
    std::vector<uint8_t> filler(f, 0xFF);
    // Only T is placed in the inner trailer here. Its last two bytes stay 0xFF until
    // WriteFinalImage writes the CRC over them.
    PutBe32(filler.data() + f - kTrailer, t);
    if (!b.app.Write(table.data(), table.size()) || !b.app.Write(filler.data(), filler.size()))
        return Fail(" Unable to write FAT file in File :" + b.appPath);
    b.used = c + f;
    // Passed to the transfer image, along with the area length written back in WriteFinalImage.
    image_.ImageUsedLength = b.used;
    if (!b.fat.Close())
        return Fail(" Unable to write FAT file in File :" + b.appPath);
    return true;
}

bool FileTableImageBuilder::WriteFinalImage(Build& b)
{
    // On a 2 MB board the image takes the 1 MB area when the used part and
    // the outer trailer fit there.
    AreaLayout& layout = info_.Layout;
    uint32_t len = layout.ApplicationAreaLength;
    // For example, used = 0x30000 fits a 1 MB area of 0x100000 with room for the 6 trailer bytes,
    // so the shorter length is taken.
    if ((layout.LastOnBoardBank == 34 || layout.LastOnBoardBank == 38) &&
        uint64_t{b.used} + kTrailer <= layout.OneMbApplicationLength)
        len = layout.OneMbApplicationLength;
    // Written back into the controller information even when it is unchanged.
    layout.ApplicationAreaLength = len;

    std::vector<uint8_t> image;
    try {
        // Bytes between the used part and the outer trailer stay 0xFF.
        image.assign(len, 0xFF);
    } catch (const std::bad_alloc&) {
        return Fail(" Unable to allocate memory for APPL.File :" + b.appPath);
    }
    if (!b.app.Seek(0))
        return Fail(" Unable to SetFilePointer(1) in APPL. File :" + b.appPath);
    size_t got = 0;
    // Only the used part is read; the rest of the buffer keeps its 0xFF fill.
    if (!b.app.Read(image.data(), b.used, got) || got < b.used)
        return Fail(" Unable to copy in ram APPL. File :" + b.appPath);

    const uint32_t t = static_cast<uint32_t>(b.U);
    // When used equals len, this lands on the inner trailer's T, which already holds the same
    // value.
    PutBe32(image.data() + len - kTrailer, t);
    // Covers every used byte before the CRC's own two bytes, and is stored low byte first.
    const uint16_t inner = ImageCrc16(image.data(), b.used - 2);
    image[b.used - 2] = static_cast<uint8_t>(inner & 0xFF);
    image[b.used - 1] = static_cast<uint8_t>(inner >> 8);
    WriteImageCrcTrailer(image);

    if (!b.app.Seek(0))
        return Fail(" Unable to SetFilePointer(2) in File :" + b.appPath);
    // The file is rewritten from offset 0 at the full area length, overwriting the used part
    // written earlier.
    if (!b.app.Write(image.data(), image.size()) || !b.app.Close())
        return Fail(" Unable to overwrite APPL. File :" + b.appPath);
    return true;
}

bool FileTableImageBuilder::QueueFiles(bool built, bool devDue, const std::string& devFile)
{
    auto& list = queue_.UploadFileList;
    // Compares whole path strings, so a duplicate is caught only when it is spelled the same way.
    auto queued = [&list](const std::string& path) { return std::find(list.begin(), list.end(), path) != list.end(); };
    const std::string app = ApplicationPath().string();
    if (built) {
        if (queued(app))
            return Fail(" Unable to prepare File :" + app);
        list.push_back(app);
        // Only the image is marked as the builder's own; the user's DEV file is never put in this
        // set.
        ownWorkingFiles_.insert(app);
    }
    if (devDue) {
        PlainFile dev;
        uint64_t size = 0;
        bool ok = true;
        if (!dev.OpenForReading(devFile))
            ok = Fail(" Unable to open DEV File :" + devFile);
        else if (!dev.Size(size))
            ok = Fail(" Unable to GetFileSize of DEV File :" + devFile);
        else if (queued(devFile))
            ok = Fail(" Unable to prepare File :" + devFile);
        if (!ok) {
            // A failed upload leaves nothing queued, the image included.
            if (built) {
                // The image was the last entry pushed, so pop_back removes exactly it.
                list.pop_back();
                ownWorkingFiles_.erase(app);
            }
            return false;
        }
        list.push_back(devFile);
    }
    // SecondImagePending is set only when both files are queued.
    if (built && devDue)
        queue_.SecondImagePending = true;
    if (built || devDue)
        queue_.SetPending();
    return true;
}

} // namespace k32
