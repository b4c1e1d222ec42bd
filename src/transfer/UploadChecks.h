#pragma once
// The checks of a BIOS or BOOT image against the connected controller, made
// before it is written: is it built for this board, and is its release one
// that this controller can run. They read the image header through the
// image trailer (header offsets 20-21 major version code, 23-24 minor
// version code, 30 board code); a header that does not lie wholly inside the
// file fails every check. The command-line word NO_CHK lets every check pass.
#include "link/ControllerInfo.h"

#include <cstdint>
#include <span>
#include <string>

namespace k32 {

class UploadChecks {
public:
    explicit UploadChecks(const ControllerInfo& info) : info_(info) {}

    bool IsBiosForDevice(std::span<const uint8_t> file) const;
    bool IsBootForDevice(std::span<const uint8_t> file) const;
    bool IsBootReleaseValid(std::span<const uint8_t> file) const;
    bool IsBiosReleaseValid(std::span<const uint8_t> file) const;

    // NO_CHK was given.
    bool NoCheck = false;

private:
    const ControllerInfo& info_;
};

// The version of a BIOS image as the upload window shows it: the decimal
// value of the major version code, ".", the two characters of the minor code
// as stored ("3.58"); "unknown version" when the header is not in the file.
std::string BiosVersionText(std::span<const uint8_t> file);

} // namespace k32
