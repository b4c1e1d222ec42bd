#pragma once
// A file descriptor that closes itself, with whole reads and writes that go
// on after an interrupted call. Files named by the operator are opened
// without blocking and only when they are regular files: a FIFO or device
// chosen by mistake must not hang the program.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace k32 {

// Whole reads and writes on a descriptor, going on after an interrupted
// call: false on an error, errno telling which (ENOSPC for a file that takes
// no more); `done` says how far they got (a read stops early at the file's
// end).
bool ReadFully(int fd, void* data, size_t length, size_t& done);
bool WriteFully(int fd, const void* data, size_t length, size_t& done);

class PlainFile {
public:
    PlainFile() = default;
    ~PlainFile() { Close(); }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;

    // An existing regular file, for reading only.
    bool OpenForReading(const std::filesystem::path& path);
    // A new file for reading and writing, owner-only, emptied when it exists;
    // a link in its place is not followed (the open fails).
    bool Create(const std::filesystem::path& path);
    // A file the operator named, for writing: created, or emptied when it
    // exists (a link to a file is followed). Anything but a regular file is
    // refused without waiting: a FIFO with no reader, a device.
    bool CreateForWriting(const std::filesystem::path& path);
    // An existing regular file, for writing from its start; nothing is cut.
    bool OpenForWriting(const std::filesystem::path& path);

    bool IsOpen() const { return fd_ >= 0; }
    // The size; false when it cannot be taken.
    bool Size(uint64_t& size) const;
    bool Seek(uint64_t offset);
    // Reads up to `length` bytes: false on an error; `done` says how many
    // came (fewer at the file's end).
    bool Read(void* data, size_t length, size_t& done);
    // True only when every byte was written.
    bool Write(const void* data, size_t length);
    // Cuts the file to `size` bytes and goes on writing from there.
    bool CutTo(uint64_t size);
    // False when the close reports an error (a write that failed late).
    bool Close();

private:
    // Closes anything but a regular file; whether one is open.
    bool KeepIfRegular();

    int fd_ = -1;
};

} // namespace k32
