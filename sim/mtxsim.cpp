// mtxsim: the simulated controller on a pseudo-terminal, for end-to-end tests
// and for trying the program without hardware.
#include "platform/TickClock.h"
#include "sim/ControlCommands.h"
#include "sim/Controller.h"
#include "sim/LogAreaFiles.h"
#include "sim/LogFixture.h"
#include "sim/MtxsimOptions.h"
#include "sim/PtyLine.h"
#include "sim/PtyService.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using namespace mtxsim;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "mtxsim: %s\n", message.c_str());
    return 1;
}

// inotify tells when a process closes the slave device: then the program has
// hung up (mtxsim's own descriptor stays open until it ends).
void WatchEvents(Controller& controller, PtyLine& line, int inotifyFd, PtyService& service)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
            if (e->mask & IN_OPEN) {
                controller.Note("line opened");
            } else if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                line.ProgramClosed();
                service.DropOutgoing(); // still on the wire: nobody receives them
                controller.Note("line closed: exclusive mode cleared, unread replies dropped");
            }
            i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

int Run(const MtxsimOptions& options)
{
    // Signals are taken through a descriptor, in the serving loop; blocked
    // from the start so that none is lost during set-up.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalFd < 0)
        return Fail(std::string("signalfd: ") + std::strerror(errno));

    std::unique_ptr<FILE, int (*)(FILE*)> transcriptFile(nullptr, fclose);
    FILE* transcript = nullptr;
    if (options.transcriptPath == "-") {
        transcript = stdout;
    } else if (!options.transcriptPath.empty()) {
        transcriptFile.reset(std::fopen(options.transcriptPath.c_str(), "we"));
        if (!transcriptFile)
            return Fail("cannot write the transcript " + options.transcriptPath + ": " + std::strerror(errno));
        transcript = transcriptFile.get();
        setvbuf(transcript, nullptr, _IOLBF, 0); // a test reads it while mtxsim runs
    }

    PtyLine line;
    std::string error;
    if (!line.Open(error))
        return Fail(error);
    if (options.owner && !line.GiveTo(*options.owner, error))
        return Fail(error);

    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0 ||
        inotify_add_watch(inotifyFd, line.SlavePath().c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        return Fail("cannot watch " + line.SlavePath() + ": " + std::strerror(errno));

    ControlFifo control;
    if (!options.controlPath.empty() && !control.Create(options.controlPath, error))
        return Fail(error);

    k32::SystemTickClock clock;
    ControllerConfig config;
    config.address = options.address;
    config.password = options.password;
    config.latencyMs = options.latencyMs;
    config.fallbackMs = options.fallbackMs;
    // Without --wire-baud bytes pass the pseudo-terminal at once.
    const bool wireTime = options.wireBaud.has_value();
    config.wireTime = wireTime;
    config.baud = options.wireBaud.value_or(config.baud);
    config.board = *FindBoard(options.board); // the options name only boards that exist
    Controller controller(clock, config);
    const auto started = std::chrono::steady_clock::now();
    controller.SetFineClock([started] {
        return static_cast<Micros>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
    });
    controller.transcript().SetKeepRecords(false);
    if (transcript)
        controller.transcript().SetLineSink([transcript](const std::string& text) {
            std::fputs(text.c_str(), transcript);
            std::fputc('\n', transcript);
        });
    if (options.logPacketBytes)
        controller.LogLimits().bytes = *options.logPacketBytes;
    for (const auto& source : options.logAreas) {
        LogArea area;
        if (source.folder.empty())
            area = source.threeLogs ? ThreeLogArea() : DemoLogArea();
        else
            error = ReadLogAreaFolder(source.folder, area);
        if (error.empty())
            error = controller.StoreLogArea(source.flash, std::move(area));
        if (!error.empty()) {
            control.Remove();
            return Fail("log flash " + std::to_string(source.flash) + " of board " + options.board + ": " + error);
        }
    }

    if (!CreateLink(options.linkPath, line.SlavePath(), error)) {
        control.Remove();
        return Fail(error);
    }
    std::printf("mtxsim: serving address %u on %s -> %s\n", unsigned{options.address}, options.linkPath.c_str(),
                line.SlavePath().c_str());
    std::fflush(stdout);
    controller.Note("board " + options.board + ": " + std::string(controller.Board().description));

    if (wireTime)
        controller.Note("wire time at " + std::to_string(controller.Baud()) + " baud, 11 bits a byte");

    PtyService service(controller, line.Master(), wireTime);
    int status = 0;
    for (;;) {
        service.Service();

        const std::optional<Micros> next = service.NextWake();
        // Waits to the microsecond: a reply leaves when its wire time is over.
        timespec timeout{};
        const timespec* wait = nullptr;
        if (next) {
            const Micros left = std::max<Micros>(0, *next - controller.Now());
            timeout.tv_sec = static_cast<time_t>(left / 1000000);
            timeout.tv_nsec = static_cast<long>(left % 1000000) * 1000;
            wait = &timeout;
        }
        pollfd fds[4] = {
            {signalFd, POLLIN, 0},
            {line.Master(), POLLIN, 0},
            {inotifyFd, POLLIN, 0},
            {control.Descriptor(), POLLIN, 0},
        };
        const nfds_t count = control.Descriptor() >= 0 ? 4 : 3;
        if (ppoll(fds, count, wait, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            status = Fail(std::string("poll: ") + std::strerror(errno));
            break;
        }
        controller.Poll(); // notes below carry the time they happened
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                controller.Note("signal " + std::to_string(info.ssi_signo) + ": stopping");
            break;
        }
        if (fds[1].revents & POLLIN)
            service.ReadRequests();
        if (fds[2].revents & POLLIN)
            WatchEvents(controller, line, inotifyFd, service);
        if (count == 4 && (fds[3].revents & POLLIN)) {
            std::vector<std::string> lines, errors;
            control.ReadLines(lines, errors);
            for (const std::string& l : lines) {
                const std::string e = ApplyControlCommand(l, controller);
                if (!e.empty())
                    errors.push_back(e);
            }
            for (const std::string& e : errors) {
                std::fprintf(stderr, "mtxsim: control: %s\n", e.c_str());
                controller.Note("control refused: " + e);
            }
        }
    }

    RemoveLinkIfOurs(options.linkPath, line.SlavePath());
    control.Remove();
    close(inotifyFd);
    close(signalFd);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const ParsedOptions parsed = ParseMtxsimOptions(argc, argv);
    if (parsed.help) {
        std::fputs(kMtxsimUsage, stdout);
        return 0;
    }
    if (parsed.listBoards) {
        std::fputs(BoardList().c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "mtxsim: %s\n%s", parsed.error.c_str(), kMtxsimUsage);
        return 2;
    }
    return Run(parsed.options);
}
