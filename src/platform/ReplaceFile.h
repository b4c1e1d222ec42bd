#pragma once
// Replacing a file's whole content so that a crash or a failed write never
// leaves half a file: the new content goes to a temporary file in the same
// folder, is flushed to disk and renamed over the old file. The old file
// stays as it was when any step fails.
#include <filesystem>
#include <string>
#include <string_view>

namespace k32 {

// True when the file at path now holds data. A new file gets mode 0666 less
// the umask; an existing file keeps its permissions. On failure, *reason
// (when given) holds the system's reason and no temporary file is left.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view data, std::string* reason = nullptr);

} // namespace k32
