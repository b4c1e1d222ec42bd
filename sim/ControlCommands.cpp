/*
 * Parses one line of the simulator's control channel and applies it to a Controller: fault
 * settings, memory fills and dumps, log areas and NAND files. ApplyControlCommand splits the line
 * into words and offers the verb in turn to the upload-fault, log and NAND appliers; each sets
 * known to false when the verb is not its own, and the first that claims it either returns its
 * usage text or has the whole line noted in the transcript. Dump, fill and late-reply note
 * themselves, and the remaining one-argument verbs share a final note. Every path returns an empty
 * string on success and a message otherwise.
 */
#include "sim/ControlCommands.h"

#include "sim/BoardImage.h"
#include "sim/Bytes.h"
#include "sim/Controller.h"
#include "sim/LogAreaFiles.h"
#include "sim/LogFixture.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace mtxsim {

namespace {

// Splits on spaces, tabs and carriage returns, so a line read with CRLF endings loses its trailing
// \r, and runs of blanks yield no empty words. Example: " a\tb\r" gives "a" and "b".
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Decimal only: from_chars accepts no sign or leading blank, must consume the whole word, and the
// value must not exceed max. "12x", "" and a value that overflows uint32_t all give nothing.
std::optional<uint32_t> Number(std::string_view word, uint32_t max)
{
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || value > max)
        return std::nullopt;
    return value;
}

// An address: decimal, or hexadecimal after 0x.
std::optional<uint32_t> Address(std::string_view word)
{
    // At least one digit must follow the prefix; a bare "0x" falls through to Number, which
    // refuses it. No bound beyond uint32_t applies here, so callers that need a byte check for
    // 0xFF themselves.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        uint32_t value = 0;
        const auto [end, ec] = std::from_chars(word.data() + 2, word.data() + word.size(), value, 16);
        if (ec != std::errc() || end != word.data() + word.size())
            return std::nullopt;
        return value;
    }
    return Number(word, UINT32_MAX);
}

// Generous bounds: a test never needs more, and a typo stays visible.
constexpr uint32_t kMaxMs = 3'600'000;
// Upper bound for the counts of the fault verbs and of log-fill; 0 is allowed by Number and, in
// most verbs, means the fault is off.
constexpr uint32_t kMaxCount = 1'000'000;
// Upper bound for record-block-size, the same 16 MB as kMaxDump.
constexpr uint32_t kMaxBlockSize = 0x1000000;

// The upload faults: "VERB N [STATUS]" and friends. Empty when applied.
std::string ApplyUploadFault(std::string_view verb, const std::vector<std::string_view>& args, Faults& faults,
                             bool& known)
{
    // known stays true for every verb handled here even when its arguments are rejected, so the
    // caller returns the usage text instead of offering the verb to the next applier.
    known = true;
    const size_t n = args.size();
    // An index past the last argument gives nothing, so a missing count is refused the same way as
    // a malformed one.
    auto count = [&](size_t i) { return i < n ? Number(args[i], kMaxCount) : std::nullopt; };
    // A failure status: any byte but 5, which means success.
    auto status = [&](size_t i) -> std::optional<uint8_t> {
        const auto v = i < n ? Number(args[i], 255) : std::nullopt;
        if (!v || *v == 5)
            return std::nullopt;
        return static_cast<uint8_t>(*v);
    };

    // These four verbs share one StatusFault shape: a count, and a status that replaces the
    // fault's current one only when given.
    if (verb == "refuse-enable" || verb == "fail-erase" || verb == "wrong-closing" || verb == "fail-compressed") {
        StatusFault& fault = verb == "refuse-enable"   ? faults.refuseEnable
                             : verb == "fail-erase"    ? faults.failErase
                             : verb == "wrong-closing" ? faults.wrongClosing
                                                       : faults.failCompressed;
        // wrong-closing and fail-compressed must have a status; refuse-enable and fail-erase keep
        // whatever status the fault already had when none is given.
        const bool statusRequired = verb == "wrong-closing" || verb == "fail-compressed";
        const char* what = verb == "fail-compressed" ? "CAUSE" : "STATUS";
        const auto c = count(0);
        const auto st = n == 2 ? status(1) : std::nullopt;
        // Example: "fail-erase 3" sets the count to 3 and leaves the status; "fail-erase 3 5" is
        // refused because 5 means success; "wrong-closing 2" is refused for lacking a status.
        if (!c || n > 2 || (n == 2 && !st) || (statusRequired && n != 2))
            return std::string(verb) + " takes a count" + (statusRequired ? " and a " : " and optionally a ") + what +
                   " (0 to 255, not 5)";
        fault.count = *c;
        if (st)
            fault.status = *st;
    } else if (verb == "fail-erase-bank") {
        // "off" as the only argument clears the bank fault; any other single word is read as a
        // bank.
        if (n == 1 && args[0] == "off") {
            faults.failEraseBank.reset();
            return {};
        }
        // The fault starts from BankFault's defaults; flash and status overwrite them only when
        // given, so a bank alone keeps the default flash and status.
        BankFault fault;
        const auto bank = n >= 1 ? Address(args[0]) : std::nullopt;
        const auto flash = n >= 2 ? Number(args[1], 3) : std::nullopt;
        const auto st = n == 3 ? status(2) : std::nullopt;
        // Flash is capped at 3 and 1 is refused, leaving 0, 2 or 3; a status needs a flash before
        // it, since it is the third argument.
        if (!bank || n > 3 || (n >= 2 && (!flash || *flash == 1)) || (n == 3 && !st))
            return "fail-erase-bank takes off, or a bank, optionally a flash (0, 2 or 3) and a STATUS (not 5)";
        fault.bank = *bank;
        if (flash)
            fault.flash = static_cast<uint16_t>(*flash);
        if (st)
            fault.status = *st;
        faults.failEraseBank = fault;
    } else if (verb == "fail-write-at") {
        if (n == 1 && args[0] == "off") {
            faults.failWriteAt.reset();
            return {};
        }
        // Exactly one argument is accepted, so no address or two addresses get the usage text.
        const auto address = n == 1 ? Address(args[0]) : std::nullopt;
        if (!address)
            return "fail-write-at takes an address (decimal, or hexadecimal after 0x) or off";
        faults.failWriteAt = *address;
    } else if (verb == "fail-write" || verb == "fail-continue" || verb == "drop-every" || verb == "corrupt-every" ||
               verb == "short-read" || verb == "count-mismatch") {
        const auto c = n == 1 ? count(0) : std::nullopt;
        if (!c)
            return std::string(verb) + " takes a count (up to " + std::to_string(kMaxCount) + ")";
        // The plain counts go straight into their fields; drop-every and corrupt-every go through
        // Faults methods instead.
        if (verb == "fail-write")
            faults.failWrites = *c;
        else if (verb == "fail-continue")
            faults.failContinuations = *c;
        else if (verb == "short-read")
            faults.shortReads = *c;
        else if (verb == "count-mismatch")
            faults.countMismatchReads = *c;
        else if (verb == "drop-every")
            faults.DropEvery(*c);
        else
            faults.CorruptEvery(*c);
    } else if (verb == "hangup-after") {
        // A command: its character (G) or 0x and its byte.
        std::optional<uint32_t> command;
        // A one-character word is the command's character even when it is a digit, so
        // "hangup-after 3 7" means the command '7', not byte 7; a longer word must start with
        // lowercase "0x".
        if (n == 2 && args[1].size() == 1)
            command = static_cast<uint8_t>(args[1][0]);
        else if (n == 2 && args[1].rfind("0x", 0) == 0)
            command = Address(args[1]);
        const auto c = n >= 1 ? count(0) : std::nullopt;
        // Address can return more than a byte, so values above 0xFF are refused here, as is a
        // second word that is neither form.
        if (!c || n > 2 || (n == 2 && (!command || *command > 0xFF)))
            return "hangup-after takes a count of replies (0: off) and optionally a command (its character, or 0x "
                   "and its byte)";
        // The command is cleared before it is set, so a new line without one drops a command given
        // by an earlier line.
        faults.hangUpAfter.replies = *c;
        faults.hangUpAfter.command.reset();
        if (command)
            faults.hangUpAfter.command = static_cast<uint8_t>(*command);
    } else {
        known = false;
    }
    return {};
}

// "dump ADDR LEN FILE": the bytes of the address space from ADDR written to
// FILE, whole or not at all: they go to FILE.part first, which is then
// renamed, so a reader never sees half a dump.
constexpr uint32_t kMaxDump = 0x1000000;

// Writes bytes to file whole or not at all: to file.part first, then renamed.
bool WriteWhole(const std::string& file, const std::vector<uint8_t>& bytes)
{
    // The temporary name is file with ".part" appended, so it sits in the same directory as file.
    const std::string part = file + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    // fclose runs whenever the file opened, even after a short write, and its failure also counts,
    // since buffered bytes may only be written when the stream closes.
    bool ok = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    ok = out && std::fclose(out) == 0 && ok;
    // On any failure the partial file is removed and file is left as it was: the rename is the
    // only step that touches it.
    if (!ok || std::rename(part.c_str(), file.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

std::string Dump(const std::vector<std::string_view>& args, Controller& controller)
{
    // Both address and length accept hexadecimal; the length may be 0 and is capped at kMaxDump
    // (0x1000000 bytes).
    const auto address = args.size() == 3 ? Address(args[0]) : std::nullopt;
    const auto length = args.size() == 3 ? Address(args[1]) : std::nullopt;
    if (!address || !length || *length > kMaxDump)
        return "dump takes an address, a length (up to 16 MB; decimal, or hexadecimal after 0x) and a file";
    const std::string file(args[2]);
    // Poll is called before the memory is read and before the note, as in the other verbs that
    // note or touch controller state.
    controller.Poll();
    if (!WriteWhole(file, controller.Memory().Read(*address, *length)))
        return "dump cannot write " + file;
    // The note repeats the words as typed, so an address given in hexadecimal stays hexadecimal in
    // the transcript.
    controller.Note("control: dump " + std::string(args[0]) + " " + std::string(args[1]) + " " + file);
    return {};
}

// "fill MEMORY ADDR LEN BYTES": LEN bytes from ADDR of the address space
// ("flash"), of P memory ("p") or of T memory ("t") set to BYTES (hexadecimal,
// two digits a byte) repeated, so that a test knows what a read must bring
// back. A range that does not lie inside one flash or store changes nothing.
constexpr size_t kMaxFillPattern = 64;

std::optional<std::vector<uint8_t>> HexBytes(std::string_view word)
{
    // The pattern needs an even count of hex digits and at most kMaxFillPattern bytes; "ABC" and
    // "" are refused.
    if (word.empty() || word.size() % 2 != 0 || word.size() / 2 > kMaxFillPattern)
        return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < word.size(); i += 2) {
        uint8_t byte = 0;
        // Each pair is parsed on its own, so a character that is not a hex digit stops from_chars
        // early and fails the end check: "1G" gives nothing.
        const auto [end, ec] = std::from_chars(word.data() + i, word.data() + i + 2, byte, 16);
        if (ec != std::errc() || end != word.data() + i + 2)
            return std::nullopt;
        out.push_back(byte);
    }
    return out;
}

std::string Fill(const std::vector<std::string_view>& args, Controller& controller)
{
    // The memory name is checked first; with a wrong name or word count nothing else is parsed and
    // the usage text is returned.
    const bool known = args.size() == 4 && (args[0] == "flash" || args[0] == "p" || args[0] == "t");
    const auto address = known ? Address(args[1]) : std::nullopt;
    const auto length = known ? Address(args[2]) : std::nullopt;
    const auto pattern = known ? HexBytes(args[3]) : std::nullopt;
    // Unlike dump, fill refuses a zero length.
    if (!address || !length || *length == 0 || *length > kMaxDump || !pattern)
        return "fill takes flash, p or t, an address, a length (1 to 16 MB; decimal, or hexadecimal after 0x) and "
               "the bytes to repeat (hexadecimal, up to " +
               std::to_string(kMaxFillPattern) + ")";
    std::vector<uint8_t> bytes(*length);
    // The pattern repeats and is cut where the length ends: pattern AABBCC with length 5 gives AA
    // BB CC AA BB.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (*pattern)[i % pattern->size()];
    controller.Poll();
    ControllerMemory& memory = controller.Memory();
    // Each store's Write reports whether the whole range fit; on false the message names the
    // memory that refused it and nothing is noted.
    const bool written = args[0] == "flash" ? memory.Write(*address, bytes)
                         : args[0] == "p"   ? memory.PMemory().Write(*address, bytes)
                                            : memory.TMemory().Write(*address, bytes);
    if (!written)
        return "fill: " + std::string(args[1]) + " and " + std::string(args[2]) + " bytes lie outside " +
               (args[0] == "flash" ? "every flash" : args[0] == "p" ? "P memory" : "T memory");
    controller.Note("control: fill " + std::string(args[0]) + " " + std::string(args[1]) + " " +
                    std::string(args[2]) + " " + std::string(args[3]));
    return {};
}

// "late-reply CMD MS [N]": the replies to the next N requests (1 when not
// given) with the command CMD leave MS ms late. CMD is the command's
// character (8) or its byte in hexadecimal (0x38).
std::string LateReply(const std::vector<std::string_view>& args, Controller& controller)
{
    // The same command forms as hangup-after: a single character is the command itself, otherwise
    // a lowercase "0x" byte.
    std::optional<uint32_t> command;
    if (!args.empty() && args[0].size() == 1)
        command = static_cast<uint8_t>(args[0][0]);
    else if (!args.empty() && args[0].rfind("0x", 0) == 0)
        command = Address(args[0]);
    const auto ms = args.size() >= 2 ? Number(args[1], kMaxMs) : std::nullopt;
    // The count defaults to 1 when absent and may be 0.
    const auto count = args.size() == 3 ? Number(args[2], kMaxCount) : std::optional<uint32_t>(1);
    if (!command || *command > 0xFF || !ms || !count || args.size() > 3)
        return "late-reply takes a command (its character, or 0x and its byte), milliseconds (up to " +
               std::to_string(kMaxMs) + ") and optionally a count";
    controller.Poll();
    // The setting replaces whatever lateReplies held, so only the latest late-reply line is in
    // force.
    controller.faults().lateReplies = {static_cast<uint8_t>(*command), *ms, *count};
    std::string text = "control: late-reply";
    for (std::string_view a : args)
        text += " " + std::string(a);
    controller.Note(text);
    return {};
}

// The log areas and the faults of the log transfers. Empty when applied.
std::string ApplyLogControl(std::string_view verb, const std::vector<std::string_view>& args, Controller& controller,
                            bool& known)
{
    known = true;
    const size_t n = args.size();
    // A log flash the board has, and its area as it stands.
    auto area = [&](std::string_view word, std::string& problem) -> const LogArea* {
        const auto flash = Number(word, 255);
        const LogArea* held = flash ? controller.Logs(static_cast<uint8_t>(*flash)) : nullptr;
        if (!held)
            problem = "the board has no log flash " + std::string(word) + " (2 expansion memory, 3 on board)";
        return held;
    };
    // store parses the word again without checking it; it is only reached after area has accepted
    // the same word.
    auto store = [&](std::string_view word, LogArea changed) {
        return controller.StoreLogArea(static_cast<uint8_t>(*Number(word, 255)), std::move(changed));
    };
    std::string problem;

    // log-area takes a flash and a folder; log-demo, log-demo3 and log-clear take only the flash.
    if (verb == "log-area" || verb == "log-demo" || verb == "log-demo3" || verb == "log-clear") {
        if (n != (verb == "log-area" ? 2u : 1u))
            return std::string(verb) + (verb == "log-area" ? " takes a log flash (2 or 3) and a folder"
                                                            : " takes a log flash (2 or 3)");
        if (!area(args[0], problem))
            return problem;
        // log-clear stores this default-constructed LogArea in place of the current one.
        LogArea changed;
        if (verb == "log-demo")
            changed = DemoLogArea();
        else if (verb == "log-demo3")
            changed = ThreeLogArea();
        else if (verb == "log-area" && !(problem = ReadLogAreaFolder(std::string(args[1]), changed)).empty())
            return problem;
        // Whatever StoreLogArea returns becomes this verb's result, so an empty string still means
        // the line was applied.
        return store(args[0], std::move(changed));
    }
    if (verb == "log-append" || verb == "log-fill") {
        const bool fill = verb == "log-fill";
        const auto id = n >= 2 ? Number(args[1], 255) : std::nullopt;
        const auto count = fill && n >= 3 ? Number(args[2], kMaxCount) : std::nullopt;
        // Seconds between records default to 60 and are capped at 86400, one day.
        const auto step = fill && n == 4 ? Number(args[3], 86400) : std::optional<uint32_t>(60);
        // log-append takes exactly three words; log-fill takes three or four.
        if (!id || (fill ? (!count || !step || n > 4) : n != 3))
            return fill ? "log-fill takes a log flash, an ID_STO (0 to 255), a count and optionally seconds "
                          "between records (default 60)"
                        : "log-append takes a log flash, an ID_STO (0 to 255) and a file of records";
        const LogArea* held = area(args[0], problem);
        if (!held)
            return problem;
        // The change is made on a copy of the held area and stored whole, so a refused fill or a
        // failed file read leaves the area untouched.
        LogArea changed = *held;
        LogData& log = changed.logs[static_cast<uint8_t>(*id)];
        // log-fill copies from records already in the log, so a log with none is refused;
        // log-append may fill an empty one.
        if (fill) {
            if (log.items.empty())
                return "log " + std::to_string(*id) + " holds no record to go on from";
            AddRecordCopies(log, *count, *step);
        } else {
            std::vector<uint8_t> bytes;
            if (problem = ReadBinaryFile(std::string(args[2]), kMaxLogDataFile, bytes); !problem.empty())
                return problem;
            AppendLogData(log, bytes);
        }
        return store(args[0], std::move(changed));
    }
    if (verb == "log-packet") {
        // Both the packet's data bytes and the 'M' record count must be at least 1; the records
        // default to kDefaultPacketRecords.
        const auto bytes = n >= 1 ? Number(args[0], kMaxFilePacketBytes) : std::nullopt;
        const auto records = n == 2 ? Number(args[1], kMaxCount) : std::optional<uint32_t>(kDefaultPacketRecords);
        if (!bytes || *bytes == 0 || !records || *records == 0 || n > 2)
            return "log-packet takes the data bytes of a packet (1 to " + std::to_string(kMaxFilePacketBytes) +
                   ") and optionally the records of an 'M' packet (default " + std::to_string(kDefaultPacketRecords) +
                   ")";
        controller.LogLimits() = {*bytes, *records};
        return {};
    }
    if (verb == "log-fault") {
        if (n == 1 && args[0] == "clear") {
            controller.faults().logPackets.clear();
            return {};
        }
        static constexpr std::pair<std::string_view, LogFault> kKinds[] = {
            {"wrong-number", LogFault::WrongNumber}, {"gap", LogFault::Gap},
            {"lose", LogFault::Lose},                {"empty-last", LogFault::EmptyLast},
            {"wrong-flash", LogFault::WrongFlash},   {"bad-length", LogFault::BadLength},
            {"bad-crc", LogFault::BadCrc},           {"bad-last-flag", LogFault::BadLastFlag},
            {"to-below-from", LogFault::ToBelowFrom}, {"too-long", LogFault::TooLong},
            {"silent", LogFault::Silent},             {"split-head", LogFault::SplitHead},
        };
        std::optional<LogFault> kind;
        // A name that matches no entry leaves kind empty, and the line gets the usage text.
        for (const auto& [name, k] : kKinds)
            if (n >= 1 && args[0] == name)
                kind = k;
        // The command must be exactly K, L or M; its character is stored as the command byte.
        const bool command = n >= 2 && (args[1] == "K" || args[1] == "L" || args[1] == "M");
        const auto packet = n >= 3 ? Number(args[2], UINT32_MAX) : std::nullopt;
        // The count defaults to 1 and, unlike late-reply, must be at least 1.
        const auto count = n == 4 ? Number(args[3], kMaxCount) : std::optional<uint32_t>(1);
        if (!kind || !command || !packet || !count || *count == 0 || n > 4)
            return "log-fault takes clear, or wrong-number, gap, lose, empty-last, wrong-flash, bad-length, bad-crc, "
                   "bad-last-flag, to-below-from, too-long, silent or split-head, "
                   "then K, L or M, a packet (K, L: its number; M: 0 the first of a transfer) and optionally a count";
        // Each log-fault line adds to the list; only "log-fault clear" removes faults from it.
        controller.faults().logPackets.push_back({*kind, static_cast<uint8_t>(args[1][0]), *packet, *count});
        return {};
    }
    known = false;
    return {};
}

// The NAND flash and the faults of the NAND file requests. Empty when applied.
std::string ApplyNandControl(std::string_view verb, const std::vector<std::string_view>& args, Controller& controller,
                             bool& known)
{
    known = true;
    const size_t n = args.size();
    NandStore& store = controller.Nand();
    Faults::Nand& faults = controller.faults().nand;
    // A command is a single character, the word "space" (a blank can never be a word, since Words
    // splits on it), or a lowercase "0x" byte up to 0xFF.
    auto command = [&](std::string_view word) -> std::optional<uint8_t> {
        if (word.size() == 1)
            return static_cast<uint8_t>(word[0]);
        if (word == "space")
            return uint8_t{' '};
        if (auto v = word.rfind("0x", 0) == 0 ? Address(word) : std::nullopt; v && *v <= 0xFF)
            return static_cast<uint8_t>(*v);
        return std::nullopt;
    };
    if (verb == "nand-file") {
        // The number is capped at 0xFFFE and the size at 65535 blocks of 512 bytes, 33,553,920
        // bytes.
        const auto number = n >= 2 ? Number(args[0], 0xFFFE) : std::nullopt;
        const auto size = n >= 2 ? Number(args[1], 65535u * 512u) : std::nullopt;
        if (!number || !size || n > 3)
            return "nand-file takes a file number (0 to 65534), a size (up to 65535 blocks of 512 bytes) and "
                   "optionally a name without blanks";
        // Without a name, file 7 is called FILE7.BIN.
        const std::string name = n == 3 ? std::string(args[2]) : "FILE" + std::to_string(*number) + ".BIN";
        store.AddFile(static_cast<uint16_t>(*number), NandPattern(*size, *number), name);
        return {};
    }
    if (verb == "nand-files") {
        const auto count = n >= 1 ? Number(args[0], 600) : std::nullopt;
        const auto first = n == 2 ? Number(args[1], 0xFFFE) : std::optional<uint32_t>(1);
        // first plus count must not exceed 0xFFFF, so every number fits in uint16_t and stays at
        // most 0xFFFE: count 600 from 65000 gives 65600 and is refused.
        if (!count || !first || n > 2 || *first + *count > 0xFFFF)
            return "nand-files takes a count (up to 600) and optionally the first number (default 1)";
        for (uint32_t i = 0; i < *count; ++i) {
            const uint16_t number = static_cast<uint16_t>(*first + i);
            // Each file holds 100 pattern bytes and is named F<number>.TXT, e.g. F12.TXT.
            store.AddFile(number, NandPattern(100, number), "F" + std::to_string(number) + ".TXT");
        }
        return {};
    }
    if (verb == "nand-capacity") {
        const auto blocks = n == 1 ? Number(args[0], 0xFFFF) : std::nullopt;
        if (!blocks)
            return "nand-capacity takes the flash's size in 16 KB blocks (0 to 65535)";
        // 0 is accepted as a capacity.
        store.capacityBlocks = *blocks;
        return {};
    }
    if (verb == "nand-error" || verb == "nand-lose") {
        // The count is set for that one command, replacing any earlier count for it; other
        // commands keep theirs. The count defaults to 1.
        const auto cmd = n >= 1 ? command(args[0]) : std::nullopt;
        const auto count = n == 2 ? Number(args[1], kMaxCount) : std::optional<uint32_t>(1);
        if (!cmd || !count || n > 2)
            return std::string(verb) +
                   " takes a command (its character, space, or 0x and its byte) and optionally a count";
        (verb == "nand-error" ? faults.errorReplies : faults.lostRequests)[*cmd] = *count;
        return {};
    }
    if (verb == "nand-read-fault") {
        static constexpr std::pair<std::string_view, NandReadFault> kKinds[] = {
            {"big-count", NandReadFault::BigCount},
            {"other-block", NandReadFault::OtherBlock},
            {"other-file", NandReadFault::OtherFile},
            {"past-end", NandReadFault::PastEnd},
        };
        std::optional<NandReadFault> kind;
        for (const auto& [name, k] : kKinds)
            if (n >= 1 && args[0] == name)
                kind = k;
        const auto count = n == 2 ? Number(args[1], kMaxCount) : std::optional<uint32_t>(1);
        if (!kind || !count || n > 2)
            return "nand-read-fault takes big-count, other-block, other-file or past-end and optionally a count";
        // Only one read fault is held: a new line replaces both its kind and its count.
        faults.read = *kind;
        faults.readCount = *count;
        return {};
    }
    if (verb == "nand-write-status" || verb == "nand-last-write-status") {
        const auto status = n >= 1 ? Number(args[0], 255) : std::nullopt;
        const auto count = n == 2 ? Number(args[1], kMaxCount) : std::optional<uint32_t>(1);
        // A status of 0 is refused; the count defaults to 1.
        if (!status || *status == 0 || !count || n > 2)
            return std::string(verb) + " takes a status (1 to 255) and optionally a count";
        (verb == "nand-write-status" ? faults.writeStatus : faults.lastWriteStatus) = {*count,
                                                                                      static_cast<uint8_t>(*status)};
        return {};
    }
    if (verb == "nand-eeprom") {
        const auto bytes = n == 1 ? Number(args[0], 1040) : std::nullopt;
        if (!bytes)
            return "nand-eeprom takes the bytes of the reply (0 to 1040)";
        // The 'B' body is a 16-bit big-endian length followed by that many pattern bytes, so
        // "nand-eeprom 16" sends 18 body bytes.
        Reply reply{'B', {}, {}};
        AppendBe16(reply.body, static_cast<uint16_t>(*bytes));
        const std::vector<uint8_t> data = NandPattern(*bytes, 0xEE);
        reply.body.insert(reply.body.end(), data.begin(), data.end());
        controller.Poll();
        // The reply is sent at once, after Poll, not in answer to a request.
        controller.SendUnsolicited(std::move(reply));
        return {};
    }
    if (verb == "nand-dump" || verb == "nand-header") {
        const auto number = n == 2 ? Number(args[0], 0xFFFF) : std::nullopt;
        if (!number)
            return std::string(verb) + " takes a file number and a file (a path without blanks)";
        // The file must exist; nand-header writes its header bytes, nand-dump its content, each
        // whole or not at all through WriteWhole.
        const auto it = store.files.find(static_cast<uint16_t>(*number));
        if (it == store.files.end())
            return std::string(verb) + ": the NAND flash has no file " + std::string(args[0]);
        if (!WriteWhole(std::string(args[1]), verb == "nand-dump" ? it->second.content : it->second.header))
            return std::string(verb) + " cannot write " + std::string(args[1]);
        return {};
    }
    known = false;
    return {};
}

// A line that was applied goes into the transcript.
void NoteApplied(const std::vector<std::string_view>& words, Controller& controller)
{
    // The words are rejoined with single spaces, so extra blanks and tabs in the line do not reach
    // the note.
    std::string text;
    for (std::string_view w : words)
        text += (text.empty() ? "" : " ") + std::string(w);
    controller.Poll();
    controller.Note("control: " + text);
}

} // namespace

std::string ApplyControlCommand(std::string_view line, Controller& controller)
{
    const auto words = Words(line);
    // Blank lines and lines whose first word starts with # are ignored and count as success.
    if (words.empty() || words[0].front() == '#')
        return {};
    const std::string_view verb = words[0];
    Faults& faults = controller.faults();
    const std::vector<std::string_view> args(words.begin() + 1, words.end());
    bool upload = false;
    // The branch is taken when the applier claims the verb, not when it reports an error; a
    // claimed verb with bad arguments returns its usage text unnoted.
    if (std::string error = ApplyUploadFault(verb, args, faults, upload); upload) {
        if (!error.empty())
            return error;
        NoteApplied(words, controller);
        return {};
    }
    bool log = false;
    if (std::string error = ApplyLogControl(verb, args, controller, log); log) {
        if (!error.empty())
            return error;
        NoteApplied(words, controller);
        return {};
    }
    bool nand = false;
    if (std::string error = ApplyNandControl(verb, args, controller, nand); nand) {
        if (!error.empty())
            return error;
        NoteApplied(words, controller);
        return {};
    }
    // These three parse and note for themselves, so they come before the one-argument check that
    // follows.
    if (verb == "dump")
        return Dump(args, controller);
    if (verb == "fill")
        return Fill(args, controller);
    if (verb == "late-reply")
        return LateReply(args, controller);
    // Every verb left takes exactly one argument, so an unknown verb with another word count gets
    // this message rather than "unknown command".
    if (words.size() != 2)
        return "expected one argument: " + std::string(line);
    const std::string_view arg = words[1];

    // on and off switch silence; a number calls SilentFor with that many milliseconds, at most
    // kMaxMs (one hour).
    if (verb == "silent") {
        if (arg == "on")
            faults.SetSilent(true);
        else if (arg == "off")
            faults.SetSilent(false);
        else if (auto ms = Number(arg, kMaxMs))
            faults.SilentFor(*ms);
        else
            return "silent takes on, off or milliseconds (up to " + std::to_string(kMaxMs) + ")";
    } else if (verb == "drop" || verb == "corrupt") {
        // One count is assigned to dropRequests or corruptReplies depending on the verb.
        const auto n = Number(arg, kMaxCount);
        if (!n)
            return std::string(verb) + " takes a count (up to " + std::to_string(kMaxCount) + ")";
        (verb == "drop" ? faults.dropRequests : faults.corruptReplies) = *n;
    } else if (verb == "late") {
        const auto ms = Number(arg, kMaxMs);
        if (!ms)
            return "late takes milliseconds (up to " + std::to_string(kMaxMs) + ")";
        faults.lateMs = *ms;
    } else if (verb == "refuse-p") {
        if (arg != "on" && arg != "off")
            return "refuse-p takes on or off";
        faults.refuseSpeedChange = arg == "on";
    } else if (verb == "password") {
        // "off" removes the password; 0 is an ordinary password, not the same as off.
        if (arg == "off") {
            controller.SetPassword(std::nullopt);
        } else if (auto n = Number(arg, 65535)) {
            controller.SetPassword(static_cast<uint16_t>(*n));
        } else {
            return "password takes a number from 0 to 65535, or off";
        }
    } else if (verb == "remote-password") {
        // Up to four characters, kept as typed; "off" itself cannot be a remote password.
        if (arg == "off")
            controller.SetRemotePassword(std::nullopt);
        else if (arg.size() <= 4)
            controller.SetRemotePassword(std::string(arg));
        else
            return "remote-password takes up to four characters, or off";
    } else if (verb == "login-silent") {
        if (arg != "on" && arg != "off")
            return "login-silent takes on or off";
        controller.SetSilentLogin(arg == "on");
    } else if (verb == "record-length") {
        const auto n = Number(arg, 65535);
        if (!n)
            return "record-length takes a number from 0 to 65535";
        controller.Record().lengthField = static_cast<uint16_t>(*n);
    } else if (verb == "record-bytes") {
        // The count is capped at kMaxRecordBytes before the cast to uint16_t.
        const auto n = Number(arg, kMaxRecordBytes);
        if (!n)
            return "record-bytes takes a number from 0 to " + std::to_string(kMaxRecordBytes);
        controller.Record().bytesSent = static_cast<uint16_t>(*n);
    } else if (verb == "record-start-bank") {
        const auto n = Number(arg, 255);
        if (!n)
            return "record-start-bank takes a number from 0 to 255";
        controller.Record().reportedApplicationStartBank = static_cast<uint8_t>(*n);
    } else if (verb == "record-max-block") {
        const auto n = Address(arg);
        if (!n)
            return "record-max-block takes a number (decimal, or hexadecimal after 0x)";
        controller.Record().maxCompressedBlock = *n;
    } else if (verb == "record-block-size") {
        // The controller inflates a block into this many bytes.
        const auto n = Address(arg);
        // Capped at kMaxBlockSize (16 MB); 0 is accepted.
        if (!n || *n > kMaxBlockSize)
            return "record-block-size takes a number up to " + std::to_string(kMaxBlockSize) +
                   " (decimal, or hexadecimal after 0x)";
        controller.Record().compressionBlockSize = *n;
    } else {
        return "unknown command: " + std::string(verb);
    }
    // All the one-argument verbs reach this note only after they are applied; a rejected argument
    // returns before it.
    controller.Poll();
    controller.Note("control: " + std::string(verb) + " " + std::string(arg));
    return {};
}

} // namespace mtxsim
