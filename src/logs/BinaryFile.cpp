/*
 * Reads a file whole into a shared byte vector and reads its big-endian fields by absolute offset.
 * Each read goes through Require, so a field outside the file throws MalformedFile. Load is
 * LoadAtMost without a size limit. The free functions at the end swap or digit-encode values in
 * place for the writers.
 */
#include "logs/BinaryFile.h"

#include "platform/PlainFile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace k32 {

std::optional<BinaryFile> BinaryFile::Load(const std::filesystem::path& path, std::string* reason)
{
    // With UINT64_MAX as the limit no file can be TooLarge, so a missing File here means an open,
    // size or read error with its Reason.
    Loaded loaded = LoadAtMost(path, UINT64_MAX);
    if (!loaded.File && reason)
        *reason = loaded.Reason;
    return std::move(loaded.File);
}

BinaryFile::Loaded BinaryFile::LoadAtMost(const std::filesystem::path& path, uint64_t largest)
{
    Loaded r;
    // A failure returns the partly filled result: File stays empty, and Size is kept once it was
    // read.
    auto fail = [&r](std::string why) {
        r.Reason = std::move(why);
        return std::move(r);
    };
    // Without blocking, and only a regular file: a FIFO chosen by mistake
    // would hold the program in open() until some other program wrote into it.
    PlainFile in;
    // errno is cleared first, so that a refusal that sets no errno is reported as "not a regular
    // file" rather than as a stale system error.
    errno = 0;
    if (!in.OpenForReading(path))
        return fail(errno ? std::strerror(errno) : "not a regular file");
    if (!in.Size(r.Size))
        return fail(std::strerror(errno ? errno : EIO));
    if (r.Size > largest) {
        r.TooLarge = true;
        return fail("larger than " + std::to_string(largest) + " bytes");
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(r.Size));
    } catch (const std::bad_alloc&) {
        return fail(std::strerror(ENOMEM));
    }
    // One read of the whole file; a file that shrinks meanwhile is read as
    // far as it goes.
    size_t got = 0;
    if (!in.Read(bytes.data(), bytes.size(), got))
        return fail(std::strerror(errno ? errno : EIO));
    // Trimmed to what was actually read, so Size() may be less than Loaded::Size.
    bytes.resize(got);
    r.File = BinaryFile(std::move(bytes));
    return r;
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
    // A zero length skips memchr. Otherwise the text ends at its first zero byte: the bytes
    // 'A','B',0,'C' read with lunghezza 4 give length 2.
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
    // An empty expected matches at any offset up to Size() without calling memcmp.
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
    // Each byte gets '0' added on its own, so a byte of 3 becomes '3', and a byte above 9 gives a
    // non-digit with no carry into the next.
    for (uint8_t& x : b)
        x = static_cast<uint8_t>(x + '0');
    std::memcpy(&d, b, 4);
}

} // namespace k32
