#pragma once
// Upload files built byte by byte from their layouts, ZIP archives made by
// the real tools (the zip program and Python's zipfile), and an independent
// CRC for checking images.
#include "common/TempFolder.h"
#include "common/WholeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace k32::test {

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline void Put(Bytes& b, size_t at, const std::string& text)
{
    if (b.size() < at + text.size())
        b.resize(at + text.size(), 0);
    std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(at));
}

inline void PutBe32(Bytes& b, size_t at, uint32_t v)
{
    b.at(at) = static_cast<uint8_t>(v >> 24);
    b.at(at + 1) = static_cast<uint8_t>(v >> 16);
    b.at(at + 2) = static_cast<uint8_t>(v >> 8);
    b.at(at + 3) = static_cast<uint8_t>(v);
}

// Some recognisable data bytes.
inline Bytes Data(size_t n, uint8_t seed = 1)
{
    Bytes d(n);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        d[i] = static_cast<uint8_t>(x >> 16);
    }
    return d;
}

// --- Upload files ---

// Classic application: "Iup" at bytes 7-9.
inline Bytes IupFile(size_t size = 16)
{
    Bytes b(size, 0);
    Put(b, 7, "Iup");
    return b;
}

// A classic application of some recognisable data: "Iup" at bytes 7 to 9.
inline Bytes Iup(size_t size, uint8_t seed)
{
    Bytes b = Data(size, seed);
    Put(b, 7, "Iup");
    return b;
}

// Application in table form: 0x17, one entry, table at 8: '$', marker, pointer
// 16. With markerEqual the byte at 16 is the marker and "Iup" follows at 17.
inline Bytes IupTableFile(uint8_t marker = 0xAA, bool markerEqual = false, size_t size = 32)
{
    Bytes b(size, 0);
    b[0] = 0x17;
    b[1] = 1;
    PutBe32(b, 2, 8);
    b[8] = '$';
    b[9] = marker;
    PutBe32(b, 10, 16);
    if (markerEqual) {
        b[16] = marker;
        Put(b, 17, "Iup");
    } else {
        Put(b, 16, "Iup");
    }
    return b;
}

// A parameter file: nine zero bytes, the tag, 0xFF up to the header's end
// (16 bytes for "DEV" and "DE2", 18 for "DE3" and "DE4"), then the data.
inline Bytes ParamFile(const std::string& tag, const Bytes& data)
{
    const size_t header = (tag == "DEV" || tag == "DE2") ? 16 : 18;
    Bytes b(header, 0xFF);
    std::fill(b.begin(), b.begin() + 9, 0);
    Put(b, 9, tag);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The 30-byte header of a BOOT or BIOS image at file offset h: the tag at
// 14, version text "TAG  MM.mm " (major code at 20, minor at 23), board code at 30.
inline void PutImageHeader(Bytes& b, size_t h, const std::string& tag, const std::string& major,
                           const std::string& minor, uint8_t board)
{
    if (b.size() < h + 31)
        b.resize(h + 31, 0xFF);
    Put(b, h + 2, "Mar 15 2011 ");
    Put(b, h + 14, tag + "  " + major + "." + minor + " ");
    b.at(h + 30) = board;
}

// BOOT image: 0xFF, header at file offset h (cut where it passes the
// file's end), trailer pointer P = h.
inline Bytes BootFile(uint8_t board = '1', const std::string& major = "03", const std::string& minor = "05",
                      size_t size = 0x4000, size_t h = 0x100)
{
    Bytes b(size, 0xFF);
    PutImageHeader(b, h, "BOOT", major, minor, board);
    b.resize(size);
    PutBe32(b, size - 6, static_cast<uint32_t>(h));
    return b;
}

// BIOS image: loaded at 0x10000, so the trailer pointer is h + 0x10000.
inline Bytes BiosFile(uint8_t board = '1', const std::string& major = "03", const std::string& minor = "58",
                      size_t size = 0x40000, size_t h = 0x200)
{
    Bytes b(size, 0xFF);
    PutImageHeader(b, h, "BIOS", major, minor, board);
    b.resize(size);
    PutBe32(b, size - 6, static_cast<uint32_t>(h + 0x10000));
    return b;
}

// BLB: S = 8 at bytes 0-3, "Blb" at S + 5.
inline Bytes BlbFile(size_t size = 16)
{
    Bytes b(size, 0);
    PutBe32(b, 0, 8);
    Put(b, 13, "Blb");
    return b;
}

inline Bytes MagicFile(const std::string& magic, size_t size = 32)
{
    Bytes b = Data(size, 3);
    Put(b, 0, magic);
    return b;
}

// A public-variables file ("VARP") or a log project ("STP2") that the
// program's own readers take: layout version 1, no variable and no log, an
// empty language table after the header, then recognisable bytes up to `size`.
inline Bytes LogFile(const std::string& magic, size_t size = 200)
{
    const bool variables = magic == "VARP";
    // The header: 106 bytes of a public-variables file, 92 of a log project.
    const size_t languages = variables ? 106 : 92;
    Bytes b = Data(std::max(size, languages + 2), 5);
    std::fill(b.begin(), b.begin() + static_cast<long>(languages + 2), 0);
    Put(b, 0, magic);
    Put(b, 4, "0001");
    b[9] = 1;
    Put(b, 10, "DEMO APP");
    Put(b, 50, "0100");
    if (variables) {
        PutBe32(b, 54, static_cast<uint32_t>(languages));
    } else {
        Put(b, 54, "VARP");
        Put(b, 58, "0001");
        PutBe32(b, 62, static_cast<uint32_t>(languages));
    }
    return b;
}

// --- Files and tools ---

// Every path below a folder (links not followed), relative to it.
inline std::set<std::string> Tree(const std::filesystem::path& root)
{
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.insert(std::filesystem::relative(it->path(), root).string());
    return out;
}

inline bool ToolAvailable(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; a test fails when it does not succeed.
inline bool RunShell(const std::string& command)
{
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << command;
    return rc == 0;
}

inline std::string Quoted(const std::filesystem::path& p)
{
    std::string out = "'";
    for (char c : p.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string Hex(const std::string& s)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A member of an archive that Python's zipfile writes exactly as given:
// names are not cleaned, so hostile names can be made.
struct ZipMember {
    enum Kind { File, Folder, Link };
    std::string name;
    std::string data;       // a link's target for Link
    Kind kind = File;
    bool stored = false;    // else deflated
};

// Runs a Python program with python3 (a test fails when it cannot).
inline bool RunPython(const std::filesystem::path& scratch, const std::string& program)
{
    if (!ToolAvailable("python3")) {
        ADD_FAILURE() << "python3 is needed to build the test archives";
        return false;
    }
    const std::filesystem::path script = scratch / "make_zip.py";
    WriteWholeFile(script, program);
    return RunShell("python3 " + Quoted(script));
}

struct ZipContents {
    std::filesystem::path archive;
    std::vector<ZipMember> members;
};

// Writes the archives with one run of Python.
inline bool PythonZips(const std::vector<ZipContents>& archives)
{
    if (archives.empty())
        return true;
    std::string py = "import zipfile\n"
                     "def add(z, name, data, kind, stored):\n"
                     "    i = zipfile.ZipInfo(name)\n"
                     "    i.create_system = 3\n"
                     "    i.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED\n"
                     "    if kind == 'File': i.external_attr = 0o100644 << 16\n"
                     "    if kind == 'Folder': i.external_attr = (0o40755 << 16) | 0x10\n"
                     "    if kind == 'Link': i.external_attr = 0o120777 << 16\n"
                     "    z.writestr(i, data)\n";
    for (const ZipContents& a : archives) {
        py += "z = zipfile.ZipFile(bytes.fromhex('" + Hex(a.archive.string()) + "').decode(), 'w')\n";
        for (const ZipMember& m : a.members) {
            const char* kind = m.kind == ZipMember::File ? "File" : m.kind == ZipMember::Folder ? "Folder" : "Link";
            py += "add(z, bytes.fromhex('" + Hex(m.name) + "').decode(), bytes.fromhex('" + Hex(m.data) + "'), '" +
                  kind + "', " + (m.stored ? "True" : "False") + ")\n";
        }
        py += "z.close()\n";
    }
    return RunPython(archives.front().archive.parent_path(), py);
}

inline bool PythonZip(const std::filesystem::path& archive, const std::vector<ZipMember>& members)
{
    return PythonZips({{archive, members}});
}

// --- Members that cannot be extracted whole ---

// How an archive's first member is spoilt after the archive was written: a
// stored member with one byte of its data changed, so that its CRC no longer
// matches; or a deflated member whose stream begins with a block of the
// reserved type, which inflating refuses at once.
enum class MemberDamage { BadCrc, BrokenDeflate };

inline bool DamageFirstMember(const std::filesystem::path& archive, MemberDamage how)
{
    Bytes zip = ReadBytes(archive);
    const auto le16 = [&](size_t at) { return static_cast<size_t>(zip[at] | zip[at + 1] << 8); };
    if (zip.size() < 30 || zip[0] != 'P' || zip[1] != 'K' || zip[2] != 3 || zip[3] != 4)
        return false;
    const size_t method = le16(8);
    const size_t compressed = le16(18) | le16(20) << 16;
    const size_t data = 30 + le16(26) + le16(28);
    if (compressed < 2 || data + compressed > zip.size())
        return false;
    if (how == MemberDamage::BadCrc) {
        if (method != 0)
            return false;
        zip[data + compressed / 2] ^= 0x5A;
    } else {
        if (method != 8)
            return false;
        zip[data] = 0x07;  // last block, type 3
    }
    WriteBytes(archive, zip);
    return true;
}

// Runs extract in a child process whose files may not grow past `bytes`, as
// on a full disk (root is held to it too; a write beyond fails with EFBIG).
// 1 when extract reported a failure, 0 when it reported success, 2 when the
// limit could not be set, anything else when the child crashed.
inline int WithFileSizeLimit(rlim_t bytes, const std::function<bool()>& extractFails)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return 3;
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit l{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &l) != 0)
            ::_exit(2);
        ::_exit(extractFails() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

// --- Independent checks ---

// CRC-16/MODBUS bit by bit (not the table code under test).
inline uint16_t BitwiseCrc16(const uint8_t* data, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

} // namespace k32::test
