/*
 * Reads the main window's settings from the configuration file and writes them back.
 * ReadMainSettings starts from the defaults and replaces an out-of-range port or address with its
 * default. It settles DefaultDirectory first, and every tab folder then falls back to it.
 * WriteMainSettings hands eleven keys to the file in a single WriteStrings call; Converter and
 * BootAccessCode are read but are not among the keys written.
 */
#include "MainSettings.h"

#include "platform/ProgramFolder.h"

#include <filesystem>
#include <system_error>

namespace k32 {
namespace {

// True only for a non-empty, absolute path that names an existing directory, so a relative path is
// refused even if it exists under the working directory. The error_code overload keeps a
// filesystem error from throwing: an unreadable path simply counts as no folder.
bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::path(path).is_absolute() && std::filesystem::is_directory(path, ec);
}

} // namespace

MainSettingsValues ReadMainSettings(const IniFile& ini)
{
    MainSettingsValues v;
    v.ComPortNumber = static_cast<int>(ini.ReadInteger("COMMUNICATION", "COMM", 2));
    v.ControllerAddress = static_cast<int>(ini.ReadInteger("COMMUNICATION", "ADDR", 0));
    // A bad value gets the same default as a missing key, e.g. COMM=25 becomes 2 and ADDR=32
    // becomes 0. These ranges, 1..20 and 0..31, are the same as those of the window's Comm and
    // Addr spin boxes.
    if (v.ComPortNumber < 1 || v.ComPortNumber > 20)
        v.ComPortNumber = 2;
    if (v.ControllerAddress < 0 || v.ControllerAddress > 31)
        v.ControllerAddress = 0;
    v.Converter = ini.ReadString("COMMUNICATION", "CONVERTER", "");
    // The access code is taken as read, with no range check.
    v.BootAccessCode = static_cast<int>(ini.ReadInteger("OPTIONS", "BOOT_ACCESS_CODE", 5807));

    v.DefaultDrive = ini.ReadString("DRIVE", "DEFAULT", "C");
    // The default folder must be settled before the lambda below, since it is both the key default
    // and the fallback of every other folder.
    const std::string storedDefault = ini.ReadString("DIRECTORY", "DEFAULT", "");
    v.DefaultDirectory = IsFolder(storedDefault) ? storedDefault : HomeFolder().string();

    // The key's default is DefaultDirectory itself, so a missing key and a key naming a vanished
    // folder both end up as the default folder.
    auto folder = [&](const char* key) {
        const std::string f = ini.ReadString("DIRECTORY", key, v.DefaultDirectory);
        return IsFolder(f) ? f : v.DefaultDirectory;
    };
    // Only the folder goes through the existence check; the drive letter is copied as read, with
    // DefaultDrive for a missing key.
    v.Appl = {ini.ReadString("DRIVE", "APPL", v.DefaultDrive), folder("APPL")};
    v.Bios = {ini.ReadString("DRIVE", "BIOS", v.DefaultDrive), folder("BIOS")};
    v.Boot = {ini.ReadString("DRIVE", "BOOT", v.DefaultDrive), folder("BOOT")};
    v.Dwl = folder("DWL");
    return v;
}

// Returns whatever WriteStrings returns, and passes reason straight on to it, null included.
bool WriteMainSettings(IniFile& ini, const MainSettingsValues& v, std::string* reason)
{
    return ini.WriteStrings({{"COMMUNICATION", "COMM", std::to_string(v.ComPortNumber)},
                             {"COMMUNICATION", "ADDR", std::to_string(v.ControllerAddress)},
                             {"DRIVE", "DEFAULT", v.DefaultDrive},
                             {"DIRECTORY", "DEFAULT", v.DefaultDirectory},
                             {"DRIVE", "APPL", v.Appl.drive},
                             {"DRIVE", "BIOS", v.Bios.drive},
                             {"DRIVE", "BOOT", v.Boot.drive},
                             {"DIRECTORY", "APPL", v.Appl.folder},
                             {"DIRECTORY", "BIOS", v.Bios.folder},
                             {"DIRECTORY", "BOOT", v.Boot.folder},
                             {"DIRECTORY", "DWL", v.Dwl}},
                            reason);
}

} // namespace k32
