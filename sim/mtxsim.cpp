// mtxsim: the simulated controller on a pseudo-terminal, for end-to-end tests
// and for trying the program without hardware.
#include "platform/TickClock.h"
#include "sim/ControlCommands.h"
#include "sim/Controller.h"
#include "sim/HayesModem.h"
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
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace mtxsim;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "mtxsim: %s\n", message.c_str());
    return 1;
}

// What the modem made of the computer's bytes or of the time: results to the
// computer at once, data to the controller, the call's start and end.
void ApplyModemOutput(Controller& controller, HayesModem::Output& out, int master, bool wireTime)
{
    for (std::string& note : out.notes)
        controller.Note(std::move(note));
    if (!out.toComputer.empty()) {
        const ssize_t n = write(master, out.toComputer.data(), out.toComputer.size());
        if (n != static_cast<ssize_t>(out.toComputer.size()))
            controller.Note("line full: modem output lost");
    }
    if (!out.toFarEnd.empty())
        controller.Receive(out.toFarEnd, controller.Now(), wireTime ? controller.Baud() : 0);
    if (out.ended)
        controller.CallEnded();
    if (out.connected)
        controller.CallConnected();
    out = {};
}

// The line's character format and flow control as the program set them
// ("8N1, RTS/CTS"): a modem takes what its computer sets.
std::string LineFormat(int slave)
{
    termios t{};
    if (tcgetattr(slave, &t) != 0)
        return "unknown";
    const char* bits = (t.c_cflag & CSIZE) == CS8 ? "8" : (t.c_cflag & CSIZE) == CS7 ? "7" : "?";
    const char* parity = !(t.c_cflag & PARENB) ? "N" : (t.c_cflag & PARODD) ? "O" : "E";
    std::string text = std::string(bits) + parity + ((t.c_cflag & CSTOPB) ? "2" : "1");
    text += (t.c_cflag & CRTSCTS) ? ", RTS/CTS" : ", no flow control";
    return text;
}

// A pseudo-terminal has no DTR: the program drops it by setting speed 0,
// which its other end can read.
bool DtrDropped(int slave)
{
    termios t{};
    return tcgetattr(slave, &t) == 0 && (t.c_cflag & CBAUD) == B0;
}

// How often the modem looks at DTR while a call is off hook.
constexpr Micros kDtrLookInterval = 20 * kMicrosPerMs;

// The modem holds CTS low: the computer's port keeps what it writes. On a
// pseudo-terminal the terminal's queue stands for the port's: mtxsim stops
// reading it and fills it from its own end, so that the program's writes
// find it full. Returns the bytes put in.
size_t FillComputersQueue(int slave)
{
    const int flags = fcntl(slave, F_GETFL);
    if (flags < 0 || fcntl(slave, F_SETFL, flags | O_NONBLOCK) != 0)
        return 0;
    // Down to single bytes: a small write may find room where a large one
    // does not. The terminal moves what was written on to the reading end
    // a moment later, which makes room again: filled until a pause makes none.
    const std::vector<uint8_t> filler(4096, 0);
    size_t total = 0;
    for (int round = 0; round < 100; ++round) {
        size_t added = 0;
        for (size_t chunk = filler.size(); chunk > 0; chunk /= 4) {
            for (;;) {
                const ssize_t n = write(slave, filler.data(), chunk);
                if (n <= 0)
                    break;
                added += static_cast<size_t>(n);
            }
        }
        total += added;
        if (added == 0 && round > 0)
            break;
        usleep(10000);
    }
    fcntl(slave, F_SETFL, flags);
    return total;
}

// Drops what waits on the line from the computer.
void DropComputersQueue(int master)
{
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
}

// inotify tells when a process closes the slave device: then the program has
// hung up (mtxsim's own descriptor stays open until it ends). A CTS held low
// ends with the program's line: what it never sent is dropped.
// True when the line was opened again.
bool WatchEvents(Controller& controller, PtyLine& line, int inotifyFd, int watch, PtyService& service,
                 HayesModem* modem, bool& ctsHeld)
{
    bool opened = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(inotifyFd, buffer, sizeof buffer);
        if (n <= 0)
            return opened;
        for (ssize_t i = 0; i < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + i);
            if (e->wd != watch) {
                // A line that was replaced.
            } else if (e->mask & IN_OPEN) {
                controller.Note("line opened");
                opened = true;
            } else if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                line.ProgramClosed();
                service.DropOutgoing(); // still on the wire: nobody receives them
                controller.Note("line closed: exclusive mode cleared, unread replies dropped");
                if (ctsHeld) {
                    ctsHeld = false;
                    DropComputersQueue(line.Master());
                    controller.Note("modem: CTS up again; what the computer never sent is dropped");
                }
                // Closing a serial line drops DTR.
                if (modem) {
                    HayesModem::Output out;
                    modem->DtrDropped("line closed", out);
                    ApplyModemOutput(controller, out, line.Master(), false);
                }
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

    auto line = std::make_unique<PtyLine>();
    std::string error;
    if (!line->Open(error))
        return Fail(error);
    if (options.owner && !line->GiveTo(*options.owner, error))
        return Fail(error);

    constexpr uint32_t kWatched = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int watch = inotifyFd < 0 ? -1 : inotify_add_watch(inotifyFd, line->SlavePath().c_str(), kWatched);
    if (watch < 0)
        return Fail("cannot watch " + line->SlavePath() + ": " + std::strerror(errno));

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
    config.modem = options.modem;
    config.remotePassword = options.remotePassword;
    Controller controller(clock, config);
    std::unique_ptr<HayesModem> modem;
    if (options.modem) {
        HayesModem::Settings settings;
        settings.outcome = options.dialOutcome;
        settings.ringTime = Micros{options.ringMs} * kMicrosPerMs;
        modem = std::make_unique<HayesModem>(settings);
    }
    Micros nextDtrLook = 0;
    // The line's format is noted once each time the program opens it.
    bool lineFormatNoted = false;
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

    for (const std::string& l : options.controlLines) {
        if (error = ApplyControlCommand(l, controller); !error.empty()) {
            control.Remove();
            return Fail("--control-line " + l + ": " + error);
        }
    }

    if (!CreateLink(options.linkPath, line->SlavePath(), error)) {
        control.Remove();
        return Fail(error);
    }
    std::printf("mtxsim: serving address %u on %s -> %s\n", unsigned{options.address}, options.linkPath.c_str(),
                line->SlavePath().c_str());
    std::fflush(stdout);
    controller.Note("board " + options.board + ": " + std::string(controller.Board().description));

    if (wireTime)
        controller.Note("wire time at " + std::to_string(controller.Baud()) + " baud, 11 bits a byte");
    if (modem)
        controller.Note("behind a Hayes modem: the controller is reached by calling it");

    PtyService service(controller, line->Master(), wireTime);
    if (modem)
        service.SetModem({[&](std::span<const uint8_t> bytes) {
                              HayesModem::Output out;
                              modem->FromComputer(bytes, controller.Now(), out);
                              ApplyModemOutput(controller, out, line->Master(), wireTime);
                          },
                          [&] { return modem->OnLine(); }});

    // The far end hangs up: the carrier is gone, and a new pseudo-terminal
    // takes the line's place (the program's descriptor of the old one sees
    // the hang-up).
    auto farEndHangsUp = [&]() -> std::string {
        HayesModem::Output out;
        modem->FarEndHungUp(out);
        ApplyModemOutput(controller, out, line->Master(), wireTime);
        auto fresh = std::make_unique<PtyLine>();
        std::string problem;
        if (!fresh->Open(problem) || (options.owner && !fresh->GiveTo(*options.owner, problem)))
            return problem;
        inotify_rm_watch(inotifyFd, watch);
        watch = inotify_add_watch(inotifyFd, fresh->SlavePath().c_str(), kWatched);
        if (!CreateLink(options.linkPath, fresh->SlavePath(), problem))
            return problem;
        controller.Note("line hung up; " + options.linkPath + " -> " + fresh->SlavePath() + " now");
        line = std::move(fresh);
        service.SetMaster(line->Master());
        return {};
    };
    // The modem holds CTS low (control "hold-cts"): the line is not read.
    bool ctsHeld = false;
    // The control commands of the modem; nothing when the line is another.
    auto modemControl = [&](const std::string& l) -> std::optional<std::string> {
        if (!modem)
            return std::nullopt;
        if (l == "hangup")
            return farEndHangsUp();
        if (l == "hold-cts") {
            if (!modem->OnLine())
                return std::string("hold-cts needs a call on line");
            service.ReadRequests();  // what the computer sent before
            ctsHeld = true;
            const size_t filled = FillComputersQueue(line->Slave());
            controller.Note("modem: CTS held low (the computer's queue filled with " + std::to_string(filled) +
                            " bytes): nothing more is taken until the line is closed");
            return std::string();
        }
        if (l.rfind("dial-result ", 0) == 0) {
            const auto outcome = ParseDialOutcome(std::string_view(l).substr(12));
            if (!outcome)
                return std::string("dial-result takes answer, busy, no-carrier, no-dialtone, error or no-answer");
            modem->Config().outcome = *outcome;
            controller.Note("dials now give: " + l.substr(12));
            return std::string();
        }
        return std::nullopt;
    };

    // The controller hangs up (a fault) inside Poll. The carrier goes a
    // little after its last reply has been written: a pseudo-terminal closed
    // at once may drop bytes its other end has not read yet.
    constexpr Micros kCarrierDropDelay = 100 * kMicrosPerMs;
    std::optional<Micros> carrierDropAt;
    controller.SetOnHangUp([&] { carrierDropAt = controller.Now() + kCarrierDropDelay; });

    int status = 0;
    for (;;) {
        controller.Poll();
        if (modem) {
            HayesModem::Output out;
            modem->AdvanceTo(controller.Now(), out);
            if (modem->OffHook() && controller.Now() >= nextDtrLook) {
                nextDtrLook = controller.Now() + kDtrLookInterval;
                if (DtrDropped(line->Slave()))
                    modem->DtrDropped("speed 0", out);
            }
            ApplyModemOutput(controller, out, line->Master(), wireTime);
        }
        service.Service();
        if (carrierDropAt && controller.Now() >= *carrierDropAt) {
            carrierDropAt.reset();
            if (const std::string problem = farEndHangsUp(); !problem.empty()) {
                status = Fail("hang-up: " + problem);
                break;
            }
        }

        std::optional<Micros> next = service.NextWake();
        if (carrierDropAt && (!next || *carrierDropAt < *next))
            next = carrierDropAt;
        if (modem) {
            const std::optional<Micros> modemNext = modem->NextEventTime();
            if (modemNext && (!next || *modemNext < *next))
                next = modemNext;
            if (modem->OffHook() && (!next || nextDtrLook < *next))
                next = nextDtrLook;
        }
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
            {line->Master(), static_cast<short>(ctsHeld ? 0 : POLLIN), 0},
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
        if (fds[1].revents & POLLIN) {
            if (modem && !lineFormatNoted) {
                controller.Note("modem: line " + LineFormat(line->Slave()));
                lineFormatNoted = true;
            }
            service.ReadRequests();
        }
        if (fds[2].revents & POLLIN)
            if (WatchEvents(controller, *line, inotifyFd, watch, service, modem.get(), ctsHeld))
                lineFormatNoted = false;
        if (count == 4 && (fds[3].revents & POLLIN)) {
            std::vector<std::string> lines, errors;
            control.ReadLines(lines, errors);
            for (const std::string& l : lines) {
                if (const std::optional<std::string> m = modemControl(l)) {
                    if (!m->empty())
                        errors.push_back(*m);
                    continue;
                }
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

    RemoveLinkIfOurs(options.linkPath, line->SlavePath());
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
