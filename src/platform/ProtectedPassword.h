#pragma once
// The remote password as the settings file keeps it: protected with a key
// that only this user may read, never in clear.
//
// The stored value is Base64 (standard alphabet, padded) of a version byte,
// a random nonce and the password encrypted and authenticated with that key
// (XChaCha20-Poly1305 of libsodium, the version byte authenticated with it).
// A changed value, or one protected with another key, does not decrypt: it
// never turns into a wrong password.
//
// The key is 32 random bytes in the file remote.key of the key folder,
// $XDG_DATA_HOME/kastrel32 (~/.local/share/kastrel32): never in the program
// folder, which may be ~/.config/kastrel32 and be copied with the settings.
// The folder is made with mode 0700 and the key with 0600, the key created
// exclusively and whole. A key or folder that another user owns, a key that
// others may read, a folder that others may write, a link in its place or a
// key of another size is refused: then nothing is protected and nothing
// revealed.
//
// A stored value of four characters or fewer is a password kept in clear by
// older settings files: it is taken as it is (and written protected at the
// next chance by the caller).
#include <filesystem>
#include <optional>
#include <string>

namespace k32 {

// $XDG_DATA_HOME/kastrel32, or ~/.local/share/kastrel32.
std::filesystem::path DefaultKeyFolder();

class ProtectedPassword {
public:
    explicit ProtectedPassword(std::filesystem::path keyFolder) : folder_(std::move(keyFolder)) {}

    // The value to store for password; the key is made when there is none.
    // Nothing, with problem filled (one line, without the password), when
    // no usable key can be had.
    std::optional<std::string> Protect(const std::string& password, std::string& problem) const;
    // The password a stored value holds. Nothing, with problem filled, when
    // it cannot be read (no key, a refused key, a changed value, another
    // key's value). Never makes a key.
    std::optional<std::string> Reveal(const std::string& stored, std::string& problem) const;

    // A stored value of at most four characters (UTF-8) is a password in clear.
    static bool IsClearPassword(const std::string& stored);

    std::filesystem::path KeyPath() const { return folder_ / "remote.key"; }

private:
    std::filesystem::path folder_;
};

} // namespace k32
