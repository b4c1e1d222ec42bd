#include "sim/LinkCommands.h"

#include "sim/Bytes.h"
#include "sim/Controller.h"

#include <algorithm>
#include <array>

namespace mtxsim {

namespace {

constexpr uint8_t kPasswordCommand = 0x60;
// The password request carries these four bytes before the password.
constexpr std::array<uint8_t, 4> kPasswordPrefix = {0x00, 0x04, 0x03, 0x25};

constexpr uint8_t kSpeedSwitched = 5;
constexpr uint8_t kSpeedRefused = 7;

Reply StatusReply(uint8_t command, uint8_t status)
{
    return Reply{command, {status}, {}};
}

// 'U': 0 accepted; with a password set, 1 while none has come and 2 after a
// wrong one.
std::optional<Reply> Poll(Controller& c, const Request&)
{
    uint8_t status = 0;
    if (c.Password()) {
        switch (c.PasswordStatus()) {
        case PasswordState::NoneReceived: status = 1; break;
        case PasswordState::Wrong: status = 2; break;
        case PasswordState::Right: status = 0; break;
        }
    }
    return StatusReply('U', status);
}

// The password request gets no reply: the program polls again to learn
// whether it was taken. A reply here would be taken for the poll's answer.
std::optional<Reply> PasswordRequest(Controller& c, const Request& r)
{
    if (r.payload.size() != 6 || !std::equal(kPasswordPrefix.begin(), kPasswordPrefix.end(), r.payload.begin())) {
        c.Note("password request with an unknown layout, ignored");
        return std::nullopt;
    }
    const uint16_t password = Be16At(r.payload, 4);
    c.ReceivePassword(password);
    const bool right = c.PasswordStatus() == PasswordState::Right;
    c.Note("password " + std::to_string(password) + (c.Password() ? (right ? " (right)" : " (wrong)") : " (none needed)"));
    return std::nullopt;
}

// 'Z' and '[' are broadcasts or fire-and-forget: on a bus every controller
// would answer, and a reply would collide with the program's next request,
// which follows within a millisecond.
std::optional<Reply> Restore(Controller& c, const Request&)
{
    c.CountRestore();
    c.Note("restore request #" + std::to_string(c.RestoreCount()));
    return std::nullopt;
}

std::optional<Reply> DontRestore(Controller& c, const Request&)
{
    c.CountDontRestore();
    c.Note("don't-restore request #" + std::to_string(c.DontRestoreCount()));
    return std::nullopt;
}

// 'p': payload is the speed code and a zero byte. The reply goes out at the
// old speed; the controller changes only once it has left the line.
std::optional<Reply> SpeedChange(Controller& c, const Request& r)
{
    const unsigned code = r.payload.empty() ? 0 : r.payload[0];
    if (c.faults().refuseSpeedChange) {
        c.Note("fault: speed change refused");
        return StatusReply('p', kSpeedRefused);
    }
    const auto baud = BaudOfSpeedCode(code);
    if (!baud) {
        c.Note("speed code " + std::to_string(code) + " unknown: refused");
        return StatusReply('p', kSpeedRefused);
    }
    const uint32_t newBaud = *baud;
    c.Note("speed change to " + std::to_string(newBaud) + " baud after the reply");
    Reply reply = StatusReply('p', kSpeedSwitched);
    reply.afterSent = [newBaud](Controller& ctl) {
        ctl.SetBaud(newBaud, "speed now " + std::to_string(newBaud) + " baud");
    };
    return reply;
}

} // namespace

void InstallLinkCommands(Controller& controller)
{
    controller.SetHandler('U', Poll);
    // 'D' and 'f' are polls before a transfer; the program does not read
    // their status.
    controller.SetHandler('D', [](Controller&, const Request&) { return std::optional(StatusReply('D', 0)); });
    controller.SetHandler('f', [](Controller&, const Request&) { return std::optional(StatusReply('f', 0)); });
    controller.SetHandler(kPasswordCommand, PasswordRequest);
    controller.SetHandler('Z', Restore);
    controller.SetHandler('[', DontRestore);
    controller.SetHandler('p', SpeedChange);
}

} // namespace mtxsim
