#pragma once
// What differs between writing the flash over the serial line and over a
// modem call: the controller behind a modem runs another version of the
// write protocol. One value per line, chosen when a write starts; the write
// machines ask it instead of asking which line they run on.

namespace k32 {

struct WriteProfile {
    // The failure lines of the classic and parameter writes. The enable's
    // refusal reads " ### ERROR ### ENABLE FAILURE" on both lines.
    const char* EraseFailure;
    const char* WriteFailure;
    // The parameters' third pass: its line; whether it also runs after a
    // T-memory image (its queue then closed by an empty '9'); and whether the
    // queue is the bank map's queue bank (one further on a dual-bank layout),
    // erased alone, rather than bank 3, or banks 4 to 7 of a dual-bank board.
    const char* QueuePassLine;
    bool QueueAfterTMemory;
    bool QueueInBankMap;
    // The closing empty '7' of a compressed write goes to the last block's
    // address (the area's start plus its offset) with 0 for its compressed
    // length; otherwise to the offset alone with the maximum length.
    bool ClosingAtAreaAddress;
    // The application of a 4 MB dual-bank board also clears the log flash.
    bool ApplicationClearsLogFlash;
    // The compression check runs ahead of a compressed write (sliced while
    // the banks are erased; an image that fails it goes out plain). Without
    // it each block is compressed when its turn comes, and one that does not
    // compress ends the upload.
    bool CompressionCheckAhead;
};

inline constexpr WriteProfile kSerialLineWrites{
    .EraseFailure = " >>>>>  ERROR  >>>>>  ERASE FAILURE",
    .WriteFailure = " >>>>>  ERROR  >>>>>  WRITE FAILURE",
    .QueuePassLine = " >>> Parameters Uploading - RESET <<< ",
    .QueueAfterTMemory = false,
    .QueueInBankMap = false,
    .ClosingAtAreaAddress = false,
    .ApplicationClearsLogFlash = true,
    .CompressionCheckAhead = true,
};

inline constexpr WriteProfile kModemCallWrites{
    .EraseFailure = " ### ERROR ### ERASE FAILURE",
    .WriteFailure = " ### ERROR ### WRITE FAILURE",
    .QueuePassLine = " >>> Parameters Uploading - ERASING QUEUE <<< ",
    .QueueAfterTMemory = true,
    .QueueInBankMap = true,
    .ClosingAtAreaAddress = true,
    .ApplicationClearsLogFlash = false,
    .CompressionCheckAhead = false,
};

} // namespace k32
