#pragma once
// The simulated controller on a pseudo-terminal, served by a thread of its
// own inside the test's process: the program under test opens the terminal
// as it would a real port (or through a port map entry that links to it),
// and the test reaches the controller under a lock, without a control FIFO
// and without waiting for another process.
#include "platform/TickClock.h"
#include "sim/ControlCommands.h"
#include "sim/Controller.h"
#include "sim/PtyLine.h"
#include "sim/PtyService.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace mtxsim {

class PtyController {
public:
    // wireTime: bytes take their time at the line's speed, as with mtxsim's
    // --wire-baud.
    explicit PtyController(ControllerConfig config = {});
    ~PtyController();
    PtyController(const PtyController&) = delete;
    PtyController& operator=(const PtyController&) = delete;

    // Opens the terminal and starts serving. False with error filled.
    bool Start(std::string& error);
    void Stop();
    // The terminal's device, for the program to open.
    const std::string& Path() const { return line_.SlavePath(); }

    // Runs f with the controller, under the lock the serving thread takes.
    template <typename F>
    auto With(F f)
    {
        std::lock_guard lock(mutex_);
        return f(controller_);
    }
    // A control line as mtxsim's control FIFO takes it: empty when applied.
    std::string Control(const std::string& line);
    // The transcript's lines so far.
    std::string Transcript();
    // Counts the transcript lines that hold text.
    size_t Count(const std::string& text);

private:
    void Serve();
    void Wake();

    k32::SystemTickClock clock_;
    Controller controller_;
    PtyLine line_;
    std::unique_ptr<PtyService> service_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    int wakeFd_ = -1;
    std::string transcript_;
};

} // namespace mtxsim
