// mtxsim as a process, over its pseudo-terminal, in real time.
#include "common/BuildPaths.h"
#include "SimTestSupport.h"
#include "common/WaitFor.h"
#include "common/WholeFile.h"
#include "platform/PosixSerialPort.h"
#include "sim/Boards.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace simtest;
using namespace std::chrono_literals;

namespace {

// The uid and gid the test drops to when it runs as root. Start also passes it to mtxsim as
// --owner so that user can open the link.
constexpr uid_t kNobody = 65534;
// The mtxsim binary in the build's binary folder. Spawn execs it, and SetUp fails every test when
// it is missing.
const std::string kMtxsim = std::string(k32::test::BuildBinDir()) + "/mtxsim";

// A started mtxsim with the read ends of pipes on its standard output and error. When the pipes
// could not be made, pid stays -1, and each caller's ASSERT_GT on pid then fails.
struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
    int err = -1; // its standard error
};

// Forks, points the child's descriptors 1 and 2 at the two pipes, and execs kMtxsim with args
// after argv[0]. The pipes are O_CLOEXEC, so only the duplicated 1 and 2 reach mtxsim. The parent
// keeps only the read ends, so end of file comes once the child's copies are closed.
Child Spawn(const std::vector<std::string>& args)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on descriptors 1 and 2, so they survive execv while the
        // original pipe ends close.
        dup2(out[1], 1);
        dup2(err[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kMtxsim.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kMtxsim.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the forked test process's atexit handlers and
        // stdio buffers. WaitExit then reports 127.
        _exit(127);
    }
    // Without closing the parent's write ends, ReadAllOf would never see end of file, because the
    // parent itself would still hold a writer.
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

// Reads one line from fd, waiting at most timeout.
std::string ReadLine(int fd, std::chrono::milliseconds timeout)
{
    // Reads one byte at a time, so nothing after the newline leaves the pipe. The next ReadLine or
    // ReadAllOf still gets it. The newline is dropped; on timeout, end of file or a read error,
    // the partial line is returned.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // A 50 ms poll slice keeps the deadline checked even when nothing comes.
        if (poll(&p, 1, 50) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return line;
}

// Blocking reads until end of file or an error. It returns only after every copy of the pipe's
// write end is closed, which is why tests call it once the child has ended.
std::string ReadAllOf(int fd)
{
    std::string s;
    char b[512];
    ssize_t n;
    while ((n = read(fd, b, sizeof b)) > 0)
        s.append(b, static_cast<size_t>(n));
    return s;
}

// Waits for a child to end; -1 when it did not within the timeout.
int WaitExit(pid_t pid, std::chrono::milliseconds timeout)
{
    // Polls waitpid with WNOHANG every 10 ms, which also reaps the child. A normal exit gives its
    // code; a death by signal gives 128 plus the signal, so SIGKILL (9) gives 137. The tests
    // expect 0 after Stop's SIGTERM, so mtxsim must exit on its own.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Opens the line as the program does: raw 8N2, exclusive.
int OpenLine(const std::string& path)
{
    // O_NONBLOCK keeps both the open and later reads from blocking. Failures come back as a
    // negative errno, so callers can print strerror(-fd) and the unprivileged child can return the
    // errno as its exit status.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    // Exclusive mode makes later opens of this terminal fail with EBUSY until the descriptor is
    // closed, except for privileged processes. That is why the crash test opens the line as an
    // unprivileged user.
    ioctl(fd, TIOCEXCL);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    // cfmakeraw leaves 8 data bits and no parity. CSTOPB adds the second stop bit for 8N2, CLOCAL
    // ignores modem control lines, and CREAD enables receiving.
    t.c_cflag |= CLOCAL | CREAD | CSTOPB;
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Sends a request and collects what comes until the line is quiet for 100 ms
// (or nothing came within the wait).
Bytes Exchange(int fd, const Bytes& request, std::chrono::milliseconds wait = 500ms)
{
    // Input left over from an earlier exchange is discarded before the request, so it cannot be
    // taken for this reply.
    tcflush(fd, TCIFLUSH);
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return {};
    Bytes reply;
    // The deadline starts at wait and moves to 100 ms after each chunk. A long reply can therefore
    // take more than wait in all, and no reply gives an empty result after wait. A short write
    // also gives an empty result.
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            uint8_t b[2048];
            const ssize_t n = read(fd, b, sizeof b);
            if (n > 0) {
                reply.insert(reply.end(), b, b + n);
                deadline = std::chrono::steady_clock::now() + 100ms;
            }
        }
    }
    return reply;
}

// One exchange, timed from the write: when the first reply byte could be
// read, and how long the rest took to come. The reply ends after 50 ms of
// quiet.
struct Timed {
    Bytes reply;
    std::chrono::microseconds firstByte{0};
    std::chrono::microseconds spread{0};
};

// Polls in 1 ms slices for timing resolution. firstByte runs from just before the write to the
// first chunk that could be read; spread runs from that chunk to the last one. Both stay zero when
// nothing came. The 3 s default leaves room for replies paced at 28800 baud.
Timed TimedExchange(int fd, const Bytes& request, std::chrono::milliseconds wait = 3000ms)
{
    using Clock = std::chrono::steady_clock;
    Timed t;
    tcflush(fd, TCIFLUSH);
    const auto sent = Clock::now();
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return t;
    auto deadline = sent + wait;
    // first is set only by the first chunk, last by every chunk, so their difference is how long
    // the reply kept arriving.
    Clock::time_point first, last;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1) <= 0)
            continue;
        uint8_t b[2048];
        const ssize_t n = read(fd, b, sizeof b);
        if (n <= 0)
            continue;
        last = Clock::now();
        if (t.reply.empty())
            first = last;
        t.reply.insert(t.reply.end(), b, b + n);
        deadline = last + 50ms;
    }
    if (!t.reply.empty()) {
        t.firstByte = std::chrono::duration_cast<std::chrono::microseconds>(first - sent);
        t.spread = std::chrono::duration_cast<std::chrono::microseconds>(last - first);
    }
    return t;
}

// Runs body in a child process as an unprivileged user (nobody) when the
// test runs as root; its result is the child's exit status (200: could not
// drop privileges).
int RunUnprivileged(const std::function<int()>& body)
{
    // The fork keeps the privilege drop inside a child. The order matters: supplementary groups
    // and gid can only be changed while still root, so they go before setresuid. The geteuid check
    // after it catches a drop that did not take. The body's return value is truncated to 8 bits as
    // the exit status.
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                setresuid(kNobody, kNobody, kNobody) != 0 || geteuid() == 0)
                _exit(200);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Rereads the whole transcript on each try until the text shows up or the timeout ends, because
// mtxsim writes it while running.
bool FileContains(const fs::path& file, const std::string& text, std::chrono::milliseconds timeout = 2000ms)
{
    return k32::test::WaitFor([&] { return k32::test::ReadWholeFile(file).find(text) != std::string::npos; },
                              timeout);
}

void Control(const fs::path& fifo, const std::string& line)
{
    // Without O_NONBLOCK, opening a FIFO for writing blocks until a reader exists. With it, the
    // open fails at once when mtxsim is not reading, and the assertion reports that. A failed
    // ASSERT here returns only from this helper.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "control FIFO: " << std::strerror(errno);
    const std::string text = line + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

class MtxsimProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kMtxsim)) << kMtxsim << " is not built";
        // mkdtemp rewrites the XXXXXX in place, so every test gets a fresh folder for its link,
        // transcript and FIFO.
        char pattern[] = "/tmp/mtxsim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The unprivileged user must reach the link inside.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        // The link does not exist yet. mtxsim creates it from --link, except in the stale-link
        // test, which puts one there first.
        link = dir / "COM1";
        transcript = dir / "transcript.txt";
        fifo = dir / "control";
    }

    void TearDown() override
    {
        // Kills only a process that Stop did not already reap (Stop sets pid to -1), then waits
        // for it so no zombie outlives the test.
        if (sim.pid > 0) {
            kill(sim.pid, SIGKILL);
            waitpid(sim.pid, nullptr, 0);
        }
        for (int fd : {sim.out, sim.err})
            if (fd >= 0)
                close(fd);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(dir, ec);
    }

    // Starts mtxsim and waits for its start line.
    void Start(std::vector<std::string> args)
    {
        // --link always comes first. As root, --owner gives the unprivileged user access to the
        // terminal. rfind(prefix, 0) == 0 is a starts-with test on the start line.
        args.insert(args.begin(), {"--link", link.string()});
        if (geteuid() == 0)
            args.insert(args.end(), {"--owner", std::to_string(kNobody)});
        sim = Spawn(args);
        ASSERT_GT(sim.pid, 0);
        startLine = ReadLine(sim.out, 5000ms);
        ASSERT_EQ(startLine.rfind("mtxsim: serving address ", 0), 0u)
            << "start line: '" << startLine << "', errors: " << ReadAllOf(sim.err);
    }

    // SIGTERM; returns the exit status.
    int Stop()
    {
        // Returns -1 if mtxsim has not ended within 5 s. pid is then kept, so TearDown still kills
        // it.
        kill(sim.pid, SIGTERM);
        const int status = WaitExit(sim.pid, 5000ms);
        if (status >= 0)
            sim.pid = -1;
        return status;
    }

    fs::path dir, link, transcript, fifo;
    Child sim;
    std::string startLine;
};

} // namespace

TEST_F(MtxsimProcess, AnswersAPollAndRecordsBothFrames)
{
    Start({"--transcript", transcript.string()});
    // The link is a symbolic link to the slave side of the pseudo-terminal, and the start line
    // names both ends.
    const fs::path slave = fs::read_symlink(link);
    EXPECT_EQ(startLine, "mtxsim: serving address 0 on " + link.string() + " -> " + slave.string());
    EXPECT_EQ(slave.string().rfind("/dev/pts/", 0), 0u);

    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    EXPECT_EQ(ToHex(Exchange(fd, kPoll0)), "00 55 00 4E 90");
    // Restore requests get no reply.
    EXPECT_TRUE(Exchange(fd, Hex("00 5A 81 8B"), 300ms).empty());
    close(fd);
    EXPECT_TRUE(FileContains(transcript, "RX 00 55 C1 8F"));
    EXPECT_TRUE(FileContains(transcript, "TX 00 55 00 4E 90"));
    EXPECT_TRUE(FileContains(transcript, "RX 00 5A 81 8B"));

    EXPECT_EQ(Stop(), 0);
    // symlink_status also reports a dangling link, so this checks the link itself is gone, not
    // just its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the link is removed at the end";
}

TEST_F(MtxsimProcess, OptionsReachTheController)
{
    Start({"--address", "3", "--password", "1234", "--latency", "1"});
    EXPECT_NE(startLine.find("address 3 "), std::string::npos);
    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    // With --password set, the poll reply's payload is 1 until the 0x60 frame, which gets no
    // reply, and 0 after it.
    EXPECT_EQ(ToHex(Exchange(fd, Frame(3, 'U'))), ToHex(Frame(3, 'U', {1})));
    EXPECT_TRUE(Exchange(fd, Frame(3, 0x60, {0x00, 0x04, 0x03, 0x25, 0x04, 0xD2}), 300ms).empty());
    EXPECT_EQ(ToHex(Exchange(fd, Frame(3, 'U'))), ToHex(Frame(3, 'U', {0})));
    close(fd);
}

// The program's OFF LINE handling is tested by making the controller fall
// silent and answer again.
TEST_F(MtxsimProcess, ControlFifoMakesItSilentAndAnswerAgain)
{
    Start({"--transcript", transcript.string(), "--control", fifo.string()});
    struct stat st {};
    // lstat, so a symbolic link to a FIFO would not pass. The mode check requires access for the
    // owner only.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    EXPECT_EQ(ToHex(Exchange(fd, kPoll0)), "00 55 00 4E 90");
    Control(fifo, "silent on");
    // The FIFO is read while mtxsim runs, so each command is confirmed in the transcript before
    // any exchange that depends on it.
    ASSERT_TRUE(FileContains(transcript, "control: silent on"));
    // Three unanswered polls of 350 ms each keep the controller silent for over a second.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Exchange(fd, kPoll0, 350ms).empty());
    Control(fifo, "silent off");
    ASSERT_TRUE(FileContains(transcript, "control: silent off"));
    EXPECT_EQ(ToHex(Exchange(fd, kPoll0)), "00 55 00 4E 90");

    Control(fifo, "corrupt 1");
    ASSERT_TRUE(FileContains(transcript, "control: corrupt 1"));
    // "corrupt 1" spoils one reply's CRC; the next poll gets the normal reply again.
    EXPECT_FALSE(mtxsim::HasValidCrc(Exchange(fd, kPoll0)));
    EXPECT_EQ(ToHex(Exchange(fd, kPoll0)), "00 55 00 4E 90");

    Control(fifo, "louder please");
    // Unknown commands are refused and logged with their first word; the rest of the line is not
    // quoted.
    EXPECT_TRUE(FileContains(transcript, "control refused: unknown command: louder"));
    close(fd);

    EXPECT_EQ(Stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(fifo))) << "the FIFO is removed at the end";
}

// A program that dies with the line in exclusive mode must not lock it: the
// next program, an ordinary user, can open it at once.
TEST_F(MtxsimProcess, CrashedExclusiveHolderDoesNotLockTheLine)
{
    Start({});
    // Through the ready pipe, the holder reports whether its open worked before the parent goes
    // on. This way the EBUSY check cannot run before the line is held.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = OpenLine(link);
        const char ok = fd >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // pause keeps the descriptor, and with it exclusive mode, alive until SIGKILL.
        for (;;)
            pause();
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y') << "the holder could not open the line";

    const std::string path = link.string();
    // The result becomes the child's exit status: 0 for the expected poll reply, the errno when
    // the open failed, and 100 for any other reply.
    auto openAndPoll = [&path] {
        const int fd = OpenLine(path);
        if (fd < 0)
            return -fd; // errno
        return ToHex(Exchange(fd, kPoll0)) == "00 55 00 4E 90" ? 0 : 100;
    };
    // As root, exclusive mode would not refuse the open, so the check runs unprivileged and must
    // see EBUSY.
    EXPECT_EQ(RunUnprivileged(openAndPoll), EBUSY) << "while the holder lives, the line is exclusive";

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    int result = -1;
    // Up to 30 tries, 100 ms apart, give the line about 3 s to become usable after the holder is
    // killed.
    for (int attempt = 0; attempt < 30 && result != 0; ++attempt) {
        result = RunUnprivileged(openAndPoll);
        if (result != 0)
            std::this_thread::sleep_for(100ms);
    }
    // 200 means the privilege drop failed, not the line.
    ASSERT_NE(result, 200) << "could not drop to an unprivileged user";
    EXPECT_EQ(result, 0) << "an unprivileged program could not use the line after the crash: "
                         << (result < 100 ? std::strerror(result) : "no reply");
}

TEST_F(MtxsimProcess, ReplacesAStaleLinkAndRemovesItAtTheEnd)
{
    // A dangling link at the link path must be replaced by a link to the new terminal, not make
    // the start fail.
    fs::create_symlink("/dev/pts/nonexistent", link);
    Start({});
    EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);
    EXPECT_NE(fs::read_symlink(link), "/dev/pts/nonexistent");
    EXPECT_EQ(Stop(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(MtxsimProcess, LeavesALinkTakenOverByAnotherAlone)
{
    Start({});
    // The link now points somewhere else, so at exit mtxsim must leave it as it is.
    fs::remove(link);
    fs::create_symlink("/dev/null", link);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");
}

TEST_F(MtxsimProcess, BadArgumentsFailWithAMessage)
{
    const std::string file = (dir / "regular").string();
    const std::string folder = (dir / "folder").string();
    std::ofstream(file) << "keep me";
    fs::create_directory(folder);
    const std::string l = link.string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is looked for as a substring of standard error, so a bare "--address" only
    // checks that the option is named.
    const Case cases[] = {
        {{}, "--link PATH is required"},
        {{"--link", l, "--address", "32"}, "--address takes a number from 0 to 31"},
        {{"--link", l, "--address", "-1"}, "--address"},
        {{"--link", l, "--password", "65536"}, "--password"},
        {{"--link", l, "--latency", "soon"}, "--latency"},
        {{"--link", l, "--owner", "no-such-user-here"}, "no user"},
        {{"--link", l, "--frobnicate"}, "unknown option --frobnicate"},
        {{"--link"}, "--link needs a value"},
        {{"--link", l, "--wire-baud", "fast"}, "--wire-baud takes a speed"},
        {{"--link", l, "--wire-baud", "0"}, "--wire-baud takes a speed"},
        {{"--link", l, "--wire-baud", "1000000"}, "--wire-baud takes a speed"},
        {{"--link", file}, "is not a symbolic link"},
        {{"--link", folder}, "is not a symbolic link"},
        {{"--link", l, "--control", file}, "is not a FIFO"},
        {{"--link", (dir / "missing" / "COM1").string()}, "cannot create the link"},
        {{"--link", l, "--transcript", folder}, "cannot write the transcript"},
        {{"--link", l, "--log-demo", "4"}, "--log-demo takes a log flash, 2 or 3"},
        {{"--link", l, "--log-demo3", "1"}, "--log-demo3 takes a log flash, 2 or 3"},
        {{"--link", l, "--log-area", "2"}, "--log-area takes F:DIR"},
        {{"--link", l, "--log-area", "2:"}, "--log-area takes F:DIR"},
        {{"--link", l, "--log-packet", "1489"}, "--log-packet takes bytes from 1 to 1488"},
        {{"--link", l, "--log-demo", "3"}, "log flash 3 of board classic: the board has no log flash 3"},
        {{"--link", l, "--log-area", "2:" + file}, "is not a folder"},
    };
    for (const Case& c : cases) {
        std::string all;
        for (const auto& a : c.args)
            all += a + " ";
        SCOPED_TRACE(all);
        Child child = Spawn(c.args);
        ASSERT_GT(child.pid, 0);
        // WaitExit reaps the child. A hang gives -1, which fails EXPECT_GT like a zero exit does.
        const int status = WaitExit(child.pid, 5000ms);
        // Read after the exit, so end of file is reached once the child's pipe ends are closed.
        const std::string out = ReadAllOf(child.out);
        const std::string err = ReadAllOf(child.err);
        close(child.out);
        close(child.err);
        EXPECT_GT(status, 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(out.find("serving"), std::string::npos);
    }
    // Checked after all cases: none of the failed starts may overwrite the regular file, remove
    // the folder, or leave a link.
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "no link is left after a failed start";
}

TEST_F(MtxsimProcess, ListBoardsPrintsOneLinePerBoard)
{
    Child child = Spawn({"--list-boards"});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(WaitExit(child.pid, 5000ms), 0);
    const std::string out = ReadAllOf(child.out);
    close(child.out);
    close(child.err);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    const auto boards = mtxsim::Boards();
    ASSERT_EQ(lines.size(), boards.size()) << out;
    for (size_t i = 0; i < boards.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // The name, blanks, what it is.
        EXPECT_EQ(lines[i].rfind(std::string(boards[i].name) + "  ", 0), 0u);
        EXPECT_NE(lines[i].find(boards[i].description), std::string::npos);
    }
}

TEST_F(MtxsimProcess, UnknownBoardExitsWithTheList)
{
    Child child = Spawn({"--link", link.string(), "--board", "mtx9000"});
    ASSERT_GT(child.pid, 0);
    // An unknown board gives exit status 2, and standard error lists every board on a line of its
    // own after the error text. The "\n" prefix means no board name is the first line.
    EXPECT_EQ(WaitExit(child.pid, 5000ms), 2);
    const std::string err = ReadAllOf(child.err);
    const std::string out = ReadAllOf(child.out);
    close(child.out);
    close(child.err);
    EXPECT_NE(err.find("unknown board 'mtx9000'"), std::string::npos) << err;
    for (const mtxsim::BoardProfile& b : mtxsim::Boards())
        EXPECT_NE(err.find("\n" + std::string(b.name) + "  "), std::string::npos) << b.name;
    EXPECT_EQ(out.find("serving"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// The board chosen on the command line is the one that answers; without
// --board it is the classic board, which has no hardware record.
TEST_F(MtxsimProcess, ServesTheChosenBoard)
{
    Start({"--address", "1", "--board", "ft-gen2", "--transcript", transcript.string()});
    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    EXPECT_EQ(ToHex(Exchange(fd, Hex("01 61 C1 C8"))),
              "01 61 00 46 00 00 00 00 10 00 00 41 00 00 00 00 "
              "08 00 00 00 00 00 00 00 10 00 00 00 00 00 00 00 "
              "10 00 00 00 00 00 02 04 01 00 00 12 34 56 78 00 "
              "00 00 00 01 01 00 00 00 04 00 00 80 00 00 00 80 "
              "00 00 00 00 00 00 00 00 00 00 FE 5D");
    // The 36-byte reply is the 30 requested bytes, 4 bytes in front and 2 behind, the same framing
    // as the 1030-byte reply to a 1024-byte read.
    const Bytes header = Exchange(fd, ReadRequest(1, 0x3F02, 30));
    ASSERT_EQ(header.size(), 36u);
    EXPECT_EQ(Text(header, 4, 24), "Oct 11 2014 BOOT  03.10 ");
    close(fd);
    EXPECT_TRUE(FileContains(transcript, "board ft-gen2: "));
    // The same fixture starts a second mtxsim. Its old output pipes are closed first because Start
    // overwrites sim.
    EXPECT_EQ(Stop(), 0);
    close(sim.out);
    close(sim.err);

    Start({"--address", "1"});
    const int classic = OpenLine(link);
    ASSERT_GE(classic, 0) << std::strerror(-classic);
    // Without --board the record request gets no reply, while a memory read is still answered.
    EXPECT_TRUE(Exchange(classic, Hex("01 61 C1 C8"), 300ms).empty());
    EXPECT_EQ(ToHex(Exchange(classic, ReadRequest(1, 0x3FFA, 4))), "01 41 00 04 00 00 3F 00 30 F3");
    close(classic);
}

// With --wire-baud every frame takes its time on the line, 11 bits a byte:
// a 1034-byte block write is answered no sooner than 395 ms after it was
// sent at 28800 baud, a 1030-byte read reply arrives 393 ms after its
// request, in one go, and after a speed change to 115200 a quarter of
// that.
TEST_F(MtxsimProcess, WireBaudPacesBothDirections)
{
    using std::chrono::microseconds;
    // --latency 1 keeps the controller's own delay out of the timing, leaving mostly wire time.
    Start({"--address", "1", "--board", "ft-gen2", "--wire-baud", "28800", "--latency", "1", "--transcript",
           transcript.string()});
    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    // These two exchanges must succeed before the timed block write; their exact replies are
    // asserted.
    ASSERT_EQ(ToHex(Exchange(fd, Hex("01 45 C1 D3"))), "01 C5 05 B3 53");
    ASSERT_EQ(ToHex(Exchange(fd, EraseRequest(1, 12, 0))), "01 C6 05 B3 A3");

    Bytes block(1024);
    // i * 13 wraps modulo 256, so the read-back can tell misplaced bytes apart.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 13);
    // The clock ticks in milliseconds: allow 2 ms below the wire time.
    const auto atLeast = [](size_t bytes, uint32_t baud) { return microseconds(mtxsim::WireTime(bytes, baud) - 2000); };
    // 1.5 s above the lower bound leaves room for scheduling delays on a loaded machine.
    const microseconds generous(1500'000);

    const Timed write = TimedExchange(fd, WriteRequest(1, 0x90000, block));
    EXPECT_EQ(ToHex(write.reply), "01 C7 05 B2 33");
    // The 1034-byte request and the 5-byte reply are both paced before the first byte can be read.
    // At 11 bits a byte that is 1039 × 11 / 28800 ≈ 396.8 ms, so the lower bound is about 394.8
    // ms.
    EXPECT_GE(write.firstByte, atLeast(1034 + 5, 28800));
    EXPECT_LT(write.firstByte, atLeast(1034 + 5, 28800) + generous);

    const Timed read = TimedExchange(fd, ReadRequest(1, 0x90000, 1024));
    ASSERT_EQ(read.reply.size(), 1030u);
    EXPECT_EQ(Bytes(read.reply.begin() + 4, read.reply.end() - 2), block);
    // A 10-byte request plus the 1030-byte reply: 1040 × 11 / 28800 ≈ 397.2 ms, less the 2 ms
    // slack.
    EXPECT_GE(read.firstByte, atLeast(10 + 1030, 28800));
    EXPECT_LT(read.firstByte, atLeast(10 + 1030, 28800) + generous);
    // The reply must be held back for its wire time and then written at once, not trickled out
    // byte by byte.
    EXPECT_LT(read.spread, microseconds(20'000)) << "the reply must come in one go";

    ASSERT_EQ(ToHex(Exchange(fd, Hex("01 70 0B 00 07 33"))), "01 70 05 C5 C3");
    // After the speed change the lower bound drops to 1040 × 11 / 115200 ≈ 99.3 ms. The upper
    // bound is the 28800-baud time, so a reply still paced at the old speed fails.
    const Timed fast = TimedExchange(fd, ReadRequest(1, 0x90000, 1024));
    ASSERT_EQ(fast.reply.size(), 1030u);
    EXPECT_GE(fast.firstByte, atLeast(10 + 1030, 115200));
    EXPECT_LT(fast.firstByte, atLeast(10 + 1030, 28800)) << "still paced at 28800 after the speed change";
    close(fd);
    EXPECT_TRUE(FileContains(transcript, "wire time at 28800 baud"));
    EXPECT_TRUE(FileContains(transcript, "speed now 115200 baud"));
}

TEST_F(MtxsimProcess, UploadFaultsThroughTheControlFifo)
{
    Start({"--address", "1", "--board", "ft-gen2", "--control", fifo.string(), "--transcript", transcript.string()});
    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    ASSERT_EQ(ToHex(Exchange(fd, Hex("01 45 C1 D3"))), "01 C5 05 B3 53");
    Control(fifo, "fail-erase 1 8");
    ASSERT_TRUE(FileContains(transcript, "control: fail-erase 1 8"));
    // "fail-erase 1 8" makes one erase fail with 8 in its reply; the next erase succeeds again.
    EXPECT_EQ(ToHex(Exchange(fd, EraseRequest(1, 12, 0))), ToHex(Frame(1, 0xC6, {8})));
    EXPECT_EQ(ToHex(Exchange(fd, EraseRequest(1, 12, 0))), "01 C6 05 B3 A3");
    Control(fifo, "drop-every 2");
    ASSERT_TRUE(FileContains(transcript, "control: drop-every 2"));
    // With "drop-every 2" the first write is answered and the second reply is dropped.
    EXPECT_EQ(ToHex(Exchange(fd, WriteRequest(1, 0x90000, Hex("00")))), "01 C7 05 B2 33");
    EXPECT_TRUE(Exchange(fd, WriteRequest(1, 0x90000, Hex("00")), 300ms).empty());
    Control(fifo, "fail-write-at 0x12345678 9");
    // The refusal names what fail-write-at takes; the command has no effect on later exchanges.
    EXPECT_TRUE(FileContains(transcript, "control refused: fail-write-at takes an address"));
    close(fd);
}

// Log areas from the command line and the control FIFO: the demo logs, a
// folder of files, the packet size, and a fault.
TEST_F(MtxsimProcess, ServesLogAreasAndTheirFaults)
{
    const fs::path area = dir / "area";
    fs::create_directory(area);
    // A folder for log flash 3 holding one 27-byte file.
    std::ofstream(area / "PUBVAR.pvt", std::ios::binary) << "VARP and the rest of a file";
    Start({"--address", "1", "--board", "ft-gen2", "--log-demo", "2", "--log-area", "3:" + area.string(),
           "--log-packet", "100", "--control", fifo.string(), "--transcript", transcript.string()});
    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    const Bytes first = Exchange(fd, LogRequest(1, 'K', 2, 0, 0));
    // --log-packet 100 gives a first packet of 12 bytes of framing plus 100 data bytes: length 00
    // 64 at offset 7, a last-packet flag 0 at offset 9, and data from offset 10.
    ASSERT_EQ(first.size(), 112u);
    EXPECT_EQ(ToHex(Bytes(first.begin(), first.begin() + 14)), "01 4B 02 00 00 00 00 00 64 00 56 41 52 50");
    const Bytes mine = Exchange(fd, LogRequest(1, 'K', 3, 0, 0));
    // The 27-byte file fits in one packet of 12 + 27 bytes, so its flag at offset 9 is 1.
    ASSERT_EQ(mine.size(), 12u + 27);
    EXPECT_EQ(Text(mine, 10, 27), "VARP and the rest of a file");
    EXPECT_EQ(mine[9], 1);
    const Bytes log = Exchange(fd, LogRequest(1, 'M', 2, 33, 0));
    ASSERT_EQ(log.size(), 16u + 6 + 54);
    // 0x21 at offset 15 is the requested ID 33. The 54 bytes behind the head are 3 records of 18
    // bytes, matching the 03 count.
    EXPECT_EQ(ToHex(Bytes(log.begin() + 14, log.begin() + 20)), "00 21 00 00 00 03");

    Control(fifo, "log-fault wrong-flash M 0");
    ASSERT_TRUE(FileContains(transcript, "control: log-fault wrong-flash M 0"));
    // The faulted reply carries 3 at offset 2 instead of the requested flash 2. The identical next
    // request gets the unfaulted reply, so the fault applies once.
    EXPECT_EQ(Exchange(fd, LogRequest(1, 'M', 2, 33, 0))[2], 3);
    EXPECT_EQ(Exchange(fd, LogRequest(1, 'M', 2, 33, 0)), log);
    // The record reports the files' CRCs: flash 2 the demo's, flash 3 the folder's.
    const Bytes record = Exchange(fd, Hex("01 61 C1 C8"));
    ASSERT_EQ(record.size(), 76u);
    // 14 15 is the demo file's CRC, the same 0x1415 the modem test computes over the file it
    // reassembles.
    EXPECT_EQ(ToHex(Bytes(record.begin() + 43, record.begin() + 47)), "14 15 74 68");
    const std::string text = "VARP and the rest of a file";
    EXPECT_EQ(Be16At(record, 47), mtxsim::Crc16Modbus(Bytes(text.begin(), text.end())));
    EXPECT_EQ(Be16At(record, 49), 0);
    EXPECT_EQ(ToHex(Bytes(record.begin() + 51, record.begin() + 55)), "01 01 00 00");
    close(fd);
    EXPECT_TRUE(FileContains(transcript, "log flash 3 holds public variables of 27 bytes"));
}

// --log-demo3: the demo logs and a third, "PRESSURE" (ID_STO 34), whose three
// records come in the first packet behind its head.
TEST_F(MtxsimProcess, ServesTheThreeLogDemo)
{
    Start({"--address", "1", "--board", "nand", "--log-demo3", "3"});
    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    const Bytes log = Exchange(fd, LogRequest(1, 'M', 3, 34, 0));
    ASSERT_EQ(log.size(), 16u + 6 + 3 * 18);
    // 0x22 is the requested ID 34, and the three 18-byte records follow the 6-byte head in this
    // first packet.
    EXPECT_EQ(ToHex(Bytes(log.begin() + 14, log.begin() + 20)), "00 22 00 00 00 03");
    close(fd);
}

// mtxsim reads the line's speed and stop bits from its terminal, keeps them
// in its transcript, and answers a NAND file request only on an 8N1 line at
// its own speed.
TEST_F(MtxsimProcess, NandRequestsNeedTheNandLinksLine)
{
    Start({"--board", "nand", "--transcript", transcript.string(), "--control", fifo.string()});
    // A 10-byte NAND file numbered 3 and named x, so the list request has something to report.
    Control(fifo, "nand-file 3 10 x");
    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    // Sets stop bits through termios and the speed with SetCustomBaudRate. mtxsim reads both from
    // its side of the pseudo-terminal and logs the line format.
    auto setLine = [fd](uint32_t baud, bool twoStopBits) {
        termios t{};
        tcgetattr(fd, &t);
        if (twoStopBits)
            t.c_cflag |= CSTOPB;
        else
            t.c_cflag &= ~CSTOPB;
        tcsetattr(fd, TCSANOW, &t);
        k32::SetCustomBaudRate(fd, baud);
    };
    const Bytes list = Frame(0, '1', {0, 0});
    setLine(28800, false);
    EXPECT_EQ(ToHex(Exchange(fd, list)), ToHex(Frame(0, '1', {0, 3, 0, 0, 3})));
    EXPECT_TRUE(FileContains(transcript, "line 28800 baud, 8N1"));
    setLine(28800, true);
    // Same speed with two stop bits: the file request is ignored, while the poll below is still
    // answered.
    EXPECT_TRUE(Exchange(fd, list, 300ms).empty());
    EXPECT_TRUE(FileContains(transcript, "line 28800 baud, 8N2"));
    EXPECT_EQ(ToHex(Exchange(fd, kPoll0)), "00 55 00 4E 90") << "the poll is answered on either line";
    setLine(115200, false);
    EXPECT_TRUE(Exchange(fd, list, 300ms).empty());
    EXPECT_TRUE(FileContains(transcript, "8N1 (the controller listens at 28800 baud, 8N1): no reply"));
    close(fd);
}

// Behind its modem: a call, the log-in, a log file streamed from one request
// over the pseudo-terminal (paced, nothing lost), and the controller hanging
// up after the replies it was told at start-up: the line sees the hang-up.
TEST_F(MtxsimProcess, ModemStreamsALogFileAndHangsUpWhenTold)
{
    // "hangup-after 2 L" is applied at start-up, so the controller hangs up after two replies to
    // 'L' requests.
    Start({"--address", "1", "--board", "ft-gen2", "--modem", "--ring-ms", "50", "--log-demo", "2", "--log-packet",
           "100", "--control-line", "hangup-after 2 L", "--transcript", transcript.string()});
    const int fd = OpenLine(link);
    ASSERT_GE(fd, 0) << std::strerror(-fd);
    const Bytes dial = {'A', 'T', 'D', '1', '\r'};
    ASSERT_EQ(write(fd, dial.data(), dial.size()), static_cast<ssize_t>(dial.size()));
    Bytes heard;
    const auto deadline = std::chrono::steady_clock::now() + 3000ms;
    // Reads until the last byte heard is the '>' prompt or 3 s pass.
    while (std::chrono::steady_clock::now() < deadline && (heard.empty() || heard.back() != '>')) {
        pollfd p{fd, POLLIN, 0};
        uint8_t b[256];
        if (poll(&p, 1, 10) > 0)
            if (const ssize_t n = read(fd, b, sizeof b); n > 0)
                heard.insert(heard.end(), b, b + n);
    }
    const std::string text(heard.begin(), heard.end());
    ASSERT_NE(text.find("CONNECT"), std::string::npos) << text;
    ASSERT_EQ(text.back(), '>') << "the prompt";
    // The log-in frame is answered with a single '>'.
    ASSERT_EQ(ToHex(Exchange(fd, Hex("31 32 00 00 AF 17"))), "3E");

    // The demo's public variables: 218 bytes in packets of 100, 100 and 18.
    const Bytes pvt = Exchange(fd, LogRequest(1, 'K', 2, 0, 0), 3000ms);
    // The 218-byte file comes in packets of 100, 100 and 18 data bytes, each with 12 bytes of
    // framing: 3 × 12 + 218 = 254.
    ASSERT_EQ(pvt.size(), 3 * 12u + 218);
    Bytes file;
    for (size_t at = 0, i = 0; at < pvt.size(); ++i) {
        // Packet layout as read here: packet number big-endian at 3, data length at 7, last flag
        // at 9, data from 10, and 2 CRC bytes at the end, so a packet takes 12 + n bytes.
        const size_t n = Be16At(pvt, at + 7);
        const Bytes packet(pvt.begin() + static_cast<long>(at), pvt.begin() + static_cast<long>(at + 12 + n));
        EXPECT_TRUE(mtxsim::HasValidCrc(packet)) << "packet " << i;
        EXPECT_EQ(Be32At(packet, 3), i);
        EXPECT_EQ(packet[9], i == 2 ? 1 : 0);
        file.insert(file.end(), packet.begin() + 10, packet.end() - 2);
        at += 12 + n;
    }
    EXPECT_EQ(mtxsim::Crc16Modbus(file), 0x1415);

    // Two packets of the log project, then the controller hangs up.
    const Bytes project = Exchange(fd, LogRequest(1, 'L', 2, 0, 0), 3000ms);
    // Only two packets of the 'L' file arrive before the hang-up cuts the reply.
    EXPECT_EQ(project.size(), 2 * (12u + 100));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 2000), 1);
    // On the test's end, the hang-up shows up as POLLHUP.
    EXPECT_TRUE(p.revents & POLLHUP) << "the line sees the hang-up";
    EXPECT_TRUE(FileContains(transcript, "the controller hangs up"));
    close(fd);
}
