/*
 * Classifies files for upload to the NAND flash and builds the create request's header.
 * NandFileTypeOf lets a name's extension pick which content check may confirm a type code. A PC
 * path becomes a flash name through NandNameOf and NandNameBuffer. NandBuildHeader lays that
 * buffer out in 513 bytes with the number NandChooseFileNumber picks, the size, the CRC and the
 * type.
 */
#include "NandFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace k32 {

namespace {

// Reads four bytes from at, most significant first; callers check that at + 3 lies inside d.
uint32_t Be32(std::span<const uint8_t> d, size_t at)
{
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

} // namespace

int NandFileTypeByExtension(const std::string& text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return 0;
    // substr takes at most three characters after the first dot, fewer at the end: "a.iupx" still
    // gives "iup", while "a.b.iup" gives "b.i" and so kind 0.
    const std::string ext = text.substr(dot + 1, 3);
    if (ext == "iup")
        return kNandKindIup;
    if (ext == "blb")
        return kNandKindBlb;
    if (ext == "dev" || ext == "DEV")
        return kNandKindDev;
    if (ext == "bin")
        return kNandKindBin;
    if (ext == "grp")
        return kNandKindGrp;
    if (ext == "grt")
        return kNandKindGrt;
    return 0;
}

bool NandIsBlbImage(std::span<const uint8_t> data)
{
    if (data.size() < 4)
        return false;
    const uint64_t p = Be32(data, 0);
    if (p + 7 >= data.size())
        return false;
    const uint8_t third = data[p + 7];
    return data[p + 5] == 'B' && data[p + 6] == 'l' && (third == 'b' || third == '3' || third == '2');
}

bool NandIsIupImage(std::span<const uint8_t> data)
{
    if (data.size() < 10)
        return false;
    if (data[7] == 'I' && data[8] == 'u' && data[9] == 'p')
        return true;
    if (data[0] != 0x17)
        return false;
    // Byte 1 gives n and bytes 2-5 give b. The n bytes from b are searched, and the first '$'
    // decides through the pointer in its bytes q+2 to q+5.
    const uint64_t n = data[1];
    const uint64_t b = Be32(data, 2);
    for (uint64_t q = b; q < b + n; ++q) {
        if (q >= data.size())
            return false;
        if (data[q] != '$')
            continue;
        if (q + 5 >= data.size())
            return false;
        const uint64_t p = Be32(data, static_cast<size_t>(q + 2));
        if (p + 3 >= data.size())
            return false;
        return data[p + 1] == 'I' && data[p + 2] == 'u' && data[p + 3] == 'p';
    }
    return false;
}

std::string NandNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::array<uint8_t, kNandNameBufferSize>> NandNameBuffer(const std::string& name)
{
    if (name.size() >= kNandNameBufferSize)
        return std::nullopt;
    std::array<uint8_t, kNandNameBufferSize> buffer;
    // Every byte after the zero byte stays 0xFF: a 3-byte name gives its 3 bytes, then 0, then 252
    // bytes of 0xFF.
    buffer.fill(0xFF);
    std::memcpy(buffer.data(), name.data(), name.size());
    buffer[name.size()] = 0;
    return buffer;
}

std::string NandNameFromBuffer(std::span<const uint8_t> buffer)
{
    const size_t limit = std::min(buffer.size(), kNandNameBufferSize);
    const auto end = std::find(buffer.begin(), buffer.begin() + static_cast<long>(limit), uint8_t{0});
    return std::string(buffer.begin(), end);
}

std::string LastExtension(const std::string& path)
{
    const std::string name = NandNameOf(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

uint8_t NandFileTypeOf(const std::string& name, std::span<const uint8_t> content, bool grpFromGrt)
{
    // This is tested before the first-dot rule, so an extracted name like x.y.grp still gets
    // GrpFromGrt.
    if (grpFromGrt && LastExtension(name) == "grp")
        return nandtype::GrpFromGrt;
    const int kind = NandFileTypeByExtension(name);
    // An iup, blb or bin name whose content fails its check falls to Other, as do grp, grt and
    // unknown kinds.
    if (kind == kNandKindIup && NandIsIupImage(content))
        return nandtype::Iup;
    if ((kind == kNandKindBlb || kind == kNandKindBin) && NandIsBlbImage(content))
        return nandtype::Blb;
    if (kind == kNandKindDev)
        return nandtype::Dev;
    return nandtype::Other;
}

std::optional<std::string> NandLocalFileName(const std::string& listed)
{
    const std::string last = NandNameOf(listed);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    return last;
}

std::optional<uint16_t> NandChooseFileNumber(const std::vector<uint16_t>& numbers)
{
    if (numbers.empty())
        return 1;
    // numbers must be ascending, since back() is read as the largest; widening to 32 bits keeps
    // 65535 + 1 from wrapping. For example, {1, 2, 5} gives 6, and {1, ..., 38, 40} gives 39, the
    // i + 1 of the first i where numbers[i] is not i + 1.
    const uint32_t next = uint32_t{numbers.back()} + 1;
    if (next <= 38)
        return static_cast<uint16_t>(next);
    for (size_t i = 0; i <= 38; ++i)
        if (i >= numbers.size() || numbers[i] != i + 1)
            return static_cast<uint16_t>(i + 1);
    return std::nullopt;
}

std::vector<uint8_t> NandBuildHeader(const NandNewFile& file)
{
    // Every byte the fields below leave alone stays 0xFF. Byte 0 is 0, and the ten signature
    // characters fill bytes 1-10 without their terminating zero.
    std::vector<uint8_t> h(kNandHeaderSize, 0xFF);
    h[0] = 0;
    std::memcpy(h.data() + 1, kNandSignature, 10);
    h[kNandHeaderNumber] = static_cast<uint8_t>(file.number >> 8);
    h[kNandHeaderNumber + 1] = static_cast<uint8_t>(file.number & 0xFF);
    std::copy(file.opaque.begin(), file.opaque.end(), h.begin() + kNandHeaderOpaque);
    for (int i = 0; i < 4; ++i)
        h[kNandHeaderSize32 + static_cast<size_t>(i)] = static_cast<uint8_t>(file.size >> (24 - 8 * i));
    h[kNandHeaderCrc] = static_cast<uint8_t>(file.crc >> 8);
    h[kNandHeaderCrc + 1] = static_cast<uint8_t>(file.crc & 0xFF);
    h[kNandHeaderType] = file.type;
    std::copy(file.name.begin(), file.name.end(), h.begin() + kNandHeaderName);
    return h;
}

} // namespace k32
