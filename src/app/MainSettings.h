#pragma once
// The main window's settings in Kastrel32.cfg: COM port and address, the
// remembered folders of the upload tabs and of the last download, and the
// few options of this build.
//
// Drive letters have no meaning on Linux: the DRIVE keys are read and written
// back unchanged for files shared with other installations, but paths are
// built from the DIRECTORY keys only. A folder that does not exist is
// replaced by the default folder when read; the default folder is the user's
// home folder unless DIRECTORY/DEFAULT names an existing folder.
#include "platform/IniFile.h"

#include <string>

namespace k32 {

struct TabFolder {
    std::string drive;
    std::string folder;
};

struct MainSettingsValues {
    int ComPortNumber = 2;
    int ControllerAddress = 0;
    std::string DefaultDrive = "C";
    std::string DefaultDirectory;
    TabFolder Appl, Bios, Boot;
    std::string Dwl;
    // "" no known converter, "vvvv:pppp" its USB identity, "*" every port.
    std::string Converter;
    int BootAccessCode = 5807;
};

MainSettingsValues ReadMainSettings(const IniFile& ini);
// Writes the keys back in the order the program always has, in one write of
// the file; false (the file as it was) with *reason when it fails.
bool WriteMainSettings(IniFile& ini, const MainSettingsValues& v, std::string* reason = nullptr);

} // namespace k32
