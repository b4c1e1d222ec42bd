/*
 * Handlers of the writes: write enable ('E', and 'C' with the boot area), bank erase ('F'), block
 * write ('G'), T-memory write ('9') and the compressed upload ('7' then '8' chunks). They share
 * the controller's WriteSession: Enable opens it, and every other handler refuses while it is
 * closed. Erase may set biosAreaErased, which gives the 'G' closing its long form, and the
 * compressed block under way lives in session.block from '7' through the '8' chunks. Injected
 * faults from c.faults() are checked at set points, most used up one per request. Every refusal
 * counts in counts.refused and leaves a note.
 */
#include "sim/WriteCommands.h"

#include "sim/Bytes.h"
#include "sim/Controller.h"
#include "sim/EraseBanks.h"

#include <algorithm>

namespace mtxsim {

namespace {

// Statuses.
constexpr uint8_t kDone = 5;
// 9 answers a closing request, 8 a refused plain request; 7 goes with 0xB8 or 0xB7 for a failed
// compressed request, and 0xB7 adds a cause byte.
constexpr uint8_t kAllWritten = 9;
constexpr uint8_t kFailed = 8;
constexpr uint8_t kCompressedFailed = 7;
// Causes of a failed compressed block.
constexpr uint8_t kInflateFailed = 1;
// Cause 1 covers bad size, incomplete or uninflatable data; cause 2 a failed flash write or a
// block without write enable.
constexpr uint8_t kFlashWriteFailed = 2;

// Reply command bytes.
constexpr uint8_t kEnableReply = 0xC5;
// 'E' is answered with 0xC5, 'C' with 0xC3, 'F' with 0xC6, and 'G', '9' and all closings with
// 0xC7.
constexpr uint8_t kBootEnableReply = 0xC3;
constexpr uint8_t kEraseReply = 0xC6;
constexpr uint8_t kWriteReply = 0xC7;
// 0xB7 ends a compressed block with its outcome; 0xB8 asks for the next chunk.
constexpr uint8_t kBlockWritten = 0xB7;
constexpr uint8_t kSendMore = 0xB8;

// The only memory type '9' writes: T memory.
constexpr uint8_t kTMemoryType = 2;
// The boot area of the on-board flash, written only after 'C'.
constexpr uint32_t kBootAreaEnd = 0x4000;
// Where a file-table board's BIOS area starts.
constexpr uint32_t kBiosStart = 0x10000;
// The '8' offset field is 16 bits.
constexpr uint32_t kLargestAddressableBlock = 0xFFFF;

// Blocks are 1024 bytes, 500 on generation 3 boards and over a modem.
size_t WriteBlockSize(const Controller& c)
{
    // A generation 2 board on the serial link takes 1024; the same board over a modem takes 500.
    // This only decides whether a first chunk finishes its block at once.
    return c.Record().generation == 3 || c.Config().modem ? 500 : 1024;
}

WriteSession& Session(Controller& c)
{
    return c.Writes();
}

Reply Status(uint8_t command, uint8_t status)
{
    return Reply{command, {status}, {}};
}

Reply Refuse(Controller& c, uint8_t command, uint8_t status, const std::string& why)
{
    // Counted for injected refusals as well as real ones.
    ++Session(c).counts.refused;
    c.Note(why + ": status " + std::to_string(status));
    return Status(command, status);
}

// A compressed request that fails is answered with the reply the program
// waits for at that point: 0xB8 while more of the block is expected, else
// 0xB7 with the cause.
Reply RefuseCompressed(Controller& c, bool moreExpected, uint8_t cause, const std::string& why)
{
    // moreExpected picks the reply the program is waiting for, so a refusal mid-block still looks
    // like an answer to a chunk.
    ++Session(c).counts.refused;
    if (moreExpected) {
        c.Note(why + ": 0xB8 status 7");
        return Status(kSendMore, kCompressedFailed);
    }
    c.Note(why + ": 0xB7 status 7, cause " + std::to_string(cause));
    return Reply{kBlockWritten, {kCompressedFailed, cause}, {}};
}

// The answer to a closing request (length 0): "all written", or what the
// fault says. longForm: two more bytes, 0 0.
Reply Closing(Controller& c, const std::string& what, bool longForm)
{
    uint8_t status = kAllWritten;
    // A wrongClosing fault replaces status 9 with its own status, and such a closing is not
    // counted in closings.
    if (c.faults().wrongClosing.Take()) {
        status = c.faults().wrongClosing.status;
        c.Note("fault: " + what + " answered with status " + std::to_string(status));
    } else {
        ++Session(c).counts.closings;
    }
    if (!longForm)
        return Status(kWriteReply, status);
    // Only a 'G' closing passes longForm, from biosAreaErased; '9' and compressed closings are
    // always the one-byte form.
    c.Note(what + ": the long reply of a session that erased the BIOS area");
    return Reply{kWriteReply, {status, 0x00, 0x00}, {}};
}

// Programs data at address of the address space. Empty when written, else
// why not.
std::string WriteFlash(Controller& c, uint32_t address, std::span<const uint8_t> data)
{
    // The flash holding address must also hold the last byte; end is 64-bit so an address near the
    // top plus the size cannot wrap.
    Flash* flash = c.Memory().FlashAt(address);
    const uint64_t end = uint64_t{address} + data.size();
    // Example: a flash at base 0 of size 0x80000 refuses 1024 bytes at 0x7FF00, since they end at
    // 0x80300.
    if (!flash || end > uint64_t{flash->Base()} + flash->Size())
        return "write of " + std::to_string(data.size()) + " bytes at " + HexAddress(address) +
               " does not lie inside a flash";
    // On the on-board flash, addresses below 0x4000 take writes only in a session opened by 'C'.
    if (flash->Id() == FlashId::OnBoard && address < kBootAreaEnd && Session(c).Enable() != WriteEnable::BootWrite)
        return "write at " + HexAddress(address) + " into the boot area, in a session not opened with 'C'";
    // failWriteAt fails any write whose range [address, end) covers it; it is not used up here, so
    // every such write fails.
    if (const auto at = c.faults().failWriteAt; at && *at >= address && *at < end)
        return "fault: write covering " + HexAddress(*at) + " fails";
    // Bytes that did not come out as sent still count as written: they only add to notErased and
    // leave a note.
    size_t notTaken = 0;
    c.Memory().Program(address, data, notTaken);
    if (notTaken) {
        ++Session(c).counts.notErased;
        c.Note("write at " + HexAddress(address) + ": " + std::to_string(notTaken) + " of " +
               std::to_string(data.size()) + " bytes not as sent (the flash was not erased there)");
    }
    return {};
}

// --- Enable ------------------------------------------------------------------

std::optional<Reply> Enable(Controller& c, uint8_t replyCommand, WriteEnable how)
{
    // A refused enable also closes any open session, so the writes that follow are refused too.
    if (c.faults().refuseEnable.Take()) {
        Session(c).Close();
        return Refuse(c, replyCommand, c.faults().refuseEnable.status, "fault: write enable refused");
    }
    // how records whether 'C' opened it, which the boot-area checks in WriteFlash and Erase look
    // at.
    Session(c).Open(how);
    ++Session(c).counts.enables;
    c.Note(how == WriteEnable::BootWrite ? "write session opened, boot area included" : "write session opened");
    return Status(replyCommand, kDone);
}

// --- Erase -------------------------------------------------------------------

// 'F': bank (32), flash number (16).
std::optional<Reply> Erase(Controller& c, const Request& r)
{
    const uint32_t bank = Be32At(r.payload);
    const uint16_t flashNumber = Be16At(r.payload, 4);
    const std::string what = "erase of bank " + std::to_string(bank) + " on flash " + std::to_string(flashNumber);
    WriteSession& session = Session(c);
    if (!session.IsOpen())
        return Refuse(c, kEraseReply, kFailed, what + " without write enable");
    Faults& faults = c.faults();
    // failErase takes the next erase whatever its bank; failEraseBank matches a bank, and the
    // flash too when it names one, and is not cleared here.
    if (faults.failErase.Take())
        return Refuse(c, kEraseReply, faults.failErase.status, "fault: " + what + " fails");
    if (const auto& f = faults.failEraseBank; f && f->bank == bank && (!f->flash || *f->flash == flashNumber))
        return Refuse(c, kEraseReply, f->status, "fault: " + what + " fails");

    std::string problem;
    // EraseTargetOf resolves bank and flash number to a flash, a byte range and its sectors, or
    // explains in problem why not.
    const auto target = EraseTargetOf(c.Board(), c.Memory(), bank, flashNumber, problem);
    if (!target)
        return Refuse(c, kEraseReply, kFailed, what + ": " + problem);
    Flash& flash = *c.Memory().FlashOf(target->flash);
    const uint32_t start = flash.Base() + target->range.offset;
    const uint64_t end = uint64_t{start} + target->range.length;
    // Only the start is checked: a range starting at or above 0x4000 passes in any session.
    if (target->flash == FlashId::OnBoard && start < kBootAreaEnd && session.Enable() != WriteEnable::BootWrite)
        return Refuse(c, kEraseReply, kFailed,
                      what + " would erase the boot area, in a session not opened with 'C'");

    // Erases sectors first through first + count - 1.
    for (uint32_t n = 0; n < target->sectors.count; ++n)
        flash.EraseSector(target->sectors.first + n);
    ++session.counts.erases;
    // On a file-table board, an on-board erase whose range holds 0x10000 marks the BIOS area
    // erased: 0x8000-0x17FFF does, 0x11000-0x1FFFF does not.
    if (c.Board().map == BankMap::FileTable && target->flash == FlashId::OnBoard && start <= kBiosStart &&
        kBiosStart < end)
        session.biosAreaErased = true;
    c.Note(what + ": " + HexAddress(start) + "-" + HexAddress(static_cast<uint32_t>(end - 1)) + " erased");
    return Status(kEraseReply, kDone);
}

// --- Block writes ------------------------------------------------------------

// 'G': address (32), L (16), L bytes.
std::optional<Reply> WriteBlock(Controller& c, const Request& r)
{
    const uint32_t address = Be32At(r.payload);
    // The data follows the 32-bit address and the 16-bit L.
    const auto data = r.payload.subspan(6);
    WriteSession& session = Session(c);
    if (!session.IsOpen())
        return Refuse(c, kWriteReply, kFailed, "write at " + HexAddress(address) + " without write enable");
    // Empty data closes the session's writes; checked before failWrites, so closings never use up
    // a write fault.
    if (data.empty())
        return Closing(c, "closing write at " + HexAddress(address), session.biosAreaErased);
    // failWrites fails that many data writes in a row, shared with '9'.
    if (c.faults().failWrites > 0) {
        --c.faults().failWrites;
        return Refuse(c, kWriteReply, kFailed, "fault: write at " + HexAddress(address) + " fails");
    }
    // WriteFlash returns an empty string on success and the reason otherwise.
    if (const std::string problem = WriteFlash(c, address, data); !problem.empty())
        return Refuse(c, kWriteReply, kFailed, problem);
    ++session.counts.blocks;
    return Status(kWriteReply, kDone);
}

// '9': memory type (8), address (32), L (16), L bytes. T memory is written
// as it comes (no erase): the main copy at 0, the backup at 0x4000.
std::optional<Reply> WriteTMemory(Controller& c, const Request& r)
{
    const uint8_t type = r.payload[0];
    const uint32_t address = Be32At(r.payload, 1);
    const auto data = r.payload.subspan(7);
    const std::string what = "T-memory write at " + HexAddress(address);
    WriteSession& session = Session(c);
    if (!session.IsOpen())
        return Refuse(c, kWriteReply, kFailed, what + " without write enable");
    // The type is checked before the closing test, so a closing '9' naming another memory type is
    // refused too.
    if (type != kTMemoryType)
        return Refuse(c, kWriteReply, kFailed, what + " names memory type " + std::to_string(type) + ", not 2");
    if (data.empty())
        return Closing(c, "closing " + what, false);
    if (c.faults().failWrites > 0) {
        --c.faults().failWrites;
        return Refuse(c, kWriteReply, kFailed, "fault: " + what + " fails");
    }
    // T memory takes the bytes as they come, with no erase; Write refuses a range past its end.
    if (!c.Memory().TMemory().Write(address, data))
        return Refuse(c, kWriteReply, kFailed,
                      what + " of " + std::to_string(data.size()) + " bytes reaches past the end of T memory");
    ++session.counts.tMemoryBlocks;
    return Status(kWriteReply, kDone);
}

// --- Compressed writes -------------------------------------------------------

// The block is complete (or claimed to be): inflate it and write its data,
// once. A request that completes it again gets the same answer.
Reply FinishBlock(Controller& c, CompressedBlock& block)
{
    const std::string what = "compressed block at " + HexAddress(block.Address());
    // A stored outcome makes finishing idempotent: the block is written at most once and a repeat
    // gets the same reply bytes.
    if (block.outcome) {
        c.Note(what + " is finished already: the same answer again");
        return Reply{kBlockWritten, *block.outcome, {}};
    }
    // Failures are stored as the outcome too, so a repeated completion gets the same failure.
    auto fail = [&](uint8_t cause, const std::string& why) {
        block.outcome = std::vector<uint8_t>{kCompressedFailed, cause};
        return RefuseCompressed(c, false, cause, why);
    };
    // Example: a 1200-byte block of which 1000 bytes arrived fails with cause 1.
    if (!block.Complete())
        return fail(kInflateFailed, what + ": " + std::to_string(block.Arrived()) + " of " +
                                        std::to_string(block.Total()) + " bytes have arrived");
    if (c.faults().failCompressed.Take())
        return fail(c.faults().failCompressed.status, "fault: " + what + " fails");
    std::string problem;
    // Inflate is given the record's compression block size.
    const auto data = block.Inflate(c.Record().compressionBlockSize, problem);
    if (!data)
        return fail(kInflateFailed, what + ": " + problem);
    if (problem = WriteFlash(c, block.Address(), *data); !problem.empty())
        return fail(kFlashWriteFailed, problem);
    ++Session(c).counts.compressedBlocks;
    c.Note(what + ": " + std::to_string(block.Total()) + " bytes inflated to " + std::to_string(data->size()) +
           " and written");
    block.outcome = std::vector<uint8_t>{kDone};
    return Reply{kBlockWritten, *block.outcome, {}};
}

// '7': address (32), L (16), compressed length - 2 (32), L bytes: the first
// chunk of a block. A chunk that is the whole block and shorter than a write
// block is written at once (0xB7); otherwise the controller asks for more
// (0xB8), and an empty '8' ends the block. L = 0 closes the upload.
std::optional<Reply> CompressedStart(Controller& c, const Request& r)
{
    const uint32_t address = Be32At(r.payload);
    // The field holds the compressed length minus 2: 398 means a 400-byte block.
    const uint64_t total = uint64_t{Be32At(r.payload, 6)} + 2;
    const auto chunk = r.payload.subspan(10);
    WriteSession& session = Session(c);
    // L = 0 closes the whole upload, not a block.
    if (chunk.empty()) {
        if (!session.IsOpen())
            return Refuse(c, kWriteReply, kFailed, "closing compressed write without write enable");
        // Over a modem the closing request names the address of the last
        // block written; on the serial line it carries that block's offset
        // in its area, which the controller does not look at.
        if (c.Config().modem && (!session.block || session.block->Address() != address))
            return Refuse(c, kWriteReply, kFailed,
                          "closing compressed write at " + HexAddress(address) + ", not at the last block's address" +
                              (session.block ? " " + HexAddress(session.block->Address()) : std::string(" (none)")));
        // The block is dropped after any accepted closing, finished or not.
        session.block.reset();
        return Closing(c, "closing compressed write", false);
    }
    // Example on a 1024-byte board: a 600-byte block sent whole finishes at once with 0xB7; a
    // 1024-byte block sent whole is not shorter than a write block, so it gets 0xB8 and waits for
    // the empty '8'.
    const bool moreExpected = !(chunk.size() == total && chunk.size() < WriteBlockSize(c));
    const std::string what = "compressed block at " + HexAddress(address);
    if (!session.IsOpen())
        return RefuseCompressed(c, moreExpected, kFlashWriteFailed, what + " without write enable");
    // The record's largest block is capped at 0xFFFF because '8' offsets are 16 bits: a record
    // maximum of 0x20000 allows 65535.
    const uint32_t largest = std::min(c.Record().maxCompressedBlock, kLargestAddressableBlock);
    if (total > largest)
        return RefuseCompressed(c, moreExpected, kInflateFailed,
                                what + " of " + std::to_string(total) + " bytes: the largest taken is " +
                                    std::to_string(largest));
    if (chunk.size() > total)
        return RefuseCompressed(c, moreExpected, kInflateFailed,
                                what + ": its first chunk (" + std::to_string(chunk.size()) +
                                    " bytes) is longer than the block (" + std::to_string(total) + ")");

    auto& block = session.block;
    // The same first chunk again (address, total and the bytes at 0) keeps the block and any
    // outcome, so a finished block answers as before; anything else starts a new block.
    const bool again = block && block->Address() == address && block->Total() == total && block->Holds(0, chunk);
    if (!again) {
        if (block && !block->outcome)
            c.Note("compressed block at " + HexAddress(block->Address()) + " left unfinished");
        block.emplace(address, static_cast<uint32_t>(total));
    }
    if (!moreExpected) {
        block->Store(0, chunk);
        return FinishBlock(c, *block);
    }
    // This fault is checked after the block is set up but before the chunk is stored, and only
    // when more chunks are expected.
    if (c.faults().failContinuations > 0) {
        --c.faults().failContinuations;
        return RefuseCompressed(c, true, 0, "fault: " + what + " refused");
    }
    block->Store(0, chunk);
    return Status(kSendMore, kDone);
}

// '8': offset (16), L (16), L bytes: the next chunk of the block, or (L = 0)
// the end of it.
std::optional<Reply> CompressedContinue(Controller& c, const Request& r)
{
    // offset is where this chunk goes within the block.
    const uint16_t offset = Be16At(r.payload);
    const auto chunk = r.payload.subspan(4);
    const bool last = chunk.empty();
    WriteSession& session = Session(c);
    const std::string what = "compressed chunk at offset " + std::to_string(offset);
    if (!session.IsOpen())
        return RefuseCompressed(c, !last, kFlashWriteFailed, what + " without write enable");
    if (!session.block)
        return RefuseCompressed(c, !last, kInflateFailed, what + ": no compressed block under way");
    CompressedBlock& block = *session.block;
    // The empty chunk's offset must equal the block's size: a 1200-byte block ends at offset 1200;
    // ending at 1100 is refused and the block stays unfinished for another try.
    if (last) {
        if (offset != block.Total())
            return RefuseCompressed(c, false, kInflateFailed,
                                    "end of the compressed block at offset " + std::to_string(offset) +
                                        ", the block is " + std::to_string(block.Total()) + " bytes");
        return FinishBlock(c, block);
    }
    // Only chunks with data can be refused by this fault; ending a block never is.
    if (c.faults().failContinuations > 0) {
        --c.faults().failContinuations;
        return RefuseCompressed(c, true, 0, "fault: " + what + " refused");
    }
    // Store refuses a chunk that would reach past the block's total; the cause 0 goes unused,
    // since a 0xB8 reply carries no cause.
    if (!block.Store(offset, chunk))
        return RefuseCompressed(c, true, 0,
                                what + " of " + std::to_string(chunk.size()) + " bytes reaches past the block's " +
                                    std::to_string(block.Total()) + " bytes");
    return Status(kSendMore, kDone);
}

} // namespace

void InstallWriteCommands(Controller& controller)
{
    // 'E' opens a session without the boot area; 'C' opens one that may also erase and write below
    // 0x4000.
    controller.SetHandler('E', [](Controller& c, const Request&) { return Enable(c, kEnableReply, WriteEnable::Write); });
    controller.SetHandler('C', [](Controller& c, const Request&) {
        return Enable(c, kBootEnableReply, WriteEnable::BootWrite);
    });
    // Each handler gets the request's payload as laid out in its comment above.
    controller.SetHandler('F', Erase);
    controller.SetHandler('G', WriteBlock);
    controller.SetHandler('9', WriteTMemory);
    controller.SetHandler('7', CompressedStart);
    controller.SetHandler('8', CompressedContinue);
}

} // namespace mtxsim
