#pragma once
// The numbers of the transfer jobs (0: none). Jobs 2, 4, 14, 15 and 18 are
// not used.
namespace k32::job {

constexpr int None = 0;
constexpr int ClassicImage = 1;            // one image, erase and write
constexpr int MemoryRead = 3;              // memory read into a file
constexpr int ClassicApplication = 5;      // TEMP.iup or a BLB, board without a file table
constexpr int ClassicParameters = 6;       // parameter file, board without a file table
constexpr int Application = 7;             // APPLICATION.tmp, board with a file table
constexpr int Bios = 8;                    // BIOS, board with a file table
constexpr int Flash3Test = 9;              // flash-3 test file
constexpr int Parameters = 10;             // parameter file, board with a file table
constexpr int Boot = 11;                   // BOOT, board with a file table
constexpr int ClassicPublicVariables = 12; // board without a file table
constexpr int ClassicLogProject = 13;      // board without a file table
constexpr int PublicVariablesFlash2 = 16;  // 1 MB layout
constexpr int LogProjectFlash2 = 17;       // 1 MB layout
constexpr int LogPublicVariables = 19;     // the log download's public variables into a file
constexpr int LogProjectDownload = 20;     // the log download's log project into a file
constexpr int LogData = 21;                // the log download's records into a file
constexpr int PublicVariablesFlash2TwoMb = 22;
constexpr int PublicVariablesFlash3 = 23;  // 1 MB layout
constexpr int PublicVariablesFlash3TwoMb = 24;
constexpr int LogProjectFlash2TwoMb = 25;
constexpr int LogProjectFlash3 = 26;       // 1 MB layout
constexpr int LogProjectFlash3TwoMb = 27;
constexpr int Last = 27;

} // namespace k32::job
