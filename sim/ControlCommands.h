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
//   record-start-bank N                  the application start bank the record reports
//                                        (0 to 255), whatever the flash holds
//   record-max-block N                   the record's largest compressed block
//   record-block-size N                  the record's compression block size (up to 16 MB)
//
// Over a modem:
//
//   remote-password P | off              the log-in's password (up to 4 characters), or any
//   login-silent on | off                log-in frames get no answer; requests are served
//                                        as after a log-in
//
// Upload faults (STATUS: a status byte other than 5; ADDR decimal or 0x hex):
//
//   refuse-enable N [STATUS]             the next N 'E'/'C' get STATUS (default 7)
//   fail-erase N [STATUS]                the next N 'F' fail with STATUS (default 4)
//   fail-erase-bank B [F [STATUS]] | off every 'F' of bank B (on flash F) fails
//   fail-write N                         the next N 'G'/'9' data blocks fail (8)
//   fail-write-at ADDR | off             every write covering ADDR fails (8)
//   fail-compressed N CAUSE              the next N compressed blocks: 0xB7 7 CAUSE
//   fail-continue N                      the next N "send more" replies: 0xB8 7
//   wrong-closing N STATUS               the next N closing replies carry STATUS
//   drop-every N                         every Nth reply is lost (0: off)
//   corrupt-every N                      every Nth reply gets a wrong CRC (0: off)
//
// Memory reads and the call:
//
//   short-read N                         the next N 'A' replies carry one byte less than
//                                        asked, and their count says so
//   count-mismatch N                     the next N 'A' replies carry one byte less than
//                                        their count says
//   hangup-after N [CMD]                 over a modem: the controller hangs up once the
//                                        Nth reply from now (to CMD only, when given; a
//                                        stream's packets count) has left (0: off)
//
// Logs (F: a log flash, 2 the expansion memory or 3 on board; ID: an ID_STO):
//
//   log-area F DIR                       flash F holds the files of DIR (LogAreaFiles.h)
//   log-demo F | log-clear F             the built-in demo logs, or nothing
//   log-demo3 F                          the demo logs and a third (LogFixture.h)
//   log-append F ID FILE                 the records of FILE written after log ID's last
//   log-fill F ID N [S]                  N more records in log ID, copies of its own,
//                                        S seconds apart (default 60)
//   log-packet BYTES [RECORDS]           what a packet carries (default 1024, 123)
//   log-fault KIND K|L|M PACKET [N]      the next N times the packet goes out (default
//                                        1) it has the fault KIND: wrong-number, gap,
//                                        lose, empty-last, wrong-flash, bad-length,
//                                        bad-crc, bad-last-flag, to-below-from,
//                                        too-long, silent
//   log-fault clear                      no more log faults
//
// Memory:
//
//   dump ADDR LEN FILE                   LEN bytes of the address space from
//                                        ADDR into FILE (a path without blanks)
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
