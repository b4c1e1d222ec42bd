#pragma once
// Command line of mtxsim.
#include "sim/Boards.h"
#include "sim/HayesModem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <sys/types.h>

namespace mtxsim {

struct MtxsimOptions {
    std::string linkPath;                 // --link: the symlink to the pseudo-terminal
    uint8_t address = 0;                  // --address
    std::optional<uint16_t> password;     // --password
    std::string transcriptPath;           // --transcript ("-": standard output)
    uint32_t latencyMs = 3;               // --latency
    std::string controlPath;              // --control: a FIFO made by mtxsim
    std::optional<uid_t> owner;           // --owner: user given the pseudo-terminal
    uint32_t fallbackMs = 0;              // --fallback: back to 28800 after this much silence
    std::string board{DefaultBoard().name}; // --board: a name from the board table
    // --wire-baud: the line's speed at power-up; bytes take their time on it
    // (11 bits each) in both directions, and 'p' changes it. None: bytes pass
    // the pseudo-terminal at once.
    std::optional<uint32_t> wireBaud;
    // --log-area F:DIR, --log-demo F and --log-demo3 F: what log flash F
    // (2 or 3) holds from the start; folder empty for a built-in area, the
    // demo logs or the demo logs and a third.
    struct LogAreaSource {
        uint8_t flash = 0;
        std::string folder;
        bool threeLogs = false;
    };
    std::vector<LogAreaSource> logAreas;
    std::optional<uint32_t> logPacketBytes; // --log-packet
    // --modem: the line is a Hayes modem's, and the controller is reached
    // by calling it (HayesModem.h, RemoteCommands.h).
    bool modem = false;
    std::optional<std::string> remotePassword; // --remote-password: the log-in's (up to 4 characters)
    DialOutcome dialOutcome = DialOutcome::Answer; // --dial-result
    uint32_t ringMs = 800;                // --ring-ms: from the dial to the answer
    // --control-line: control commands (ControlCommands.h) applied in order
    // before the line is served, such as faults a test wants from the start.
    std::vector<std::string> controlLines;
};

// Parsed options, or an error. --help and --list-boards yield an empty error
// with their flag set.
struct ParsedOptions {
    MtxsimOptions options;
    std::string error;
    bool help = false;
    bool listBoards = false;
};

ParsedOptions ParseMtxsimOptions(int argc, char** argv);

extern const char* const kMtxsimUsage;

} // namespace mtxsim
