#pragma once
// The control language of mtxsim's control channel: one command a line.
//
//   silent on | silent off | silent MS   no replies (until told, or for MS ms)
//   drop N                               the next N requests are lost
//   corrupt N                            the next N replies get a wrong CRC
//   late MS                              every reply leaves MS ms late (0: on time)
//   refuse-p on | off                    refuse speed changes (status 7)
//   password N | password off            set (or remove) the password; locks again
//   record-length L                      the L field of the hardware record (0 to 65535)
//   record-bytes N                       record bytes the reply to 'a' carries (0 to 1494)
//
// Blank lines and lines starting with '#' are ignored.
#include <string>
#include <string_view>

namespace mtxsim {

class Controller;

// Applies one line. Returns an empty string when it was applied (or was
// blank), else a one-line error; a bad line changes nothing.
std::string ApplyControlCommand(std::string_view line, Controller& controller);

} // namespace mtxsim
