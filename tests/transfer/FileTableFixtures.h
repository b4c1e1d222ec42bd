#pragma once
// Files and images of boards with a file table, worked out independently of
// the program: table-form IUP and BLB files, the file table ("MTXFAT") for
// given offsets, and the whole application image the format asks for.
#include "transfer/Fixtures.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace k32::test {

// A table-form application: recognisable data under the form's first 19 bytes.
inline Bytes FileTableIup(size_t size, uint8_t seed = 1)
{
    Bytes b = Data(size, seed);
    const Bytes form = IupTableFile();
    std::copy(form.begin(), form.begin() + 19, b.begin());
    return b;
}

// A BLB: S = 8, "Blb" at 13, data around it; `last` replaces the 'b'.
inline Bytes FileTableBlb(size_t size, uint8_t seed = 2, uint8_t last = 'b')
{
    Bytes b = Data(size, seed);
    const Bytes form = BlbFile();
    std::copy(form.begin(), form.end(), b.begin());
    b[15] = last;
    return b;
}

inline void PutBe16(Bytes& b, size_t at, uint16_t v)
{
    b.at(at) = static_cast<uint8_t>(v >> 8);
    b.at(at + 1) = static_cast<uint8_t>(v);
}

// The table for IUP files at the given offsets and a BLB; the optional
// entries follow when their offsets are given.
inline Bytes FileTableOf(const std::vector<uint32_t>& iups, uint32_t blb,
                         std::optional<std::pair<uint32_t, uint16_t>> test = {},  // offset, true size
                         std::optional<uint32_t> keyMap = {}, std::optional<uint32_t> grp = {})
{
    Bytes t = {'M', 'T', 'X', 'F', 'A', 'T', 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01, 0x00, 0x14, 0x14};
    t.push_back(static_cast<uint8_t>(iups.size()));
    auto be32 = [&t](uint32_t v) {
        t.resize(t.size() + 4);
        PutBe32(t, t.size() - 4, v);
    };
    for (uint32_t o : iups)
        be32(o);
    t.insert(t.end(), {0x0A, 0x01});
    be32(blb);
    if (test) {
        t.insert(t.end(), {0xEE, 0x01});
        be32(test->first);
        t.resize(t.size() + 2);
        PutBe16(t, t.size() - 2, test->second);
    }
    if (keyMap) {
        t.insert(t.end(), {0x50, 0x01});
        be32(*keyMap);
    }
    if (grp) {
        t.insert(t.end(), {0x46, 0x01});
        be32(*grp);
    }
    t.insert(t.end(), {0xFF, 0xFF});
    PutBe16(t, 7, static_cast<uint16_t>(t.size()));
    return t;
}

// The image the format asks for: the data, the table behind them, filler to
// the next 64 KB boundary but one when fewer than 6 bytes are left, the inner
// trailer (T, CRC low byte first) at its end, the outer trailer (T, CRC high
// byte first) at the area's end. CRCs computed bit by bit.
inline Bytes ExpectedFileTableImage(const Bytes& data, const Bytes& table, uint32_t len, uint32_t& used)
{
    Bytes image(len, 0xFF);
    std::copy(data.begin(), data.end(), image.begin());
    std::copy(table.begin(), table.end(), image.begin() + static_cast<long>(data.size()));
    const uint32_t t = static_cast<uint32_t>(data.size());
    const uint32_t c = t + static_cast<uint32_t>(table.size());
    uint32_t filler = 0x10000 - c % 0x10000;
    if (filler < 6)
        filler += 0x10000;
    used = c + filler;
    PutBe32(image, used - 6, t);
    const uint16_t inner = BitwiseCrc16(image.data(), used - 2);
    image[used - 2] = static_cast<uint8_t>(inner);
    image[used - 1] = static_cast<uint8_t>(inner >> 8);
    PutBe32(image, len - 6, t);
    const uint16_t outer = BitwiseCrc16(image.data(), len - 2);
    image[len - 2] = static_cast<uint8_t>(outer >> 8);
    image[len - 1] = static_cast<uint8_t>(outer);
    return image;
}

inline Bytes Joined(std::initializer_list<const Bytes*> parts)
{
    Bytes all;
    for (const Bytes* p : parts)
        all.insert(all.end(), p->begin(), p->end());
    return all;
}

// Every name below a folder (links not followed) with its content.
inline std::map<std::string, std::string> Listing(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        out[fs::relative(it->path(), root).string()] = it->is_regular_file() ? ReadWholeFile(it->path()) : "";
    return out;
}

} // namespace k32::test
