#pragma once
// Extraction of ZIP archives into a folder: every member, or the one member
// whose name matches a mask without regard to case. Stored folders are
// recreated, existing files overwritten, nothing is asked or printed, bytes
// are written unchanged and stored access rights are not restored.
//
// The archive is outside input, so before anything is written every member
// is checked: its name must be a relative path that stays inside the target
// folder ("\" and "/" both separate; absolute names, drive prefixes such as
// "C:" and ".." components are refused), it must be a plain file or a folder
// (links, devices, pipes and sockets are refused), and the member count and
// the total size are capped far above any flash area. One bad member fails
// the whole archive and nothing is extracted. Writing never follows a link
// that may already lie in the target folder.
//
// Each member is read whole, with its CRC and size checked, before it takes
// the place of a file of its name (written aside and renamed over it): a
// damaged member or a full disk leaves an older file as it was.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace k32 {

struct UnzipLimits {
    uint64_t MaxMembers = 10000;
    // Sum of the uncompressed sizes of the members extracted.
    uint64_t MaxTotalBytes = uint64_t{64} << 20;
};

// The relative path that a member name (or a file name taken from an
// archive's index) stands for inside a folder; nothing when the name is
// empty, absolute, has a drive prefix or a ".." component. "." and empty
// components are dropped; a name that is left with no component is refused.
std::optional<std::filesystem::path> SafeRelativePath(std::string_view name);

class UnzipAdapter {
public:
    virtual ~UnzipAdapter() = default;

    // Extracts the members of `archive` that match `mask` into `folder`.
    // No folder: the archive's own folder. No mask, or "*.*": every member;
    // any other mask is one member name, compared with the whole stored name
    // ("\" read as "/") without regard to case. The folder must exist.
    // True on FAILURE (not a ZIP archive, unreadable, an unsafe or encrypted
    // member, a limit passed, no member matching the mask, a write error).
    virtual bool UnzipToFolder(const std::filesystem::path& archive,
                               const std::optional<std::filesystem::path>& folder = std::nullopt,
                               const std::optional<std::string>& mask = std::nullopt);

    // Extracts the one member whose whole stored name ("\" read as "/") is
    // `member`, compared without regard to case (a member of exactly that
    // case wins over others that differ only in case; several of those and
    // none exact is a failure), into the file `target`, whatever the
    // member's case. The target's folder must exist; the other members are
    // checked as for UnzipToFolder but not written. True on FAILURE.
    virtual bool UnzipMemberToFile(const std::filesystem::path& archive, const std::string& member,
                                   const std::filesystem::path& target);

    // Why the last extraction failed (for logs and tests; not shown to the operator).
    const std::string& LastError() const { return lastError_; }

    UnzipLimits Limits;

protected:
    std::string lastError_;
};

} // namespace k32
