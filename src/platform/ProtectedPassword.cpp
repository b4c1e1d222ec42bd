/*
 * Encrypts and decrypts the stored remote password with a key file that only this user may hold,
 * and finds the default key folder. Protect and Reveal each start libsodium and then load the key
 * through LoadKey. LoadKey checks the folder, reads the key with ReadKey and, for Protect alone,
 * makes the folder and key when they are missing. The call then seals or opens a Base64 blob of a
 * version byte, a nonce, the ciphertext and the tag. The key sits in a stack KeyHolder, so it is
 * wiped on every return path, and each failure returns nothing along with one line of problem
 * text.
 */
#include "platform/ProtectedPassword.h"

#include "platform/ProgramFolder.h"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace k32 {

namespace {

// The first byte of every blob. Reveal refuses any other value, and the byte is also the
// authenticated extra data, so changing it stops decryption.
constexpr uint8_t kVersion = 1;
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// In libsodium these are 24 bytes for the nonce and 16 for the tag, and the blob lays both out
// around the ciphertext.
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(kKeyBytes == 32);

using Key = std::array<uint8_t, kKeyBytes>;

// The key wiped when it goes.
struct KeyHolder {
    Key key{};
    // This runs on every return path of Protect and Reveal, so the key is zeroed however the call
    // ends.
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool SodiumReady()
{
    // sodium_init returns 1 when libsodium is already started, so testing for at least 0 lets
    // every call pass through it again.
    return sodium_init() >= 0;
}

std::string Errno(int error)
{
    return std::strerror(error);
}

// The folder must be ours, a real folder, and nobody else may write in it
// (they could put their own key there).
bool CheckFolder(const std::filesystem::path& folder, std::string& problem)
{
    struct stat st {};
    // lstat is used rather than stat, so a link to a folder is not S_ISDIR here and is refused.
    if (::lstat(folder.c_str(), &st) != 0) {
        problem = "the key folder " + folder.string() + " cannot be looked at: " + Errno(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        problem = "the key folder " + folder.string() + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        problem = "the key folder " + folder.string() + " belongs to another user";
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        problem = "others may write in the key folder " + folder.string();
        return false;
    }
    return true;
}

bool MakeFolder(const std::filesystem::path& folder, std::string& problem)
{
    std::error_code ec;
    // The parents as the data folders of a user are made: for this user alone.
    std::filesystem::path partial;
    // Each component is made from the root down with mode 0700, and one that exists is left as it
    // is. Only the last folder is checked afterwards, so parents that already existed keep their
    // own modes.
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            problem = "the key folder " + folder.string() + " cannot be made: " + Errno(errno);
            return false;
        }
    }
    return CheckFolder(folder, problem);
}

enum class KeyRead { Read, Missing, Refused };

KeyRead ReadKey(const std::filesystem::path& path, Key& key, std::string& problem)
{
    struct stat st {};
    // Only ENOENT counts as Missing, which lets LoadKey create the key. Any other error refuses
    // it.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return KeyRead::Missing;
        problem = "the key " + path.string() + " cannot be looked at: " + Errno(errno);
        return KeyRead::Refused;
    }
    // Looked at before it is opened: a key someone else owns is refused
    // whether it can be read or not.
    if (!S_ISREG(st.st_mode)) {
        problem = "the key " + path.string() + " is not a plain file";
        return KeyRead::Refused;
    }
    if (st.st_uid != ::geteuid()) {
        problem = "the key " + path.string() + " belongs to another user";
        return KeyRead::Refused;
    }
    if ((st.st_mode & 077) != 0) {
        problem = "others may read or change the key " + path.string() + " (it must have mode 0600)";
        return KeyRead::Refused;
    }
    // O_NOFOLLOW refuses a link placed at the path after the lstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem = "the key " + path.string() + " cannot be read: " + Errno(errno);
        return KeyRead::Refused;
    }
    struct stat opened {};
    ssize_t n = -1;
    // The opened file must be the same inode that lstat judged and exactly 32 bytes long.
    // Otherwise nothing is read, n stays -1, and the key is refused.
    if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
        opened.st_size == static_cast<off_t>(kKeyBytes))
        n = ::read(fd, key.data(), key.size());
    ::close(fd);
    // A short read also ends up here.
    if (n != static_cast<ssize_t>(key.size())) {
        problem = "the key " + path.string() + " is not a key of " + std::to_string(kKeyBytes) + " bytes";
        return KeyRead::Refused;
    }
    return KeyRead::Read;
}

// Written whole beside it, then linked into place: the key appears whole
// or not at all, and a key made meanwhile by another run is kept.
bool CreateKey(const std::filesystem::path& path, std::string& problem)
{
    // mkstemp replaces the six X's with a unique suffix and creates the file exclusively.
    std::string pattern = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        problem = "the key " + path.string() + " cannot be made: " + Errno(errno);
        return false;
    }
    KeyHolder fresh;
    randombytes_buf(fresh.key.data(), fresh.key.size());
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, fresh.key.data(), fresh.key.size()) == static_cast<ssize_t>(fresh.key.size()) &&
                         ::fsync(fd) == 0;
    // errno is saved before close, which could overwrite it.
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(pattern.c_str());
        problem = "the key " + path.string() + " cannot be written: " + Errno(writeError);
        return false;
    }
    // link fails with EEXIST when the name is already taken. The key already in place is then kept
    // and this one is dropped. The temporary name is unlinked in either case.
    const bool linked = ::link(pattern.c_str(), path.c_str()) == 0 || errno == EEXIST;
    const int linkError = errno;
    ::unlink(pattern.c_str());
    if (!linked) {
        problem = "the key " + path.string() + " cannot be made: " + Errno(linkError);
        return false;
    }
    return true;
}

bool LoadKey(const std::filesystem::path& folder, const std::filesystem::path& path, bool create, Key& key,
             std::string& problem)
{
    // Reveal passes create as false, so the folder must already exist and pass the checks.
    if (!create && !CheckFolder(folder, problem))
        return false;
    if (create && !MakeFolder(folder, problem))
        return false;
    switch (ReadKey(path, key, problem)) {
    case KeyRead::Read:
        return true;
    case KeyRead::Refused:
        return false;
    case KeyRead::Missing:
        break;
    }
    if (!create) {
        problem = "there is no key (" + path.string() + ")";
        return false;
    }
    if (!CreateKey(path, problem))
        return false;
    // The key is read again so that the key returned is the one on disk, including a key that
    // another run linked first.
    return ReadKey(path, key, problem) == KeyRead::Read;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "é" is C3 A9, so
// "aé" counts as 2.
size_t Utf8Characters(const std::string& s)
{
    size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

std::filesystem::path DefaultKeyFolder()
{
    // An unset, empty or relative value falls through to the home folder.
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is to be ignored.
    if (data && *data == '/')
        return std::filesystem::path(data) / "kastrel32";
    return HomeFolder() / ".local" / "share" / "kastrel32";
}

bool ProtectedPassword::IsClearPassword(const std::string& stored)
{
    // Any output of Protect is at least 41 bytes, which is 56 Base64 characters, so it is never
    // taken as a clear password.
    return Utf8Characters(stored) <= 4;
}

std::optional<std::string> ProtectedPassword::Protect(const std::string& password, std::string& problem) const
{
    problem.clear();
    if (!SodiumReady()) {
        problem = "the password cannot be protected: libsodium does not start";
        return std::nullopt;
    }
    KeyHolder k;
    if (!LoadKey(folder_, KeyPath(), true, k.key, problem))
        return std::nullopt;

    // For a 6-byte password the blob is 1 + 24 + 6 + 16 = 47 bytes.
    std::vector<uint8_t> blob(1 + kNonceBytes + password.size() + kTagBytes);
    blob[0] = kVersion;
    uint8_t* nonce = blob.data() + 1;
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long length = 0;
    // The version byte goes in as additional data, so it is authenticated but not encrypted. The
    // ciphertext and tag are written after the nonce.
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob.data() + 1 + kNonceBytes, &length,
                                               reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                                               blob.data(), 1, nullptr, nonce, k.key.data());
    // ENCODED_LEN counts the closing NUL: 47 bytes give 64 characters plus 1, and the resize drops
    // the NUL.
    std::string text(sodium_base64_ENCODED_LEN(blob.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), blob.data(), blob.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::optional<std::string> ProtectedPassword::Reveal(const std::string& stored, std::string& problem) const
{
    problem.clear();
    if (IsClearPassword(stored))
        return stored;
    const std::string unreadable = "the stored password cannot be read: ";
    if (!SodiumReady()) {
        problem = unreadable + "libsodium does not start";
        return std::nullopt;
    }
    // Decoding always yields fewer bytes than there are Base64 characters, so stored.size() is
    // enough room.
    std::vector<uint8_t> blob(stored.size());
    size_t length = 0;
    // The minimum of 41 bytes (the blob of an empty password) keeps the subtractions below from
    // going negative.
    if (sodium_base642bin(blob.data(), blob.size(), stored.data(), stored.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < 1 + kNonceBytes + kTagBytes || blob[0] != kVersion) {
        problem = unreadable + "it is not in the form this program writes";
        return std::nullopt;
    }
    KeyHolder k;
    std::string keyProblem;
    // A missing key is an error here, because Reveal never creates one.
    if (!LoadKey(folder_, KeyPath(), false, k.key, keyProblem)) {
        problem = unreadable + keyProblem;
        return std::nullopt;
    }
    const size_t cipherLength = length - 1 - kNonceBytes;
    // For the 47-byte example, cipherLength is 22 and the password buffer is 6 bytes.
    std::string password(cipherLength - kTagBytes, '\0');
    unsigned long long plainLength = 0;
    // The nonce is read from blob bytes 1 to 24. A tag that does not match fails the call, and the
    // partly filled buffer is dropped.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<uint8_t*>(password.data()), &plainLength,
                                                   nullptr, blob.data() + 1 + kNonceBytes, cipherLength, blob.data(),
                                                   1, blob.data() + 1, k.key.data()) != 0) {
        problem = unreadable + "it was changed, or protected with another key";
        return std::nullopt;
    }
    password.resize(plainLength);
    return password;
}

} // namespace k32
