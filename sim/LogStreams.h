#pragma once
// The log transfers over a modem. There the controller answers 'K', 'L' and
// 'M' with a stream: packets sent one after another, without further
// requests, up to the one with the last flag (LogPackets.h has the packets).
//
//   'K', 'L' (log flash F, L, V)   the public variables or the log project of
//                                  flash F from packet V on: the first request
//                                  has L 0 and V 0, a repeat L 512 and V the
//                                  packet to go on from
//   'M' (F, L = ID_STO, V)         the records of that log written after the
//                                  record index V (a new transfer, LogArea.h)
//   'M' (F, L = 512, V)            the transfer under way again, from its
//                                  record V + 1
//
// A packet carries at most 511 data bytes (N below 512), whatever
// LogLimits() allows on the serial link. Any request the controller handles
// stops a stream ('N' is sent for that); the packets not yet on the line are
// not sent, and the 'M' transfer stays so that a repeat goes on with it. A
// packet with the fault Silent stops the stream before it, as a controller
// that goes quiet.
#include <cstddef>

namespace mtxsim {

class Controller;

constexpr size_t kMaxStreamPacketBytes = 511;

void InstallLogStreams(Controller& controller);

} // namespace mtxsim
