#include "UploadChecks.h"

#include "transfer/UploadClassifier.h"

#include <optional>

namespace k32 {

namespace {

struct HeaderFields {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint8_t boardCode = 0;
};

// The header at `offset`, when its bytes up to the board code lie in the file.
std::optional<HeaderFields> ReadHeader(std::span<const uint8_t> file, std::optional<uint32_t> offset)
{
    if (!offset || uint64_t{*offset} + ImageTrailer::kBoardCode >= file.size())
        return std::nullopt;
    const uint8_t* h = file.data() + *offset;
    HeaderFields f;
    f.major = VersionCodeValue(static_cast<char>(h[ImageTrailer::kMajorCode]),
                               static_cast<char>(h[ImageTrailer::kMajorCode + 1]));
    f.minor = VersionCodeValue(static_cast<char>(h[ImageTrailer::kMinorCode]),
                               static_cast<char>(h[ImageTrailer::kMinorCode + 1]));
    f.boardCode = h[ImageTrailer::kBoardCode];
    return f;
}

bool SecondClass(uint8_t code)
{
    return code == 1 || code == '<';
}

// An image header's board code h against the connected board; the BIOS
// alone may carry '4' on a board '1' with exactly 512 KB of RAM.
bool BoardMatches(const ControllerInfo& info, uint8_t h, bool biosRule)
{
    switch (info.BoardCode) {
    case 1:
    case '<':
        return SecondClass(h);
    case '1':
        return h == '1' || (biosRule && h == '4' && info.Record.RamSize == 0x80000);
    case '2':
        return h == '2';
    case '3':
        return h == '3';
    default:
        return false;
    }
}

} // namespace

bool UploadChecks::IsBiosForDevice(std::span<const uint8_t> file) const
{
    if (NoCheck)
        return true;
    const auto h = ReadHeader(file, ImageTrailer::BiosHeaderOffset(file));
    return h && BoardMatches(info_, h->boardCode, true);
}

bool UploadChecks::IsBootForDevice(std::span<const uint8_t> file) const
{
    if (NoCheck)
        return true;
    const auto h = ReadHeader(file, ImageTrailer::BootHeaderOffset(file));
    return h && BoardMatches(info_, h->boardCode, false);
}

bool UploadChecks::IsBootReleaseValid(std::span<const uint8_t> file) const
{
    if (NoCheck)
        return true;
    const auto h = ReadHeader(file, ImageTrailer::BootHeaderOffset(file));
    if (!h)
        return false;
    const bool dualBank = info_.LayoutFlagA || info_.LayoutFlagB;
    // Model codes 4 and 5: a 3.xx boot needs this minor release at least,
    // and two more on a dual-bank flash.
    auto release3 = [&](uint32_t lastBad) {
        if (h->major < 3)
            return false;
        if (h->major > 3)
            return true;
        return !(h->minor <= lastBad || (dualBank && h->minor <= 4));
    };
    switch (info_.Record.ModelCode) {
    case 0:
    case 1:
    case 2:
    case 3:
        return true;
    case 4:
        return release3(2);
    case 5:
        return release3(3);
    case 6:
    case 7:
        return h->major > 3 || (h->major == 3 && h->minor > 4);
    default:
        return false;
    }
}

bool UploadChecks::IsBiosReleaseValid(std::span<const uint8_t> file) const
{
    if (NoCheck)
        return true;
    const auto h = ReadHeader(file, ImageTrailer::BiosHeaderOffset(file));
    if (!h)
        return false;
    // Only 3.xx releases have known limits; every other release passes (the
    // board check above has already matched the image to the board).
    if (h->major != 3)
        return true;
    if ((info_.LayoutFlagA || info_.LayoutFlagB) && h->minor <= 57)
        return false;
    if (info_.Record.ModelChar == '_' && h->minor < 62)
        return false;
    if (SecondClass(info_.BoardCode) && info_.Record.SizeClass == 3 && h->minor < 57)
        return false;
    return true;
}

std::string BiosVersionText(std::span<const uint8_t> file)
{
    const auto offset = ImageTrailer::BiosHeaderOffset(file);
    if (!offset || uint64_t{*offset} + ImageTrailer::kMinorCode + 1 >= file.size())
        return "unknown version";
    const uint8_t* h = file.data() + *offset;
    const uint32_t major = VersionCodeValue(static_cast<char>(h[ImageTrailer::kMajorCode]),
                                            static_cast<char>(h[ImageTrailer::kMajorCode + 1]));
    return std::to_string(major) + "." + static_cast<char>(h[ImageTrailer::kMinorCode]) +
           static_cast<char>(h[ImageTrailer::kMinorCode + 1]);
}

} // namespace k32
