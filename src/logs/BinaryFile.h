#pragma once
// The helpers through which every binary file of the log subsystem is read:
// public-variables files, log projects and log data. Every number in these
// files is big-endian and every field is read by its absolute offset.
//
// A file is read whole into memory and closed at once, so no handle stays
// open and no file stays locked. Each read is checked against the file's
// size: a field that lies outside the file throws MalformedFile, which the
// readers turn into the message that a file of the wrong kind gets.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace k32 {

// A field lies outside the file.
class MalformedFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a text of a file lies: it is shown and compared as these bytes.
struct TextRef {
    uint32_t Offset = 0;
    uint32_t Length = 0;
};

class BinaryFile {
public:
    BinaryFile() : bytes_(std::make_shared<const std::vector<uint8_t>>()) {}
    explicit BinaryFile(std::vector<uint8_t> bytes)
        : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)))
    {
    }

    // Reads the whole file; nothing when it cannot be opened or read, with
    // the system's reason in *reason. Only a regular file is read, and it is
    // opened without waiting: a FIFO, a device or a folder is refused.
    static std::optional<BinaryFile> Load(const std::filesystem::path& path, std::string* reason = nullptr);

    struct Loaded;
    // As Load, but a file larger than `largest` bytes (by the size the file
    // system gives) is not read at all.
    static Loaded LoadAtMost(const std::filesystem::path& path, uint64_t largest);

    size_t Size() const { return bytes_->size(); }
    std::span<const uint8_t> Bytes() const { return *bytes_; }

    // True when `length` bytes from `offset` lie inside the file.
    bool Holds(uint64_t offset, uint64_t length) const
    {
        return offset <= Size() && length <= Size() - offset;
    }

    // The 16-bit and 32-bit numbers at an offset, in host order (reading and
    // the byte swap are one step here).
    uint16_t LeggiWord(uint64_t offset) const;
    uint32_t LeggiDouble(uint64_t offset) const;
    // A text at its stated length: it ends at its first zero byte, other bytes
    // are kept as they are, and it may be of any length the file holds.
    std::string LeggiStringa(uint64_t offset, uint32_t lunghezza) const;
    // The same text as a place in the file, for texts kept by many rows.
    TextRef TextAt(uint64_t offset, uint32_t lunghezza) const;
    std::string_view View(TextRef t) const
    {
        return {reinterpret_cast<const char*>(bytes_->data()) + t.Offset, t.Length};
    }
    // The stored bytes at an offset equal `expected` (magic words and
    // language codes are compared as stored).
    bool BytesEqual(uint64_t offset, std::string_view expected) const;

private:
    void Require(uint64_t offset, uint64_t length) const;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

struct BinaryFile::Loaded {
    std::optional<BinaryFile> File;
    // Nothing was read: the file is larger than asked for.
    bool TooLarge = false;
    uint64_t Size = 0;
    // Why it could not be opened or read.
    std::string Reason;
};

// Big-endian values of a byte buffer without checks; the caller has checked.
inline uint16_t BigEndianWord(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t BigEndianDouble(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// In-place helpers of the file writers: swap the two bytes of a word,
// reverse the four bytes of a double word, and turn each of the four bytes
// of a double word into a digit character by adding '0' (no carry between
// bytes), as a project release of four digit characters is written.
void GiraWord(uint16_t& w);
void GiraDouble(uint32_t& d);
void ASCII_Double(uint32_t& d);

} // namespace k32
