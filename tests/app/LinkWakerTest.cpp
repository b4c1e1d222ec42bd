// The window's link timer in a real event loop: a pipe stands for the port,
// so that its descriptor becomes readable when the test writes bytes. What
// it must hold: nothing calls the link while a tick runs (a step may show a
// modal box, which runs the event loop), a timer that is off calls nothing
// whatever arrives, and a port that hangs up does not keep the program busy.
#include "app/LinkWaker.h"
#include "common/RecordingMessageService.h"
#include "link/ControllerLink.h"
#include "link/LinkCommand.h"
#include "link/Recorders.h"
#include "platform/MessageService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>

namespace k32::test {
namespace {

// A port whose received bytes come through a pipe the test writes into;
// what the link writes is dropped.
class PipePort final : public SerialPort {
public:
    PipePort(int readEnd) : fd_(readEnd) {}
    ~PipePort() override { Close(); }
    bool QueryStatus(uint32_t& queued) override
    {
        int n = 0;
        if (fd_ < 0 || ioctl(fd_, FIONREAD, &n) != 0)
            return false;
        queued = static_cast<uint32_t>(n);
        return true;
    }
    long Read(uint8_t* buffer, size_t max) override
    {
        const ssize_t n = read(fd_, buffer, max);
        return n < 0 ? (errno == EAGAIN ? 0 : -1) : n;
    }
    int Write(const uint8_t*, size_t length, size_t& written) override
    {
        written = length;
        return 0;
    }
    bool DrainOutput() override { return true; }
    bool PurgeInput() override
    {
        uint8_t sink[256];
        while (read(fd_, sink, sizeof sink) > 0) {
        }
        return true;
    }
    bool SetBaudRate(uint32_t) override { return true; }
    uint32_t BaudRate() const override { return 28800; }
    bool Rs485Enabled() const override { return false; }
    std::string UsbId() const override { return {}; }
    std::string Name() const override { return "pipe"; }
    int Descriptor() const override { return fd_; }
    void Close() override
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class PipeProvider final : public SerialPortProvider {
public:
    std::unique_ptr<SerialPort> Open(int, uint32_t, PortOpenFailure&) override
    {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return nullptr;
        writeEnd = ends[1];
        return std::make_unique<PipePort>(ends[0]);
    }
    int writeEnd = -1;
};

// READY's step: counted, and what a test wants it to do.
class CountingStages final : public LinkStages {
public:
    void StartInfoQuery() override {}
    bool InfoQueryStep() override { return false; }
    void TransferEngine() override
    {
        ++steps;
        if (inStep)
            reentered = true;
        inStep = true;
        if (during)
            during();
        inStep = false;
    }
    void EndOfJob() override {}
    int TransferState() const override { return kIdlePoll; }
    int CurrentJob() const override { return 0; }
    void OffLineDuringJob(int) override {}
    uint8_t ControllerGeneration() const override { return 0; }

    int steps = 0;
    bool inStep = false;
    bool reentered = false;
    std::function<void()> during;
};

struct WakerRig {
    WakerRig()
        : transport(clock, ports, messages, batch), link(clock, transport, view, batch, messages), waker(link)
    {
        // The view hands the link timer to the waker, as the window does.
        view.onLinkTimer = [this](bool running) { waker.SetRunning(running); };
        view.onLinkDue = [this] { waker.Rearm(); };
        link.SetStages(&stages);
        link.LinkStartPending = false;
        EXPECT_TRUE(transport.OpenSerialPort(false));
        link.LinkActive = true;
        link.LinkState = kReady;
        // A request whose reply may take a minute (the erase of a large
        // upload) has gone out and its first-byte wait is over: arriving
        // bytes are looked at, and no time-out comes during the test.
        LinkRequest erase = Request(0, cmd::Erase, 0, 0);
        erase.stepCount = 4;
        transport.SendRequest(erase);
        Spin(static_cast<int>(transport.Timing().firstByteWait) + 2);
        waker.start();
        link.Wake();
    }
    ~WakerRig()
    {
        view.onLinkTimer = nullptr;
        view.onLinkDue = nullptr;
        if (ports.writeEnd >= 0)
            close(ports.writeEnd);
    }
    void Arrive(std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> b(bytes);
        ASSERT_EQ(write(ports.writeEnd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    uint32_t InPort()
    {
        uint32_t queued = 0;
        transport.Port()->QueryStatus(queued);
        return queued;
    }
    static void Spin(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    SystemTickClock clock;
    PipeProvider ports;
    RecordingMessageService messages;
    RecordingBatch batch;
    RecordingView view;
    LinkTransport transport;
    ControllerLink link;
    CountingStages stages;
    LinkWaker waker;
};

TEST(LinkWaker, NothingCallsTheLinkWhileATickRuns)
{
    WakerRig rig;
    bool modalDone = false;
    rig.stages.during = [&] {
        if (modalDone)
            return;
        modalDone = true;
        // A modal box: the event loop runs inside the step, the link is due
        // and bytes arrive meanwhile.
        rig.link.Wake();
        rig.Arrive({0x00, 0x55});
        QEventLoop modal;
        QTimer::singleShot(50, &modal, &QEventLoop::quit);
        modal.exec();
    };
    WakerRig::Spin(150);
    EXPECT_TRUE(modalDone);
    EXPECT_FALSE(rig.stages.reentered);
    // After the step the link runs again and takes the bytes.
    EXPECT_GT(rig.stages.steps, 1);
}

TEST(LinkWaker, TimerThatIsOffCallsNothingWhateverArrives)
{
    WakerRig rig;
    WakerRig::Spin(20);
    rig.waker.stop();
    const int steps = rig.stages.steps;
    rig.link.Wake();
    rig.Arrive({0x00, 0x55, 0x00});
    WakerRig::Spin(50);
    EXPECT_EQ(rig.stages.steps, steps);
    EXPECT_EQ(rig.InPort(), 3u) << "the bytes wait in the port";
    rig.waker.start();
    WakerRig::Spin(20);
    EXPECT_GT(rig.stages.steps, steps);
}

TEST(LinkWaker, PortThatHangsUpDoesNotKeepTheProgramBusy)
{
    WakerRig rig;
    WakerRig::Spin(20);
    const int steps = rig.stages.steps;
    // The far end goes away: the descriptor stays readable, with nothing to read.
    close(rig.ports.writeEnd);
    rig.ports.writeEnd = -1;
    WakerRig::Spin(200);
    // A notifier that answered every readable moment would tick thousands of times.
    EXPECT_LT(rig.stages.steps - steps, 50);
}

} // namespace
} // namespace k32::test
