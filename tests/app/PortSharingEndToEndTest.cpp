// Two programs on one port, started as a technician could start them, by the
// same user (root when the tests run as root, whom exclusive mode does not
// stop): the program that polls the controller keeps the port; every later
// start on it is refused before it changes anything, and says why.
#include "common/BuildPaths.h"
#include "common/SimulatorProcess.h"
#include "common/WaitFor.h"
#include "platform/PosixSerialPort.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace k32::test {
namespace {

using namespace std::chrono_literals;

const std::string kPollAnswered = "TX 00 55 00 4E 90";

// kastrel32 under a shell that joins its standard error to its standard
// output, so that the test reads both.
bool StartProgram(ChildProcess& process, const std::filesystem::path& home, const std::vector<std::string>& args)
{
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" 2>&1", std::string(k32::test::BuildBinDir()) + "/kastrel32"};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return process.Start("/bin/sh", shellArgs, {"KASTREL32_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen"});
}

// The program's output up to the first line that holds text; empty when no
// such line came within limit.
std::string OutputUpTo(ChildProcess& process, const std::string& text, std::chrono::seconds limit)
{
    std::string output;
    const auto end = std::chrono::steady_clock::now() + Scaled(limit);
    while (std::chrono::steady_clock::now() < end) {
        const std::string line = process.ReadLine(100ms);
        if (line.empty())
            continue;
        output += line + "\n";
        if (line.find(text) != std::string::npos)
            return output;
    }
    ADD_FAILURE() << "no line with '" << text << "' in:\n" << output;
    return {};
}

// The speed the line is set to (a pty keeps the speed its user set); 0 when
// it cannot be read.
uint32_t LineSpeed(const std::filesystem::path& device)
{
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const uint32_t speed = GetCustomBaudRate(fd);
    ::close(fd);
    return speed;
}

TEST(PortSharingEndToEnd, LaterProgramsAreRefused_TheFirstPollsOnAtItsSpeed)
{
    TempFolder home;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(home.Path())) << sim.error;
    ChildProcess first;
    ASSERT_TRUE(StartProgram(first, home.Path(), {"BAUDRATE_115200"}));
    ASSERT_TRUE(WaitFor([&] { return sim.Count(kPollAnswered) >= 3; }, 10s)) << sim.Transcript();

    // A batch run on the same port, at another speed: refused; its report
    // has the run's failure line and the program ends by itself.
    const std::filesystem::path batchFolder = home / "batch";
    std::filesystem::create_directory(batchFolder);
    {
        ChildProcess second;
        ASSERT_TRUE(StartProgram(second, home.Path(), {batchFolder.string(), "NO_MONITOR"}));
        const std::string output = OutputUpTo(second, "in use by another program", 20s);
        EXPECT_NE(output.find("COM2: "), std::string::npos) << output;
        EXPECT_EQ(second.Wait(20s), 0);
        EXPECT_NE(ReadWholeFile(batchFolder / "Report.txt").find(" >>>>>  ERROR  >>>>>  serial port not available"),
                  std::string::npos)
            << ReadWholeFile(batchFolder / "Report.txt");
    }

    // After it has ended, a window on the same port: refused too, with the
    // port's message and the reason below it.
    {
        ChildProcess third;
        ASSERT_TRUE(StartProgram(third, home.Path(), {}));
        const std::string output = OutputUpTo(third, "in use by another program", 20s);
        EXPECT_NE(output.find("COMM port not available"), std::string::npos) << output;
        third.Stop();
    }

    // The first program polls on, at its own speed.
    const size_t answered = sim.Count(kPollAnswered);
    EXPECT_TRUE(WaitFor([&] { return sim.Count(kPollAnswered) >= answered + 3; }, 10s))
        << sim.Transcript();
    EXPECT_EQ(LineSpeed(sim.Link()), 115200u);
    first.Stop();
}

} // namespace
} // namespace k32::test
