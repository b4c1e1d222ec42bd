#pragma once
// Windows as the X window system holds them: an X server of the test's own
// (Xvfb), the title of a window as the window system shows it (its
// _NET_WM_NAME, read with xprop) and the titles of the windows that a
// process has on screen (xwininfo). The tools come from the Debian packages
// xvfb and x11-utils; without them the helpers say so in `error`.
#include "common/ChildProcess.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace k32::test {

// The output of a shell command; nothing when it could not run or failed.
inline std::optional<std::string> CommandOutput(const std::string& command)
{
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        out.append(chunk.data(), n);
    if (pclose(pipe) != 0)
        return std::nullopt;
    return out;
}

class XvfbServer {
public:
    // Starts Xvfb on a free display; false with the reason in error.
    // Servers started at the same moment by other tests may contend for one
    // display: the server is kept only when it still runs and its display
    // answers, else another is started.
    // -noreset: by default the server resets when its last client leaves,
    // and the check below is its first client. A client that connects
    // before the server has seen the check go (a loaded machine can hold
    // the server back for that long) is dropped by the reset, and Qt says
    // "could not connect to display".
    bool Start()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            process_.Stop();
            if (!process_.Start("/bin/sh",
                                {"-c", "exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset"})) {
                error = "cannot start /bin/sh";
                return false;
            }
            const std::string number = process_.ReadLine(std::chrono::seconds(15));
            if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
                error = "Xvfb did not start (Debian package xvfb is needed)";
                continue;
            }
            display = ":" + number;
            if (process_.Wait(std::chrono::milliseconds(0)) == -1 &&
                CommandOutput("DISPLAY=" + display + " xwininfo -root") && process_.Wait(std::chrono::milliseconds(0)) == -1)
                return true;
            error = "Xvfb on " + display + " did not answer";
        }
        return false;
    }

    std::string display;
    std::string error;

private:
    ChildProcess process_;
};

// A string property of a window as xprop prints it, unquoted; nothing when
// the window has none or xprop (x11-utils) is missing.
inline std::optional<std::string> WindowTextProperty(const std::string& display, unsigned long window,
                                                     const std::string& property)
{
    std::ostringstream command;
    command << "DISPLAY=" << display << " xprop -id " << window << " " << property;
    const std::optional<std::string> out = CommandOutput(command.str());
    if (!out)
        return std::nullopt;
    const size_t open = out->find(" = \"");
    const size_t close = out->rfind('"');
    if (open == std::string::npos || close <= open + 3)
        return std::nullopt;
    std::string text;
    for (size_t i = open + 4; i < close; ++i) {
        if ((*out)[i] == '\\' && i + 1 < close && ((*out)[i + 1] == '"' || (*out)[i + 1] == '\\'))
            ++i;
        text += (*out)[i];
    }
    return text;
}

// The titles of the top-level windows of process pid that are on screen.
// Nothing when xwininfo or xprop (x11-utils) cannot be run.
inline std::optional<std::vector<std::string>> ShownWindowTitles(const std::string& display, pid_t pid)
{
    const std::optional<std::string> tree = CommandOutput("DISPLAY=" + display + " xwininfo -root -children");
    if (!tree)
        return std::nullopt;
    std::vector<std::string> titles;
    const std::regex child(R"(^\s+(0x[0-9a-f]+) )");
    std::istringstream lines(*tree);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, child))
            continue;
        const unsigned long id = std::stoul(m[1].str(), nullptr, 16);
        const std::optional<std::string> info =
            CommandOutput("DISPLAY=" + display + " xwininfo -id " + std::to_string(id));
        if (!info || info->find("Map State: IsViewable") == std::string::npos)
            continue;
        const std::optional<std::string> pidText = CommandOutput(
            "DISPLAY=" + display + " xprop -id " + std::to_string(id) + " _NET_WM_PID");
        if (!pidText || pidText->find("= " + std::to_string(pid) + "\n") == std::string::npos)
            continue;
        titles.push_back(WindowTextProperty(display, id, "_NET_WM_NAME").value_or("(no _NET_WM_NAME)"));
    }
    return titles;
}

// A window manager on the display: windows get frames and are placed as a
// desktop places them.
class WindowManager {
public:
    // Starts openbox and waits until it manages the screen; false with the
    // reason in error.
    bool Start(const std::string& display)
    {
        if (!CommandOutput("command -v openbox")) {
            error = "openbox (Debian package openbox) is needed";
            return false;
        }
        // openbox runs its start-up command once it manages the screen and
        // the windows already there; a window mapped before then may be
        // left unmanaged, so the marker is waited for, not the root's
        // properties, which it sets earlier.
        char marker[] = "/tmp/k32-openbox-XXXXXX";
        const int fd = ::mkstemp(marker);
        if (fd < 0) {
            error = "cannot create a marker file";
            return false;
        }
        ::close(fd);
        ::unlink(marker);
        const std::string markerPath = marker;
        if (!process_.Start("/bin/sh",
                            {"-c", "exec openbox --sm-disable --startup \"touch " + markerPath + "\" 2>/dev/null"},
                            {"DISPLAY=" + display})) {
            error = "cannot start openbox";
            return false;
        }
        for (int i = 0; i < 1000; ++i) {
            if (::access(markerPath.c_str(), F_OK) == 0) {
                ::unlink(markerPath.c_str());
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = "openbox did not take the screen";
        return false;
    }

    std::string error;

private:
    ChildProcess process_;
};

} // namespace k32::test
