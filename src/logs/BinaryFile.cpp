#include "logs/BinaryFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace k32 {

std::optional<BinaryFile> BinaryFile::Load(const std::filesystem::path& path, std::string* reason)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        if (reason)
            *reason = std::strerror(EISDIR);
        return std::nullopt;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        if (reason)
            *reason = std::strerror(errno ? errno : ENOENT);
        return std::nullopt;
    }
    // One read of the whole file; a file that changes meanwhile is read as
    // far as it goes.
    const std::streamoff size = in.tellg();
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    in.seekg(0);
    if (!bytes.empty()) {
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) {
        if (reason)
            *reason = std::strerror(errno ? errno : EIO);
        return std::nullopt;
    }
    return BinaryFile(std::move(bytes));
}

void BinaryFile::Require(uint64_t offset, uint64_t length) const
{
    if (!Holds(offset, length))
        throw MalformedFile("field at offset " + std::to_string(offset) + " (" + std::to_string(length) +
                            " bytes) lies outside the file of " + std::to_string(Size()) + " bytes");
}

uint16_t BinaryFile::LeggiWord(uint64_t offset) const
{
    Require(offset, 2);
    return BigEndianWord(bytes_->data() + offset);
}

uint32_t BinaryFile::LeggiDouble(uint64_t offset) const
{
    Require(offset, 4);
    return BigEndianDouble(bytes_->data() + offset);
}

TextRef BinaryFile::TextAt(uint64_t offset, uint32_t lunghezza) const
{
    Require(offset, lunghezza);
    const uint8_t* start = bytes_->data() + offset;
    const void* zero = lunghezza ? std::memchr(start, 0, lunghezza) : nullptr;
    const uint32_t length = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - start) : lunghezza;
    return {static_cast<uint32_t>(offset), length};
}

std::string BinaryFile::LeggiStringa(uint64_t offset, uint32_t lunghezza) const
{
    return std::string(View(TextAt(offset, lunghezza)));
}

bool BinaryFile::BytesEqual(uint64_t offset, std::string_view expected) const
{
    return Holds(offset, expected.size()) &&
           (expected.empty() || std::memcmp(bytes_->data() + offset, expected.data(), expected.size()) == 0);
}

void GiraWord(uint16_t& w)
{
    w = static_cast<uint16_t>((w >> 8) | (w << 8));
}

void GiraDouble(uint32_t& d)
{
    d = (d >> 24) | ((d >> 8) & 0xFF00u) | ((d << 8) & 0xFF0000u) | (d << 24);
}

void ASCII_Double(uint32_t& d)
{
    uint8_t b[4];
    std::memcpy(b, &d, 4);
    for (uint8_t& x : b)
        x = static_cast<uint8_t>(x + '0');
    std::memcpy(&d, b, 4);
}

} // namespace k32
