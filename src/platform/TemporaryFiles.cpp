#include "platform/TemporaryFiles.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace k32 {

namespace {

constexpr std::string_view kMark = ".tmp-";

// FNV-1a of the host name.
uint32_t HostHash()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        name[0] = '\0';
    uint32_t hash = 2166136261u;
    for (const char* c = name; *c; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash;
}

struct ProcessStat {
    char state = '?';
    uint64_t start = 0;
};

// State and start time of a process, from /proc/<pid>/stat: the fields after
// the command name (in parentheses, which may hold anything) are the state,
// then 18 more, then the start time.
std::optional<ProcessStat> ReadProcessStat(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return std::nullopt;
    char buffer[1024];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const std::string_view text(buffer, n);
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> fields;
    size_t at = close + 1;
    while (at < text.size() && fields.size() < 20) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            fields.push_back(text.substr(at, end - at));
        at = end;
    }
    ProcessStat s;
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    s.state = fields[0][0];
    const std::string_view start = fields[19];
    if (std::from_chars(start.data(), start.data() + start.size(), s.start).ec != std::errc())
        return std::nullopt;
    return s;
}

// A decimal number without sign or leading zeros (but "0" itself).
template <typename T>
std::optional<T> Number(std::string_view text, size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<uint32_t> HexHost(std::string_view text)
{
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return std::nullopt;
    uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

} // namespace

TemporaryWriter ThisWriter()
{
    // Taken again in a process forked off this one. Files are written from
    // more than one thread.
    static std::mutex guard;
    static TemporaryWriter cached;
    const pid_t pid = ::getpid();
    const std::lock_guard lock(guard);
    if (cached.pid != pid) {
        const std::optional<ProcessStat> s = ReadProcessStat(pid);
        cached = {HostHash(), pid, s ? s->start : 0};
    }
    return cached;
}

std::string TemporaryName(const std::string& fileName, const TemporaryWriter& writer, uint32_t n)
{
    char host[9];
    std::snprintf(host, sizeof host, "%08x", writer.host);
    return "." + fileName + std::string(kMark) + host + "-" + std::to_string(writer.pid) + "-" +
           std::to_string(writer.start) + "-" + std::to_string(n);
}

std::optional<TemporaryWriter> TemporaryWriterOf(std::string_view entryName)
{
    const size_t mark = entryName.rfind(kMark);
    // A leading dot and at least one character of the file's name before the mark.
    if (entryName.empty() || entryName[0] != '.' || mark == std::string_view::npos || mark < 2)
        return std::nullopt;
    std::string_view parts[4];
    std::string_view rest = entryName.substr(mark + kMark.size());
    for (int i = 0; i < 4; ++i) {
        const size_t dash = i < 3 ? rest.find('-') : std::string_view::npos;
        if (i < 3 && dash == std::string_view::npos)
            return std::nullopt;
        parts[i] = rest.substr(0, dash);
        rest = i < 3 ? rest.substr(dash + 1) : std::string_view();
    }
    const std::optional<uint32_t> host = HexHost(parts[0]);
    const std::optional<long> pid = Number<long>(parts[1], 10);
    const std::optional<uint64_t> start = Number<uint64_t>(parts[2], 20);
    if (!host || !pid || *pid <= 0 || *pid > INT_MAX || !start || !Number<uint32_t>(parts[3], 10))
        return std::nullopt;
    return TemporaryWriter{*host, static_cast<pid_t>(*pid), *start};
}

bool WriterGone(const TemporaryWriter& writer)
{
    if (writer.host != ThisWriter().host || writer.pid <= 0)
        return false;
    if (::kill(writer.pid, 0) != 0)
        return errno == ESRCH;  // EPERM: another user's process has the pid
    if (writer.start == 0)
        return false;
    const std::optional<ProcessStat> s = ReadProcessStat(writer.pid);
    if (!s)
        return false;
    // Another process took the pid over, or the writer has ended.
    return s->start != writer.start || s->state == 'Z' || s->state == 'X';
}

void RemoveAbandonedTemporaries(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    std::vector<std::string> gone;
    while (const dirent* e = ::readdir(dir)) {
        const std::optional<TemporaryWriter> writer = TemporaryWriterOf(e->d_name);
        struct stat st {};
        if (writer && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            WriterGone(*writer))
            gone.emplace_back(e->d_name);
    }
    // By name within the folder: a link put in a file's place meanwhile is
    // removed itself, never followed; a folder is not removed.
    for (const std::string& name : gone)
        ::unlinkat(fd, name.c_str(), 0);
    ::closedir(dir);
}

} // namespace k32
