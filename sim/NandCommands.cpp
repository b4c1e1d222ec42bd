/*
 * Installs handlers for the NAND file requests on a Controller and keeps its NandStore in step
 * with them. Each handler is wrapped by NandHandler, which first drops requests the board or line
 * cannot take, then applies the lost-request and error-reply faults, and only then calls the
 * handler. CreateFile stores a header and starts an upload by setting writing and nextBlock.
 * WriteBlock appends blocks in order until the last one ends the upload, and ReadBlock cuts
 * content into 512-byte blocks. DeleteFile and EraseAll also cancel any upload. Most replies carry
 * a big-endian 16-bit length before their payload.
 */
#include "sim/NandCommands.h"

#include "sim/Bytes.h"
#include "sim/Controller.h"

#include <algorithm>
#include <cstring>

namespace mtxsim {

namespace {

constexpr uint8_t kErrorBit = 0x80;
constexpr uint8_t kDone = 0;
constexpr uint8_t kFailed = 1;

// A reply with the length field: L (u16), then the payload.
Reply WithLength(uint8_t command, const std::vector<uint8_t>& payload)
{
    // The length counts only the payload; for payload {0} the body is 00 01 00.
    Reply r{command, {}, {}};
    AppendBe16(r.body, static_cast<uint16_t>(payload.size()));
    r.body.insert(r.body.end(), payload.begin(), payload.end());
    return r;
}

// An error reply: the command with bit 7, laid out as the command.
Reply Error(uint8_t command)
{
    // For example '4' (0x34) becomes 0xB4.
    const uint8_t error = static_cast<uint8_t>(command | kErrorBit);
    // Replies to 'U' and 'p' have no length field, so their error body is the single status byte.
    if (command == 'U' || command == 'p')
        return Reply{error, {kFailed}, {}};
    return WithLength(error, {kFailed});
}

// The line must be the NAND link's: 8N1 at the controller's speed. A
// pseudo-terminal without wire time still tells its speed.
bool Understood(Controller& c, const Request& r)
{
    // A nandType of 0 is taken to mean the board has no NAND flash; such requests are dropped
    // silently.
    if (c.Record().nandType == 0) {
        c.Note("NAND request: the board has no NAND flash, no reply");
        return false;
    }
    // Both checks must pass: a request at the controller's speed but with 2 stop bits is refused,
    // and so is an 8N1 request at another speed.
    if (r.line.stopBits != 1 || r.line.baud != c.Baud()) {
        c.Note("NAND request on a line at " + std::to_string(r.line.baud) + " baud, 8N" +
               std::to_string(r.line.stopBits) + " (the controller listens at " + std::to_string(c.Baud()) +
               " baud, 8N1): no reply");
        return false;
    }
    return true;
}

template <typename F>
Handler NandHandler(F f)
{
    // The order matters: a request that Understood refuses never reaches TakeLost or TakeError, so
    // it leaves the faults untouched.
    return [f](Controller& c, const Request& r) -> std::optional<Reply> {
        if (!Understood(c, r))
            return std::nullopt;
        if (c.faults().nand.TakeLost(r.command)) {
            c.Note("fault: request lost");
            return std::nullopt;
        }
        if (c.faults().nand.TakeError(r.command)) {
            c.Note("fault: error reply");
            // A request that only reads gets its data all the same, with
            // bit 7 set and status 1: the program must not take it. One
            // that changes the flash changes nothing.
            const bool reads = r.command == '1' || r.command == '4' || r.command == ' ' || r.command == '5';
            // For a write request f is never called, so the store stays as it was and a plain
            // error reply goes out.
            std::optional<Reply> reply = reads ? f(c, r) : std::nullopt;
            // If the real handler itself answered with an error, that error is replaced by the
            // standard one.
            if (!reply || (reply->command & kErrorBit))
                return Error(r.command);
            reply->command |= kErrorBit;
            // Body bytes 0 and 1 are the length, so byte 2 is the first payload byte.
            if (reply->body.size() > 2)
                reply->body[2] = kFailed;
            return reply;
        }
        return f(c, r);
    };
}

std::optional<Reply> ListFiles(Controller& c, const Request&)
{
    // The numbers follow in ascending order because files is a std::map. With files 3 and 7 the
    // body is 00 05 00 00 03 00 07.
    std::vector<uint8_t> payload{kDone};
    for (const auto& [number, file] : c.Nand().files)
        AppendBe16(payload, number);
    return WithLength('1', payload);
}

std::optional<Reply> FileInfo(Controller& c, const Request& r)
{
    // The request payload is exactly 4 bytes with the file number in bytes 2 and 3; the stored
    // header is returned byte for byte after the status.
    if (r.payload.size() != 4)
        return Error('4');
    const uint16_t number = Be16At(r.payload, 2);
    const auto it = c.Nand().files.find(number);
    if (it == c.Nand().files.end()) {
        c.Note("file information: no file " + std::to_string(number));
        return Error('4');
    }
    std::vector<uint8_t> payload{kDone};
    payload.insert(payload.end(), it->second.header.begin(), it->second.header.end());
    return WithLength('4', payload);
}

std::optional<Reply> FreeSpace(Controller& c, const Request&)
{
    // Status, a type letter and two numbers the program gives no meaning,
    // then the free 16 KB blocks.
    std::vector<uint8_t> payload{kDone, 'F', 0, 0, 0, 0};
    // The count is clamped so it fits the 16-bit field.
    AppendBe16(payload, static_cast<uint16_t>(std::min<uint32_t>(c.Nand().FreeBlocks(), 0xFFFF)));
    return WithLength(' ', payload);
}

std::optional<Reply> CreateFile(Controller& c, const Request& r)
{
    // The first two payload bytes are skipped; the rest must be exactly the 513-byte header with
    // the signature at byte 1.
    const std::span<const uint8_t> header = r.payload.subspan(2);
    if (header.size() != kNandHeaderBytes || std::memcmp(header.data() + 1, "NANDMTX300", 10) != 0) {
        c.Note("create: not a file header");
        return Error('2');
    }
    NandStore& store = c.Nand();
    const uint16_t number = Be16At(header, 11);
    NandFile file;
    file.header.assign(header.begin(), header.end());
    // Whole 16 KB blocks are needed, rounded up, with at least one: size 40000 needs
    // (40000+16383)/16384 = 3, and size 0 needs 1.
    const uint32_t needed = std::max<uint32_t>(1, (file.HeaderSize() + kNandAllocationBlock - 1) / kNandAllocationBlock);
    const auto old = store.files.find(number);
    // A file with the same number is replaced, so its blocks count as free for this check.
    const uint32_t freed = old == store.files.end()
                               ? 0
                               : std::max<uint32_t>(1, (old->second.HeaderSize() + kNandAllocationBlock - 1) /
                                                           kNandAllocationBlock);
    if (needed > store.FreeBlocks() + freed) {
        c.Note("create: no room for " + std::to_string(file.HeaderSize()) + " bytes");
        return Error('2');
    }
    // The new file starts with empty content. This replaces any file with the same number and
    // abandons any upload of another file. Blocks are then expected from 1.
    store.files[number] = std::move(file);
    store.writing = number;
    store.nextBlock = 1;
    c.Note("create file " + std::to_string(number) + " \"" + store.files[number].Name() + "\" of " +
           std::to_string(store.files[number].HeaderSize()) + " bytes");
    return WithLength('2', {kDone});
}

std::optional<Reply> WriteBlock(Controller& c, const Request& r)
{
    const std::span<const uint8_t> p = r.payload.subspan(2);
    NandStore& store = c.Nand();
    // The layout after the two skipped bytes is: a last flag (byte 0), the file number (bytes
    // 1–2), the block (bytes 3–4) and the count (bytes 5–6), followed by the data.
    if (p.size() < 7) {
        c.Note("write block: too short");
        return WithLength('3', {kFailed});
    }
    const bool last = p[0] != 0;
    const uint16_t number = Be16At(p, 1);
    const uint16_t block = Be16At(p, 3);
    const uint16_t count = Be16At(p, 5);
    StatusFault& lastFault = c.faults().nand.lastWriteStatus;
    // The last-block status fault is preferred for a last block while its count is above 0;
    // otherwise the general write-status fault is tried. A fault that fires answers with its
    // status and writes nothing.
    if (StatusFault& fault = last && lastFault.count > 0 ? lastFault : c.faults().nand.writeStatus; fault.Take()) {
        c.Note("fault: block " + std::to_string(block) + " not written, status " + std::to_string(fault.status));
        return WithLength('3', {fault.status});
    }
    // The count may be at most 512 and must equal the number of data bytes actually sent.
    if (!store.writing || *store.writing != number || count > kNandDataBlock || count != p.size() - 7) {
        c.Note("write block: file " + std::to_string(number) + " is not being written, or the count is wrong");
        return WithLength('3', {kFailed});
    }
    NandFile& file = store.files[number];
    // The same block again (its acknowledgement was lost) is written once.
    if (block + 1 == store.nextBlock) {
        c.Note("write block " + std::to_string(block) + " again: kept once");
        return WithLength('3', {kDone});
    }
    if (block != store.nextBlock) {
        c.Note("write block " + std::to_string(block) + " where " + std::to_string(store.nextBlock) + " was expected");
        return WithLength('3', {kFailed});
    }
    file.content.insert(file.content.end(), p.begin() + 7, p.end());
    ++store.nextBlock;
    // The last block ends the upload even when the size differs from the header. The mismatch is
    // only noted, and the file is kept.
    if (last) {
        store.writing.reset();
        if (file.content.size() != file.HeaderSize())
            c.Note("file " + std::to_string(number) + " ends at " + std::to_string(file.content.size()) +
                   " bytes, its header says " + std::to_string(file.HeaderSize()));
        else
            c.Note("file " + std::to_string(number) + " written: " + std::to_string(file.content.size()) + " bytes");
    }
    return WithLength('3', {kDone});
}

std::optional<Reply> ReadBlock(Controller& c, const Request& r)
{
    const std::span<const uint8_t> p = r.payload.subspan(2);
    // Five bytes follow the two skipped ones: byte 0 is not read, the file number is at 1 and the
    // block is at 3. Blocks are numbered from 1.
    if (p.size() != 5)
        return Error('5');
    uint16_t number = Be16At(p, 1);
    uint16_t block = Be16At(p, 3);
    const auto it = c.Nand().files.find(number);
    if (it == c.Nand().files.end() || block == 0) {
        c.Note("read block: no file " + std::to_string(number) + " or block 0");
        return Error('5');
    }
    const std::vector<uint8_t>& content = it->second.content;
    // Block 3 starts at offset 1024.
    const uint64_t offset = uint64_t{block - 1u} * kNandDataBlock;
    Faults::Nand& faults = c.faults().nand;
    const bool faulty = faults.readCount > 0;
    const NandReadFault fault = faults.read;
    // An offset equal to the size is allowed and gives an empty last block. Past the end the
    // request is refused, unless a PastEnd fault is armed.
    if (offset > content.size() && !(faulty && fault == NandReadFault::PastEnd)) {
        c.Note("read block " + std::to_string(block) + " past the end of file " + std::to_string(number));
        return Error('5');
    }
    std::vector<uint8_t> data;
    bool last = true;
    if (offset <= content.size()) {
        // For a 1300-byte file, block 3 has offset 1024, count 276 and last true.
        const size_t count = std::min<size_t>(kNandDataBlock, content.size() - static_cast<size_t>(offset));
        data.assign(content.begin() + static_cast<long>(offset), content.begin() + static_cast<long>(offset + count));
        last = offset + count >= content.size();
    }
    // The fault count is decremented only when this reply was actually changed.
    if (faulty) {
        bool changed = true;
        switch (fault) {
        case NandReadFault::BigCount:
            // This gives 600 bytes, more than a 512-byte block, padded with 0xA5.
            data.resize(600, 0xA5);
            break;
        case NandReadFault::OtherBlock:
            // The reply names a block or file other than the one asked for, while the data stays
            // as read.
            ++block;
            break;
        case NandReadFault::OtherFile:
            ++number;
            break;
        case NandReadFault::PastEnd:
            // Only the last block and those past the end are changed.
            if (offset >= content.size())
                data.assign(kNandDataBlock, 0x5A);
            else if (last)
                last = false;
            else
                changed = false;
            break;
        }
        if (changed) {
            --faults.readCount;
            c.Note("fault: read block reply changed");
        }
    }
    // The payload is the last flag, a zero byte, the number, the block, the data count and the
    // data.
    std::vector<uint8_t> payload{static_cast<uint8_t>(last ? 1 : 0), 0};
    AppendBe16(payload, number);
    AppendBe16(payload, block);
    AppendBe16(payload, static_cast<uint16_t>(data.size()));
    payload.insert(payload.end(), data.begin(), data.end());
    return WithLength('5', payload);
}

std::optional<Reply> DeleteFile(Controller& c, const Request& r)
{
    const std::span<const uint8_t> p = r.payload.subspan(2);
    // After the two skipped bytes there are 3 bytes, with the file number at 1.
    if (p.size() != 3)
        return Error('6');
    const uint16_t number = Be16At(p, 1);
    const bool erased = c.Nand().files.erase(number) > 0;
    // Deleting the file under upload ends the upload, so its later blocks fail.
    if (c.Nand().writing == number)
        c.Nand().writing.reset();
    c.Note(erased ? "file " + std::to_string(number) + " deleted" : "delete: no file " + std::to_string(number));
    return WithLength('6', {static_cast<uint8_t>(erased ? kDone : kFailed)});
}

std::optional<Reply> EraseAll(Controller& c, const Request&)
{
    // nextBlock is left as it is; CreateFile resets it before the next upload.
    c.Nand().files.clear();
    c.Nand().writing.reset();
    c.Note("NAND flash erased");
    return WithLength('!', {kDone});
}

} // namespace

// The 'U' handler already installed is captured and wrapped, so this must run after it is set. The
// 'U' error fault is taken before any line check, on whatever line the poll came.
void InstallNandCommands(Controller& controller)
{
    // The poll is the controller link's; its error reply is a fault of the
    // NAND link's tests.
    controller.SetHandler('U', [poll = controller.HandlerOf('U')](Controller& c, const Request& r) {
        if (c.faults().nand.TakeError('U')) {
            c.Note("fault: error reply");
            return std::optional<Reply>(Error('U'));
        }
        return poll(c, r);
    });
    controller.SetHandler('1', NandHandler(ListFiles));
    controller.SetHandler('4', NandHandler(FileInfo));
    controller.SetHandler(' ', NandHandler(FreeSpace));
    controller.SetHandler('2', NandHandler(CreateFile));
    controller.SetHandler('3', NandHandler(WriteBlock));
    controller.SetHandler('5', NandHandler(ReadBlock));
    controller.SetHandler('6', NandHandler(DeleteFile));
    controller.SetHandler('!', NandHandler(EraseAll));
}

} // namespace mtxsim
