#pragma once
// The application object as the program sets it up, and the termination
// signals.
#include <QObject>

#include <functional>

namespace k32 {

// Named "Kastrel32" without a display name, so that the window system shows
// every caption exactly as it stands; and ending only when the program says
// so (closing its last window does not end it: the main window's close
// handling and the batch run do).
void SetUpApplication();

// SIGTERM, SIGINT and SIGHUP. Install, first thing in the program: from then
// on a signal is only noted. Attach, once the application object exists:
// every signal noted, before or after, runs onSignal in the event loop.
class TerminationSignals {
public:
    static bool Install();
    static void Attach(QObject* parent, std::function<void()> onSignal);
};

} // namespace k32
