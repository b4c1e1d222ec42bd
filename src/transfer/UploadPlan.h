#pragma once
// What the upload scheduler hands on for one queued file: the job that
// writes it, the image, and where and how the write puts it. The machine
// that runs the job (the serial engine, or the remote link while a call is
// up) takes the whole value and keeps its own copy of what it needs; the
// scheduler writes no field of either.
#include "link/TransferImage.h"

#include <cstdint>
#include <optional>

namespace k32 {

// How a flash write puts the image: what the scheduler chose for the file's kind.
struct WriteSettings {
    uint32_t BankIndex = 0;     // flash bank of the classic, parameter and log-project writes
    uint32_t StepCount = 1;     // flash steps of the upload: the erase waits that much longer
    bool TMemoryImage = false;  // a parameter image in the T-memory layout
    uint8_t TMemoryType = 0;    // the first byte of its '9' frames
};

struct UploadPlan {
    // The job that writes the image; 0: nothing to write.
    int Job = 0;
    TransferImage Image;
    WriteSettings Write;
    // The byte total that scales the bar, for the kinds whose job's row
    // gives none; unset, the bar keeps its scale.
    std::optional<uint32_t> ProgressTotal;
    // A BIOS for a board with a file table: its bank count (0: the BIOS area
    // the controller reported).
    uint32_t BiosBankCount = 0;
    // The operator answered No to a question of the scheduler: the running
    // job ends, as after a No to the engine's own proceed question.
    bool EndsJob = false;
};

} // namespace k32
