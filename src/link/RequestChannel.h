#pragma once
// How a step machine talks to the controller: it sends a request value and
// takes the reply that comes back, through these few calls and nothing else.
// The serial link offers them (ControllerLink: the frame on the port, the
// receivers, the time-out and the resends); a link over another line offers
// the same calls with its own sending and resending, and a machine that uses
// only these runs over it unchanged.
#include "link/LinkReply.h"
#include "link/LinkRequest.h"

#include <cstdint>
#include <optional>

namespace k32 {

class RequestChannel {
public:
    virtual ~RequestChannel() = default;

    // The controller's address: the first byte of the requests to it.
    virtual uint8_t Address() const = 0;
    // Sends a request; it is the one that a time-out sends again.
    virtual void SendRequest(const LinkRequest& request) = 0;
    // The same, a request without data to the controller.
    void Send(uint8_t command, uint32_t value = 0, uint32_t length = 0)
    {
        SendRequest(Request(Address(), command, value, length));
    }
    // The reply waiting, when `wanted` takes it: it is handed over once, and
    // the next call finds nothing until another reply comes. A reply that no
    // machine takes is left to the time-out, which sends the request again.
    virtual std::optional<LinkReply> TakeReplyIf(const ReplyWanted& wanted) = 0;
    // The reply waiting, when it has this command byte.
    std::optional<LinkReply> TakeReply(uint8_t command)
    {
        return TakeReplyIf([command](const LinkReply& r) { return r.Command() == command; });
    }
    // A reply taken that is not the one asked for (its fields disagree with
    // the request): as a bad frame, the request goes out again while its
    // resends last.
    virtual void RejectReply() = 0;

    // The speed the line runs at, and the speed that the last speed change
    // ('p') asked the controller for, set on the line: false when the line
    // cannot take it. A line that keeps one speed answers with that one.
    virtual uint32_t LineSpeed() const = 0;
    virtual bool FollowSpeedChange() = 0;
};

} // namespace k32
