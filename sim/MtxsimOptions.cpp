/*
 * Turns mtxsim's command line into MtxsimOptions and holds the usage text. ParseMtxsimOptions
 * walks argv once. Each option is either a bare flag (--modem, --help, -h, --list-boards) or a
 * known name that takes a value, given inline after '=' or as the next argument. Every value is
 * checked as it is read, and the first bad one ends the parse with a message in
 * ParsedOptions.error. A later single-valued option replaces an earlier one, while --log-area,
 * --log-demo, --log-demo3 and --control-line add up in order. --link is required unless help or
 * the board list was asked for.
 */
#include "sim/MtxsimOptions.h"

#include "sim/Boards.h"

#include <charconv>
#include <pwd.h>
#include <string_view>

namespace mtxsim {

// The ranges quoted here for --address, --password, --wire-baud and --log-packet match the checks
// in ParseMtxsimOptions, so a change to one has to be made in both places.
const char* const kMtxsimUsage =
    "usage: mtxsim --link PATH [--address N] [--password N] [--transcript FILE|-]\n"
    "              [--latency MS] [--control FIFO] [--owner USER] [--fallback MS]\n"
    "              [--board NAME] [--wire-baud N] [--log-area F:DIR]... [--log-demo F]...\n"
    "              [--log-demo3 F]... [--log-packet BYTES]\n"
    "              [--modem [--remote-password P] [--dial-result R] [--ring-ms MS]]\n"
    "              [--control-line LINE]...\n"
    "       mtxsim --list-boards\n"
    "\n"
    "Serves a simulated controller on a pseudo-terminal; PATH becomes a link to it.\n"
    "  --link PATH        symbolic link to create (an existing link is replaced)\n"
    "  --address N        the controller's address, 0 to 31 (default 0)\n"
    "  --password N       password the controller asks for, 0 to 65535 (default none)\n"
    "  --transcript FILE  write every frame with its time to FILE ('-': standard output)\n"
    "  --latency MS       time from a request to its reply (default 3)\n"
    "  --control FIFO     make FIFO and take commands from it, one a line:\n"
    "                     silent on|off|MS, drop N, corrupt N, late MS,\n"
    "                     refuse-p on|off, password N|off,\n"
    "                     record-length L, record-bytes N,\n"
    "                     record-start-bank N, record-max-block N,\n"
    "                     record-block-size N,\n"
    "                     refuse-enable N [S], fail-erase N [S],\n"
    "                     fail-erase-bank B [F [S]]|off, fail-write N,\n"
    "                     fail-write-at ADDR|off, fail-compressed N CAUSE,\n"
    "                     fail-continue N, wrong-closing N S,\n"
    "                     drop-every N, corrupt-every N,\n"
    "                     short-read N, count-mismatch N, hangup-after N [CMD],\n"
    "                     log-area F DIR, log-demo F, log-demo3 F, log-clear F,\n"
    "                     log-append F ID FILE, log-fill F ID N [S],\n"
    "                     log-packet BYTES [RECORDS],\n"
    "                     log-fault KIND K|L|M PACKET [N] | clear\n"
    "                     nand-file NUMBER SIZE [NAME], nand-files COUNT [FIRST],\n"
    "                     nand-capacity BLOCKS, nand-error CMD [N], nand-lose CMD [N],\n"
    "                     nand-read-fault KIND [N], nand-write-status S [N],\n"
    "                     nand-last-write-status S [N], nand-eeprom BYTES,\n"
    "                     nand-dump NUMBER FILE, nand-header NUMBER FILE\n"
    "  --control-line LINE  apply LINE, a control command, before serving (repeatable)\n"
    "  --owner USER       give the pseudo-terminal to USER (name or number; needs root)\n"
    "  --fallback MS      go back to the power-up speed after MS ms without a valid request\n"
    "  --board NAME       the board to be (default classic): its memory and hardware record\n"
    "  --wire-baud N      bytes take their time on a line of N baud (300 to 921600),\n"
    "                     11 bits a byte, both ways; 'p' changes the speed\n"
    "  --log-area F:DIR   log flash F (2 expansion memory, 3 on board) holds the files of DIR:\n"
    "                     PUBVAR.pvt, LOGPRJ.lct and <ID_STO>.bin per log\n"
    "  --log-demo F       log flash F holds the built-in demo logs\n"
    "  --log-demo3 F      log flash F holds the demo logs and a third, \"PRESSURE\"\n"
    "  --log-packet BYTES data bytes of a log packet (1 to 1488; default 1024)\n"
    "  --modem            the line is a Hayes modem's: AT commands, ATD calls the\n"
    "                     controller, which then wants the log-in (prompt '>',\n"
    "                     password frame, wake frames); 'a' in the modem layout.\n"
    "                     Control commands: dial-result R, hangup (the far end hangs\n"
    "                     up: a new pseudo-terminal takes the line's place),\n"
    "                     hold-cts (CTS low: the computer's writes find its queue\n"
    "                     full until it closes the line),\n"
    "                     remote-password P|off, login-silent on|off\n"
    "  --remote-password P  the log-in's password, up to 4 characters (default: any)\n"
    "  --dial-result R    what a dial gives: answer (default), busy, no-carrier,\n"
    "                     no-dialtone, error, no-answer\n"
    "  --ring-ms MS       from the dial to the answer or BUSY (default 800)\n"
    "  --list-boards      print the boards, one a line, and exit\n"
    "\n"
    "On boards '2' and '3' reads from 0x248A80 on see the main copy of T memory from\n"
    "offset 2588 on (13796 bytes), where a parameter file's data begins: the window\n"
    "that parameter downloads read, taken to match where uploads put the data.\n";

namespace {

bool ParseNumber(std::string_view text, uint32_t max, uint32_t& value)
{
    // from_chars for an unsigned type takes only decimal digits, with no sign, prefix or spaces,
    // and reports an error on overflow. Together with the end and max checks, '12x', '-1', '' and
    // '99999999999' all fail, and so does any value above max.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && value <= max;
}

} // namespace

ParsedOptions ParseMtxsimOptions(int argc, char** argv)
{
    ParsedOptions parsed;
    MtxsimOptions& o = parsed.options;
    // Returns a copy of parsed with the error set, so each check can end the parse with return
    // fail(...); the options read so far stay in that copy.
    auto fail = [&parsed](std::string message) {
        parsed.error = std::move(message);
        return parsed;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Answered at once, whatever follows and without the --link check.
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            return parsed;
        }
        if (arg == "--list-boards") {
            parsed.listBoards = true;
            return parsed;
        }
        // The only flag without a value. It is compared before the '=' split, so '--modem=x' (and
        // likewise '--help=x') reaches the name check and fails as an unknown option.
        if (arg == "--modem") {
            o.modem = true;
            continue;
        }
        std::string_view value;
        bool inlineValue = false;
        // Only arguments starting with '--' are split, at the first '=': '--board=classic' gives
        // the name '--board' and the value 'classic', and '--link=' gives an empty value, which
        // the checks below treat as missing.
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        // Every name listed here must have a branch below: a listed name without one would take
        // its value and ignore it, and a branch with no listing is never reached.
        static constexpr std::string_view kKnown[] = {
            "--link",    "--address", "--password",  "--transcript", "--latency",   "--control",
            "--owner",   "--fallback", "--board",    "--wire-baud",  "--log-area",  "--log-demo", "--log-demo3",
            "--log-packet", "--remote-password", "--dial-result", "--ring-ms", "--control-line"};
        bool known = false;
        for (auto k : kKnown)
            known = known || arg == k;
        if (!known)
            return fail("unknown option " + std::string(arg));
        if (!inlineValue) {
            if (i + 1 >= argc)
                return fail(std::string(arg) + " needs a value");
            // The next argument is taken as the value whatever it looks like, so '--link
            // --address' sets the link path to '--address'.
            value = argv[++i];
        }
        uint32_t n = 0;
        if (arg == "--link") {
            if (value.empty())
                return fail("--link needs a path");
            o.linkPath = value;
        } else if (arg == "--address") {
            if (!ParseNumber(value, 31, n))
                return fail("--address takes a number from 0 to 31, not '" + std::string(value) + "'");
            // Each bound fits its field, 31 in a uint8_t and 65535 in a uint16_t below, so the
            // narrowing casts lose nothing.
            o.address = static_cast<uint8_t>(n);
        } else if (arg == "--password") {
            if (!ParseNumber(value, 65535, n))
                return fail("--password takes a number from 0 to 65535, not '" + std::string(value) + "'");
            o.password = static_cast<uint16_t>(n);
        } else if (arg == "--transcript") {
            if (value.empty())
                return fail("--transcript needs a file name or -");
            o.transcriptPath = value;
        } else if (arg == "--latency") {
            // Up to 60000 ms, a bound the usage text does not state.
            if (!ParseNumber(value, 60000, n))
                return fail("--latency takes milliseconds from 0 to 60000, not '" + std::string(value) + "'");
            o.latencyMs = n;
        } else if (arg == "--control") {
            if (value.empty())
                return fail("--control needs a path");
            o.controlPath = value;
        } else if (arg == "--owner") {
            // A number is taken directly as a user ID. 4294967295 is above the bound, so it, like
            // any non-number, is looked up with getpwnam as a user name.
            if (ParseNumber(value, UINT32_MAX - 1, n)) {
                o.owner = static_cast<uid_t>(n);
            } else {
                const std::string name(value);
                const passwd* pw = getpwnam(name.c_str());
                if (!pw)
                    return fail("--owner: no user '" + name + "'");
                o.owner = pw->pw_uid;
            }
        } else if (arg == "--board") {
            if (!FindBoard(value)) {
                std::string list = BoardList();
                list.pop_back(); // the usage follows on the next line
                return fail("unknown board '" + std::string(value) + "'; the boards are:\n" + list);
            }
            o.board = value;
        } else if (arg == "--wire-baud") {
            // ParseNumber bounds only the top; the lower bound of 300 is checked here separately.
            if (!ParseNumber(value, 921600, n) || n < 300)
                return fail("--wire-baud takes a speed from 300 to 921600 baud, not '" + std::string(value) + "'");
            o.wireBaud = n;
        } else if (arg == "--log-area" || arg == "--log-demo" || arg == "--log-demo3") {
            const bool demo = arg != "--log-area";
            const size_t colon = value.find(':');
            // The demo forms take only the flash digit, and --log-area takes F:DIR. Without a
            // colon, substr(0, npos) is the whole value, and the colon checks then refuse it, as
            // they refuse an empty DIR: '3:/tmp/logs' gives flash 3 and directory '/tmp/logs',
            // while '3' and '3:' fail.
            const std::string_view flash = demo ? value : value.substr(0, colon);
            if ((flash != "2" && flash != "3") || (!demo && (colon == std::string_view::npos || colon + 1 == value.size())))
                return fail(std::string(arg) + (demo ? " takes a log flash, 2 or 3" : " takes F:DIR, F a log flash (2 or 3)") +
                            ", not '" + std::string(value) + "'");
            // At this point flash is exactly '2' or '3', so its first character minus '0' is the
            // flash number. Demo entries carry an empty directory, and the third field is true
            // only for --log-demo3.
            o.logAreas.push_back({static_cast<uint8_t>(flash[0] - '0'), demo ? "" : std::string(value.substr(colon + 1)),
                                  arg == "--log-demo3"});
        } else if (arg == "--log-packet") {
            // 0 is refused separately, which leaves 1 to 1488 data bytes.
            if (!ParseNumber(value, 1488, n) || n == 0)
                return fail("--log-packet takes bytes from 1 to 1488, not '" + std::string(value) + "'");
            o.logPacketBytes = n;
        } else if (arg == "--remote-password") {
            // Only the length is bounded, so any characters are kept as given, an empty value
            // included.
            if (value.size() > 4)
                return fail("--remote-password takes up to four characters");
            o.remotePassword = std::string(value);
        } else if (arg == "--dial-result") {
            const auto outcome = ParseDialOutcome(value);
            if (!outcome)
                return fail("--dial-result takes answer, busy, no-carrier, no-dialtone, error or no-answer, not '" +
                            std::string(value) + "'");
            o.dialOutcome = *outcome;
        } else if (arg == "--ring-ms") {
            if (!ParseNumber(value, 600000, n))
                return fail("--ring-ms takes milliseconds, not '" + std::string(value) + "'");
            o.ringMs = n;
        } else if (arg == "--control-line") {
            if (value.empty())
                return fail("--control-line needs a control command");
            // Kept in order and not checked here as a control command.
            o.controlLines.emplace_back(value);
        } else if (arg == "--fallback") {
            if (!ParseNumber(value, 3'600'000, n))
                return fail("--fallback takes milliseconds, not '" + std::string(value) + "'");
            o.fallbackMs = n;
        }
    }
    // Checked after the whole loop, so --link may come anywhere on the line.
    if (o.linkPath.empty())
        return fail("--link PATH is required");
    return parsed;
}

} // namespace mtxsim
