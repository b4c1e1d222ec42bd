/*
 * Extracts ZIP members with libzip in two passes so that a bad archive writes nothing. OpenChecked
 * opens the archive and vets every member first: its name through SafeRelativePath, the Unix type
 * bits, a known size, no encryption and the member cap. The public methods then pick members by
 * mask or by name and cap their summed sizes. Only then is anything written: MakeFolders builds
 * each folder chain and WriteMember buffers a whole member before ReplaceFileContents puts it in
 * place. Both public methods keep the reason in lastError_ and return true on failure.
 */
#include "UnzipAdapter.h"

#include "platform/ReplaceFile.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace k32 {

namespace fs = std::filesystem;

namespace {

char Lower(char c)
{
    // ASCII-only folding that does not depend on the locale; bytes outside 'A'..'Z', such as those
    // of UTF-8 names, must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameWithoutCase(std::string_view a, std::string_view b)
{
    // The four-iterator std::equal also compares lengths, so "a.bin" never matches "a.bin.bak".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string Slashes(std::string_view name)
{
    std::string s(name);
    // Names stored with either separator then compare and split alike, e.g. "dir\\A.BIN" becomes
    // "dir/A.BIN".
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

struct ZipCloser {
    // zip_discard closes without writing anything back; the archive is opened read-only.
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

// A member of the archive, checked.
struct Member {
    // libzip's index of the member, used later to open it for reading; size is its uncompressed
    // size from zip_stat.
    zip_uint64_t index = 0;
    std::string name;       // as stored, "\" read as "/"
    fs::path relative;
    bool folder = false;
    uint64_t size = 0;
};

// Creates (or accepts) each folder of `relative` below `root`, refusing any
// component that exists as something other than a real folder: a link there
// would lead the write outside the target folder.
bool MakeFolders(const fs::path& root, const fs::path& relative, std::string& error)
{
    fs::path at = root;
    // Each prefix is tested with symlink_status, which does not follow links. For relative "a/b",
    // root/a is tested, then root/a/b.
    for (const fs::path& part : relative) {
        at /= part;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(at, ec);
        if (st.type() == fs::file_type::not_found) {
            // create_directory returns false with no error when the folder already exists, so only
            // a set error code fails here.
            if (!fs::create_directory(at, ec) && ec) {
                error = "cannot create folder " + at.string() + ": " + ec.message();
                return false;
            }
        } else if (st.type() != fs::file_type::directory) {
            error = at.string() + " exists and is not a folder";
            return false;
        }
    }
    return true;
}

// Reads the member whole and puts it in place of the file `target`, whose
// folder exists. The bytes go to a temporary file beside the target, which
// is renamed over it only after the whole member was read and its CRC and
// size checked (libzip checks both at the member's end): a damaged member or
// a full disk leaves an older file of the name as it was.
bool WriteMember(zip_t* zip, const Member& m, const fs::path& target, uint64_t& written, uint64_t cap,
                 std::string& error)
{
    // Neither a link planted under the member's name nor a folder is replaced.
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    if (st.type() != fs::file_type::not_found && st.type() != fs::file_type::regular) {
        error = target.string() + " exists and is not a plain file";
        return false;
    }
    ZipFileHandle in(zip_fopen_index(zip, m.index, 0));
    if (!in) {
        error = "cannot read member " + m.relative.string() + ": " + zip_strerror(zip);
        return false;
    }
    std::string data;
    // The stated size is a ceiling: the loop below refuses to grow past it.
    data.reserve(static_cast<size_t>(m.size));
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            error = "member " + m.relative.string() + " is damaged: " + zip_file_strerror(in.get());
            return false;
        }
        if (n == 0)
            break;
        // written counts across every member of one call, so cap bounds the call's total and not
        // each member alone.
        written += static_cast<uint64_t>(n);
        // The sizes were checked before, but a damaged archive may hold more than it says.
        if (data.size() + static_cast<uint64_t>(n) > m.size || written > cap) {
            error = "member " + m.relative.string() + " is larger than the archive says";
            return false;
        }
        data.append(buffer.data(), static_cast<size_t>(n));
    }
    std::string reason;
    if (!ReplaceFileContents(target, data, &reason)) {
        error = "cannot write " + target.string() + ": " + reason;
        return false;
    }
    return true;
}

// The archive opened, with every member checked: a relative name that stays
// inside the target folder, a plain file or a folder, no encryption, and no
// more members than the limit. Nothing when any check fails (`error` says why).
struct CheckedArchive {
    ZipHandle zip;
    std::vector<Member> members;
};

std::optional<CheckedArchive> OpenChecked(const fs::path& archive, const UnzipLimits& limits, std::string& error)
{
    // The std::nullopt this returns converts to the empty optional that OpenChecked returns.
    auto fail = [&error](std::string why) {
        error = std::move(why);
        return std::nullopt;
    };
    int zerr = 0;
    CheckedArchive out;
    // zip_open reports its failure only as a code in zerr, which is turned into text through a
    // zip_error_t.
    out.zip.reset(zip_open(archive.c_str(), ZIP_RDONLY, &zerr));
    if (!out.zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        std::string why = archive.string() + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        return fail(why);
    }
    zip_t* zip = out.zip.get();

    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0)
        return fail("cannot list the archive");
    // The count is refused before the loop, so a huge directory costs no work per member.
    if (static_cast<uint64_t>(count) > limits.MaxMembers)
        return fail("too many members: " + std::to_string(count));

    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* rawName = zip_get_name(zip, i, 0);
        if (!rawName)
            return fail("member " + std::to_string(i) + " has no name");
        const std::string name = Slashes(rawName);
        const std::optional<fs::path> relative = SafeRelativePath(name);
        if (!relative)
            return fail("unsafe member name: " + std::string(rawName));

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip, i, 0, &opsys, &attributes) != 0)
            return fail("cannot read the attributes of " + name);
        // The name cannot be empty here because SafeRelativePath refused it, so back() is valid.
        bool folderEntry = name.back() == '/';
        if (opsys == ZIP_OPSYS_UNIX) {
            // For Unix-made archives the high 16 bits hold st_mode. A type of 0 (none stored)
            // passes as a file; links, devices, pipes and sockets fail. Other systems are judged
            // by the trailing slash alone.
            const mode_t type = (attributes >> 16) & S_IFMT;
            if (type == S_IFDIR)
                folderEntry = true;
            else if (type != 0 && type != S_IFREG)
                return fail("member is not a plain file or folder: " + name);
        }

        zip_stat_t st;
        zip_stat_init(&st);
        // A member whose uncompressed size is unknown cannot be held to the caps, so it fails the
        // archive.
        if (zip_stat_index(zip, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return fail("cannot read the size of " + name);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return fail("member is encrypted: " + name);
        out.members.push_back({i, name, *relative, folderEntry, st.size});
    }
    return out;
}

} // namespace

std::optional<fs::path> SafeRelativePath(std::string_view name)
{
    const std::string s = Slashes(name);
    if (s.empty() || s[0] == '/')
        return std::nullopt;
    // A letter followed by ':' is a drive prefix, e.g. "c:x.bin", even with no slash after it.
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')))
        return std::nullopt;
    fs::path out;
    size_t start = 0;
    // Using <= visits the part after the last slash. Example: "./a//b/" keeps only "a" and "b";
    // "a/../b" is refused although it would stay inside.
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos)
            end = s.size();
        const std::string part = s.substr(start, end - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            out /= part;
        start = end + 1;
    }
    // A name made only of "." and slashes, such as "./", leaves no component.
    if (out.empty())
        return std::nullopt;
    return out;
}

bool UnzipAdapter::UnzipToFolder(const fs::path& archive, const std::optional<fs::path>& folder,
                                 const std::optional<std::string>& mask)
{
    lastError_.clear();
    auto fail = [this](std::string why) {
        lastError_ = std::move(why);
        return true;
    };

    // With no folder given, the member names resolve against the archive's own folder.
    const fs::path root = folder ? *folder : archive.parent_path();
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return fail("target folder " + root.string() + " does not exist");

    // OpenChecked writes its reason straight into lastError_, so only the failure flag is returned
    // here.
    std::optional<CheckedArchive> checked = OpenChecked(archive, Limits, lastError_);
    if (!checked)
        return true;

    // "*.*" is matched literally as every member; any other mask is one exact name, not a
    // wildcard.
    const bool everyMember = !mask || *mask == "*.*";
    const std::string wanted = mask ? Slashes(*mask) : std::string();
    std::vector<Member> chosen;
    uint64_t total = 0;
    for (const Member& m : checked->members) {
        if (!everyMember && !SameWithoutCase(m.name, wanted))
            continue;
        total += m.size;
        // Sizes of the chosen members only are summed, and all before any write, so an oversized
        // choice writes nothing.
        if (total > Limits.MaxTotalBytes)
            return fail("archive too large: more than " + std::to_string(Limits.MaxTotalBytes) + " bytes");
        chosen.push_back(m);
    }
    if (!everyMember && chosen.empty())
        return fail("no member named " + *mask);

    uint64_t written = 0;
    for (const Member& m : chosen) {
        std::string why;
        // A folder member only needs its folders. A file first needs its parent chain, and &&
        // skips the write if that fails. A failure midway leaves the earlier members written.
        const bool ok = m.folder ? MakeFolders(root, m.relative, why)
                                 : MakeFolders(root, m.relative.parent_path(), why) &&
                                       WriteMember(checked->zip.get(), m, root / m.relative, written,
                                                   Limits.MaxTotalBytes, why);
        if (!ok)
            return fail(why);
    }
    return false;
}

bool UnzipAdapter::UnzipMemberToFile(const fs::path& archive, const std::string& member, const fs::path& target)
{
    lastError_.clear();
    auto fail = [this](std::string why) {
        lastError_ = std::move(why);
        return true;
    };

    std::error_code ec;
    // A bare file name has an empty parent, so the current folder is checked instead.
    if (!fs::is_directory(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec))
        return fail("target folder " + target.parent_path().string() + " does not exist");

    std::optional<CheckedArchive> checked = OpenChecked(archive, Limits, lastError_);
    if (!checked)
        return true;

    const std::string wanted = Slashes(member);
    const Member* exact = nullptr;
    std::vector<const Member*> alike;
    // Folder entries are skipped. Every case-insensitive match is collected, the first exact-case
    // one included.
    for (const Member& m : checked->members) {
        if (m.folder || !SameWithoutCase(m.name, wanted))
            continue;
        if (m.name == wanted && !exact)
            exact = &m;
        alike.push_back(&m);
    }
    // Asked for "a.bin" with members "A.bin" and "a.BIN": no exact match and two alike fail. Asked
    // for "A.bin", the exact one wins.
    if (!exact && alike.size() > 1)
        return fail("several members named " + member + " differing only in case");
    const Member* m = exact ? exact : alike.empty() ? nullptr : alike.front();
    if (!m)
        return fail("no member named " + member);
    // One member is held to the whole-archive byte cap; WriteMember checks it again while reading.
    if (m->size > Limits.MaxTotalBytes)
        return fail("archive too large: more than " + std::to_string(Limits.MaxTotalBytes) + " bytes");

    uint64_t written = 0;
    std::string why;
    if (!WriteMember(checked->zip.get(), *m, target, written, Limits.MaxTotalBytes, why))
        return fail(why);
    return false;
}

} // namespace k32
