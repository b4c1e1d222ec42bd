#pragma once
// The temporary files beside files written whole (AsideFile). A writer
// killed before its rename leaves its temporary file; as downloads, CSV
// files and new archives carry dates or pass numbers in their names, the
// same name is seldom written again, so leftovers are looked for in the
// whole folder. To tell a leftover from a file a running program is still
// writing, the name says who writes it:
//
//   .<file name>.tmp-<host>-<pid>-<start>-<n>
//
//   host   8 hex digits of a hash of the machine's host name: a folder may be
//          shared with other machines, whose processes cannot be checked
//   pid    the writing process
//   start  its start time (clock ticks after boot, as the kernel counts
//          them; 0 when unknown), so that a pid a later process took over
//          does not keep a leftover alive
//   n      a random number that tells apart the files of one process
//
// A file is removed only when it is a plain file of the folder (a link or a
// folder of such a name is left alone, and nothing is followed) and its
// writer is known to be gone: no process has its pid, or the process with
// that pid started at another time, or it has ended and not been reaped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace k32 {

struct TemporaryWriter {
    uint32_t host = 0;
    pid_t pid = 0;
    uint64_t start = 0;
    bool operator==(const TemporaryWriter&) const = default;
};

// This process.
TemporaryWriter ThisWriter();

// The name of a temporary file of fileName written by writer.
std::string TemporaryName(const std::string& fileName, const TemporaryWriter& writer, uint32_t n);

// The writer a folder entry's name gives; nothing when the name is not one
// of a temporary file.
std::optional<TemporaryWriter> TemporaryWriterOf(std::string_view entryName);

// Whether the writer is known to have ended. False when that cannot be told
// (another machine's, a process of another user whose start is hidden).
bool WriterGone(const TemporaryWriter& writer);

// Removes the temporary files in folder whose writers are gone.
void RemoveAbandonedTemporaries(const std::filesystem::path& folder);

} // namespace k32
