#include "UploadClassifier.h"

#include "logs/LogProject.h"
#include "logs/PublicVariables.h"
#include "platform/IniFile.h"

#include <charconv>
#include <cstring>

namespace k32 {

namespace fs = std::filesystem;

namespace {

uint32_t Be32(std::span<const uint8_t> d, size_t at)
{
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// The text stands at `at`, wholly inside the file. Offsets come from the
// file itself, so they are compared in 64-bit arithmetic.
bool TextAt(std::span<const uint8_t> d, uint64_t at, const char* text)
{
    const size_t n = std::strlen(text);
    return at + n <= d.size() && std::memcmp(d.data() + at, text, n) == 0;
}

// The IUP table form: byte 0 is 0x17, byte 1 the entry count, bytes 2-5 the
// offset T of the entry table. The first entry: '$' at T, a marker byte at
// T + 1, a pointer p at T + 2. "Iup" stands at p + 1 when byte p equals the
// marker, else at p.
bool IupTableForm(std::span<const uint8_t> d)
{
    if (d.size() < 6 || d[0] != 0x17 || d[1] == 0)
        return false;
    const uint64_t t = Be32(d, 2);
    if (t + 6 > d.size() || d[t] != '$')
        return false;
    const uint8_t marker = d[t + 1];
    const uint64_t p = Be32(d, static_cast<size_t>(t + 2));
    if (p >= d.size())
        return false;
    return TextAt(d, d[p] == marker ? p + 1 : p, "Iup");
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameWithoutCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

// The entry of `relative` below `root`, looking up each component without
// regard to case (an exact match first; several matches differing only in
// case and none exact count as none). Folders on the way must be real
// folders, not links.
std::optional<fs::path> FindWithoutCase(const fs::path& root, const fs::path& relative)
{
    fs::path at = root;
    for (auto it = relative.begin(); it != relative.end(); ++it) {
        std::error_code ec;
        if (fs::symlink_status(at, ec).type() != fs::file_type::directory)
            return std::nullopt;
        const std::string want = it->string();
        if (fs::symlink_status(at / want, ec).type() != fs::file_type::not_found) {
            at /= want;
            continue;
        }
        std::optional<fs::path> found;
        int matches = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(at, ec)) {
            if (SameWithoutCase(e.path().filename().string(), want)) {
                found = e.path();
                ++matches;
            }
        }
        if (ec || matches != 1)
            return std::nullopt;
        at = *found;
    }
    return at;
}

bool IsRegularFile(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

// The text as a whole number; nothing when it is none.
std::optional<long> WholeNumber(const std::string& text)
{
    long v = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+')
        ++b;
    const auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || b == e)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<uint32_t> ImageTrailer::HeaderAddress(std::span<const uint8_t> file)
{
    if (file.size() < kLength)
        return std::nullopt;
    return Be32(file, file.size() - kLength);
}

std::optional<uint32_t> ImageTrailer::BootHeaderOffset(std::span<const uint8_t> file)
{
    const std::optional<uint32_t> p = HeaderAddress(file);
    if (!p || *p >= file.size())
        return std::nullopt;
    return *p;
}

std::optional<uint32_t> ImageTrailer::BiosHeaderOffset(std::span<const uint8_t> file)
{
    const std::optional<uint32_t> p = HeaderAddress(file);
    if (!p)
        return std::nullopt;
    const uint32_t q = *p - kBiosLoadAddress;  // wraps below 0x10000, then lies outside
    if (q >= file.size())
        return std::nullopt;
    return q;
}

bool IsIupTableForm(std::span<const uint8_t> file)
{
    return IupTableForm(file);
}

UploadFileKind ClassifySignature(std::span<const uint8_t> d)
{
    if (TextAt(d, 0, "STP2"))
        return UploadFileKind::LogProject;
    if (TextAt(d, 0, "STP3"))
        return UploadFileKind::Stp3;
    if (TextAt(d, 0, "VARP"))
        return UploadFileKind::PublicVariables;
    if (TextAt(d, 7, "Iup") || IupTableForm(d))
        return UploadFileKind::Application;
    if (TextAt(d, 9, "DEV") || TextAt(d, 9, "DE2"))
        return UploadFileKind::Parameters;
    if (TextAt(d, 9, "DE3"))
        return UploadFileKind::OldParameters;
    if (TextAt(d, 9, "DE4"))
        return UploadFileKind::ParametersDe4;
    if (const auto h = ImageTrailer::BootHeaderOffset(d); h && TextAt(d, uint64_t{*h} + ImageTrailer::kTag, "BOOT"))
        return UploadFileKind::Boot;
    if (const auto h = ImageTrailer::BiosHeaderOffset(d); h && TextAt(d, uint64_t{*h} + ImageTrailer::kTag, "BIOS"))
        return UploadFileKind::Bios;
    if (d.size() >= 4) {
        const uint64_t s = Be32(d, 0);
        if (s < d.size() && TextAt(d, s + 5, "Blb"))
            return UploadFileKind::Blb;
    }
    if (TextAt(d, 0, "TEST_FLASH_"))
        return UploadFileKind::Flash3Test;
    return UploadFileKind::Unrecognised;
}

bool LogFileReadable(UploadFileKind kind, std::span<const uint8_t> file, const BankMap& map)
{
    if (kind != UploadFileKind::PublicVariables && kind != UploadFileKind::LogProject)
        return true;
    const uint32_t area = kind == UploadFileKind::PublicVariables ? map.PublicVariablesLength : map.LogProjectLength;
    if (file.size() > area)
        return true;
    const BinaryFile bytes(std::vector<uint8_t>(file.begin(), file.end()));
    if (kind == UploadFileKind::PublicVariables)
        return ParsePublicVariables(bytes).Status == PublicVariablesStatus::Ok;
    return ParseLogProject(bytes).Status == LogProjectStatus::Ok;
}

bool RemoveFolderTree(const fs::path& path)
{
    if (path.empty())
        return true;
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found)
        return true;
    // remove_all removes links and does not follow them.
    fs::remove_all(path, ec);
    return static_cast<bool>(ec);
}

std::optional<ArchiveBoardKeys> ArchiveKeysFor(const ControllerInfo& info)
{
    switch (info.BoardCode) {
    case '1':
        if (info.Record.RamSize < 0x80000)
            return ArchiveBoardKeys{"Mtx1", "Bios mTX1", "Mtx1"};
        return ArchiveBoardKeys{"Mtx1XM", "Bios mTX1 eXpanded Memory", "Mtx1"};
    case '2':
        return ArchiveBoardKeys{"Mtx6", "Bios Zentrel", "Mtx6"};
    case '3':
        return ArchiveBoardKeys{"Mtx7", "Bios Mtx3", "Mtx7"};
    case '<':
        return ArchiveBoardKeys{"Mtx2", "Bios mTX2", "Mtx2"};
    default:
        return std::nullopt;
    }
}

UploadClassifier::UploadClassifier(const ControllerInfo& info, UploadQueue& queue, UnzipAdapter& unzip,
                                   const fs::path& workFolder)
    : info_(info),
      queue_(queue),
      unzip_(unzip),
      // Only inside the run's private working folder (absolute; made at the
      // start): never relative to where the program was started.
      unpackFolder_(workFolder.is_absolute() ? workFolder / "wxzq_temp_dir" : fs::path())
{
}

UploadFileKind UploadClassifier::ClassifyUploadFile(std::span<const uint8_t> data, const std::string& path)
{
    const UploadFileKind kind = ClassifySignature(data);
    if (kind != UploadFileKind::Unrecognised)
        return kind;
    return ArchiveRoad(path);
}

UploadFileKind UploadClassifier::ArchiveFailed(UploadFileKind kind)
{
    BiosChosen = false;
    BootChosen = false;
    if (!unpackFolder_.empty())
        RemoveFolderTree(unpackFolder_);
    return kind;
}

UploadFileKind UploadClassifier::ArchiveRoad(const std::string& path)
{
    // From any other tab the archive road can only end in 0: nothing is unpacked.
    if (!BiosChosen && !BootChosen)
        return UploadFileKind::Unrecognised;

    // Without this run's private folder (it could not be made) nothing is
    // unpacked, nor removed.
    if (unpackFolder_.empty())
        return ArchiveFailed(UploadFileKind::Unrecognised);
    // Every unpack starts from an empty private folder, so that nothing of an
    // earlier archive can be taken for this one's.
    std::error_code ec;
    fs::remove_all(unpackFolder_, ec);
    if (ec || !fs::create_directory(unpackFolder_, ec))
        return ArchiveFailed(UploadFileKind::Unrecognised);
    fs::permissions(unpackFolder_, fs::perms::owner_all, fs::perm_options::replace, ec);

    if (unzip_.UnzipToFolder(path, unpackFolder_, std::string("*.*")))
        return ArchiveFailed(UploadFileKind::Unrecognised);

    const std::optional<fs::path> indexPath = FindWithoutCase(unpackFolder_, "biossone.ini");
    if (!indexPath || !IsRegularFile(*indexPath))
        return ArchiveFailed(UploadFileKind::Unrecognised);
    const IniFile index(*indexPath);
    if (WholeNumber(index.ReadString("STRUCT_VERSION", "version_number", "00")) != 1)
        return ArchiveFailed(UploadFileKind::Unrecognised);

    std::string section;
    std::string key;
    const std::optional<ArchiveBoardKeys> keys = ArchiveKeysFor(info_);
    const bool bios = BiosChosen;
    if (BiosChosen) {
        BiosChosen = false;
        section = "BIOS";
        if (keys)
            key = keys->BiosKey;
    } else {
        BootChosen = false;
        section = "BOOT";
        if (keys)
            key = keys->BootKey;
    }
    auto failed = [this](UploadFileKind k) {
        RemoveFolderTree(unpackFolder_);
        return k;
    };
    if (!keys)
        return failed(UploadFileKind::ArchiveUnknownDevice);
    const std::string value = index.ReadString(section, key, "00");
    if (value.empty() || value == "00")
        return failed(UploadFileKind::ArchiveNoImage);
    // The index is outside input too: its name must stay inside the unpack folder.
    const std::optional<fs::path> entry = SafeRelativePath(value);
    if (!entry)
        return failed(UploadFileKind::Unrecognised);
    // Names in the index may differ in case from the files; a name that is
    // not there is queued as it is and fails to open with its path shown.
    const fs::path image = FindWithoutCase(unpackFolder_, *entry).value_or(unpackFolder_ / *entry);

    if (queue_.UploadFileList.empty())
        queue_.UploadFileList.push_front(image.string());
    else
        queue_.UploadFileList.front() = image.string();
    if (bios) {
        BiosFromArchive = true;
        ArchiveEntryText = keys->BiosText;
    }
    return UploadFileKind::ArchiveQueued;
}

} // namespace k32
