#pragma once
// mtxsim as a separate process serving a pseudo-terminal that a program
// folder maps as COMn, with its transcript file and control FIFO.
#include "common/BinDir.h"
#include "common/ChildProcess.h"
#include "common/TempFolder.h"
#include "common/WholeFile.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace k32::test {

class SimulatorProcess {
public:
    // Starts mtxsim on programFolder/ports/COM<com>. False with the reason in
    // error when it does not come up.
    bool Start(const std::filesystem::path& programFolder, int com = 2, std::vector<std::string> extra = {})
    {
        std::filesystem::create_directories(programFolder / "ports");
        link_ = programFolder / "ports" / ("COM" + std::to_string(com));
        transcript_ = programFolder / "mtxsim-transcript.txt";
        control_ = programFolder / "mtxsim-control";
        std::vector<std::string> args = {"--link", link_.string(), "--transcript", transcript_.string(), "--control",
                                         control_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string program = BinDir() + "/mtxsim";
        if (!process_.Start(program, args)) {
            error = "cannot start " + program;
            return false;
        }
        startLine = process_.ReadLine(Scaled(std::chrono::seconds(5)));
        if (startLine.rfind("mtxsim: serving", 0) != 0) {
            error = "mtxsim did not start (first line: '" + startLine + "')";
            return false;
        }
        return true;
    }

    // Sends one command line on the control FIFO.
    bool Control(const std::string& command)
    {
        std::ofstream fifo(control_);
        fifo << command << "\n";
        return static_cast<bool>(fifo);
    }

    std::string Transcript() const { return ReadWholeFile(transcript_); }
    size_t Count(const std::string& text) const
    {
        const std::string t = Transcript();
        size_t n = 0;
        for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1))
            ++n;
        return n;
    }

    void Stop() { process_.Stop(); }
    const std::filesystem::path& Link() const { return link_; }

    std::string error;
    std::string startLine;

private:
    ChildProcess process_;
    std::filesystem::path link_, transcript_, control_;
};

} // namespace k32::test
