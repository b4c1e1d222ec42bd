#pragma once
// Files written whole: the new content goes to a temporary file in the same
// folder (named by TemporaryName, which says who writes it), is flushed to
// disk and renamed over the file only once all of it is written. A failed
// write, a cancel or a killed process leave the old file (or none) under
// the name, never a cut one. Every write into a folder removes the
// temporary files there whose writers are gone (TemporaryFiles.h), and
// those of its own name in the form of earlier builds (".<name>.tmp-<n>")
// that are older than this run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace k32 {

// What a file written whole does with a file that has its name: replaces it,
// or leaves it and is refused (the name must be new).
enum class Existing { Replace, Refuse };

class AsideFile {
public:
    AsideFile() = default;
    // What is not committed goes.
    ~AsideFile() { Discard(); }
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    // Starts the new content of `target`: a temporary file beside it (beside
    // a link's target when target is a link, so the link stays a link).
    // Refused when the folder does not take a new file or target is not a
    // regular file (a folder, a FIFO, a device). With Existing::Refuse,
    // refused when anything has the name already, and Commit will not put
    // the content over a file that took the name meanwhile. *reason gets
    // the system's reason on failure.
    bool Open(const std::filesystem::path& target, std::string* reason = nullptr,
              Existing existing = Existing::Replace);
    bool IsOpen() const { return fd_ >= 0; }
    // True only when every byte was written.
    bool Write(const void* data, size_t length);
    // Bytes written so far.
    uint64_t Size() const { return size_; }
    // Cuts what was written back to `size` bytes, so that a write that
    // failed halfway leaves nothing of itself; the content can then be
    // committed again.
    bool CutTo(uint64_t size);
    // Puts the content in place: flushed, closed and renamed over the target.
    // A new file gets mode 0666 less the umask; an existing one keeps its
    // permissions. False when a write failed (and was not cut back) or any
    // step fails; the temporary file is then removed and the old file stays.
    bool Commit(std::string* reason = nullptr);
    // Drops the new content: the temporary file is removed, the old file stays.
    void Discard();
    // The file that Commit replaces.
    const std::filesystem::path& Target() const { return target_; }
    // The temporary file while the content is not committed: another writer
    // of this process may add to it (the records of a log download).
    const std::filesystem::path& TemporaryPath() const { return temp_; }

private:
    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    uint64_t size_ = 0;
    bool existed_ = false;
    Existing existing_ = Existing::Replace;
    unsigned keepMode_ = 0;
    int error_ = 0;
};

// Where a write to path goes: through a link to the file it names, so that
// a file kept elsewhere through a link is replaced there and the link stays
// a link.
std::filesystem::path WriteTarget(const std::filesystem::path& path);

// The whole content of a file at once, through AsideFile. True when the file
// at path now holds data; on failure *reason (when given) holds the system's
// reason and the old file stays as it was.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view data, std::string* reason = nullptr);

// Whether a file could be written whole at path now: a temporary file can be
// made beside it (and is removed at once).
bool CanReplaceFile(const std::filesystem::path& path, std::string* reason = nullptr);

} // namespace k32
