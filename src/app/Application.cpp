/*
 * Gives the application its name and keeps it running when its last window closes, and carries
 * termination signals into the event loop: the signal handler writes a byte to one end of a socket
 * pair, and a notifier on the other end drains it and calls back. Install must run before Attach;
 * without the pair, Attach does nothing.
 */
#include "Application.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace k32 {

void SetUpApplication()
{
    QApplication::setApplicationName("Kastrel32");
    QApplication::setQuitOnLastWindowClosed(false);
}

namespace {

// The handler only writes a byte; the event loop reads it.
int g_signalSocket[2] = {-1, -1};

void OnTerminationSignal(int)
{
    // write can change errno, so the saved value is put back for the code the signal interrupted.
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] ssize_t n = write(g_signalSocket[0], &b, 1);
    errno = saved;
}

} // namespace

bool TerminationSignals::Install()
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSocket) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);
    return true;
}

void TerminationSignals::Attach(QObject* parent, std::function<void()> onSignal)
{
    if (g_signalSocket[1] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalSocket[1], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [onSignal = std::move(onSignal)] {
        char b[16];
        bool noted = false;
        // Draining the non-blocking socket until it is empty makes a burst of signals run onSignal
        // once.
        while (read(g_signalSocket[1], b, sizeof b) > 0)
            noted = true;
        if (noted)
            onSignal();
    });
}

} // namespace k32
