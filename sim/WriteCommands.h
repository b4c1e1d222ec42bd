#pragma once
// Handlers of the upload requests: write enable ('E'), boot-write enable
// ('C'), erase ('F'), block write ('G'), T-memory write ('9') and the
// compressed writes ('7', '8').
//
// Replies (byte 1 is the request's command with bit 7 set, byte 2 the status):
//
//   'E' 0xC5, 'C' 0xC3   5 session open; a refusal fault gives another status
//   'F' 0xC6             5 erased; 4 or 8 failure
//   'G' '9' 0xC7         5 written, 8 failure; 9 "all written" to the closing
//                        request (length 0). The closing 'G' of a session that
//                        erased the start of a file-table board's BIOS area
//                        gets 7 bytes: 0xC7 9 0 0, as a BIOS upload waits for
//   '7' '8'              0xB8 5 "send more", 0xB8 7 failure; 0xB7 5 block
//                        written, 0xB7 7 cause (1 inflate, 2 flash write,
//                        3 both); the closing '7' (length 0) 0xC7 9 (over a
//                        modem only at the address of the last block written,
//                        else 0xC7 8)
//
// Failures the controller finds itself answer 8 (0xB7/0xB8 7 for compressed
// blocks) with a note in the transcript: no session, a bank or address where
// the board has no flash, the boot area (0x0000-0x3FFF on board) in a
// session opened with 'E', T memory past its end, a compressed block longer
// than the board's largest or than 16-bit offsets reach.
namespace mtxsim {

class Controller;

void InstallWriteCommands(Controller& controller);

} // namespace mtxsim
