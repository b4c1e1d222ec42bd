#include "sim/PtyService.h"

#include "sim/PtyLine.h"

#include <unistd.h>

namespace mtxsim {

// A pseudo-terminal does not pace its bytes: without wire time they are taken
// as sent at the controller's own speed, and arrive at once. With wire time
// they start arriving now and take their time at the line's speed (10 bits a
// byte on an 8N1 line, 11 on 8N2), so a request is complete only when its
// last byte would have come. The speed and stop bits the program set on the
// terminal go with the bytes: the NAND file requests are understood only on
// an 8N1 line at the controller's speed. Behind a modem the bytes go to the
// modem, whose line to the controller is its own.
void PtyService::ReadRequests()
{
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        const std::span<const uint8_t> bytes(buffer, static_cast<size_t>(n));
        if (modem_) {
            modem_->fromComputer(bytes);
            continue;
        }
        controller_.SetLineFormat(ReadLineFormat(master_));
        controller_.Receive(bytes, controller_.Now(), wireTime_ ? controller_.Baud() : 0);
    }
}

// Replies on their way out. With wire time each is written in one write
// once its last byte would have left the line: the program reads a reply
// when the line has gone quiet, so its bytes must come together. A program
// that does not read lets the terminal's buffer fill up; what does not fit
// is lost, as on a real line.
void PtyService::Service()
{
    controller_.Poll();
    for (Burst& burst : controller_.TakeBursts()) {
        const Micros due =
            burst.start + (wireTime_ ? WireTime(burst.bytes.size(), burst.baud, burst.bitsPerByte) : 0);
        outgoing_.push_back({due, std::move(burst.bytes)});
    }
    const Micros now = controller_.Now();
    while (!outgoing_.empty() && outgoing_.front().due <= now) {
        const std::vector<uint8_t>& bytes = outgoing_.front().bytes;
        if (modem_ && !modem_->onLine()) {
            controller_.Note("modem not on line: " + std::to_string(bytes.size()) + " bytes of the controller's lost");
            outgoing_.pop_front();
            continue;
        }
        const ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n != static_cast<ssize_t>(bytes.size()))
            controller_.Note("line full: " + std::to_string(bytes.size() - (n > 0 ? size_t(n) : 0)) +
                             " bytes of the reply lost");
        outgoing_.pop_front();
    }
}

std::optional<Micros> PtyService::NextWake() const
{
    std::optional<Micros> next = controller_.NextEventTime();
    if (!outgoing_.empty() && (!next || outgoing_.front().due < *next))
        next = outgoing_.front().due;
    return next;
}

} // namespace mtxsim
