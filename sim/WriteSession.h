#pragma once
// The controller's side of an upload: what the write enable opened, what the
// session has erased, the compressed block being assembled, and counts a
// test can check.
//
// A session opens with 'E' (write enable) or 'C' (boot-write enable) and
// lasts until the next poll or read: the program ends every job with a poll,
// and starts the information query with a read. Erase and write requests
// outside a session are refused.
#include "sim/CompressedBlock.h"

#include <cstdint>
#include <optional>

namespace mtxsim {

enum class WriteEnable {
    None,
    Write,      // 'E': everything but the boot area (below 0x4000 on board)
    BootWrite,  // 'C': the boot area too
};

// What the upload requests did since power-up.
struct WriteCounts {
    unsigned enables = 0;           // 'E' and 'C' that opened a session
    unsigned erases = 0;            // 'F' that erased
    unsigned blocks = 0;            // 'G' data blocks written
    unsigned tMemoryBlocks = 0;     // '9' data blocks written
    unsigned compressedBlocks = 0;  // compressed blocks inflated and written
    unsigned closings = 0;          // closing requests answered "all written"
    unsigned refused = 0;           // requests answered with a failure status
    unsigned notErased = 0;         // writes onto flash that was not erased
};

class WriteSession {
public:
    // A new session: the previous one's erases and compressed block are
    // forgotten.
    void Open(WriteEnable how)
    {
        enable_ = how;
        biosAreaErased = false;
        block.reset();
    }
    void Close() { Open(WriteEnable::None); }
    bool IsOpen() const { return enable_ != WriteEnable::None; }
    WriteEnable Enable() const { return enable_; }

    // The session erased the start of a file-table board's BIOS area: its
    // closing 'G' gets the long reply that a BIOS upload waits for.
    bool biosAreaErased = false;
    std::optional<CompressedBlock> block;
    WriteCounts counts;

private:
    WriteEnable enable_ = WriteEnable::None;
};

// Polls and reads (log transfers included) end a write session.
inline bool EndsWriteSession(uint8_t command)
{
    switch (command) {
    case 'U': case 'D': case 'f': case 'A': case 'B': case 'a': case 'K': case 'L': case 'M':
        return true;
    default:
        return false;
    }
}

} // namespace mtxsim
