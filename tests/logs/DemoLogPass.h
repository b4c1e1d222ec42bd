#pragma once
// What a log job and a log download pass over the simulator's demo log area
// must leave behind, shared by the serial link's and the remote link's tests:
// the job request into a fresh file, the bytes a whole log's transfer writes,
// and the archive a new pass and an update pass leave in the folder.
#include "common/MemoLines.h"
#include "common/WholeFile.h"
#include "logs/LogTransferPort.h"
#include "sim/LogArea.h"
#include "sim/LogFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace k32::test {

// A job of flash 2 into a new, empty file `name` of `dir`.
inline LogJobRequest NewFileLogJob(const std::filesystem::path& dir, LogJob job, const std::string& name,
                                   uint16_t id = 0, int32_t from = 0)
{
    WriteWholeFile(dir / name, "");
    LogJobRequest r;
    r.Job = job;
    r.Target = dir / name;
    r.LogFlash = 2;
    r.LogId = id;
    r.FromRecord = from;
    return r;
}

// What a log's transfer from index 0 writes: its head, then its stream.
inline std::vector<uint8_t> WholeLogTransfer(const mtxsim::LogArea& area, uint8_t id)
{
    const mtxsim::LogData& log = area.logs.at(id);
    std::vector<uint8_t> b{0, id, 0, 0, 0, static_cast<uint8_t>(log.IndexReached())};
    const std::vector<uint8_t> s = log.Stream();
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// After a new archive's pass "site" over the demo area: the pass succeeded,
// the public variables and the log project came whole, the archive counts
// one download of TEMP (up to 4) and FREQ LOG (up to 3), and TEMP's .bin of
// archive `number` is the whole log.
inline void ExpectNewDemoArchive(const std::vector<std::string>& memo, const std::filesystem::path& dir,
                                 const mtxsim::LogArea& area, const std::string& number)
{
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << MemoText(memo);
    EXPECT_EQ(ReadBytes(dir / "PUBVAR.pvt"), *area.publicVariables);
    EXPECT_EQ(ReadBytes(dir / "LOGPRJ.lct"), *area.logProject);
    const std::string archive = ReadWholeFile(dir / "site_ARCHIVE.txt");
    EXPECT_NE(archive.find("[TEMP]\nDownloads Counter=1\nLast=4\n"), std::string::npos) << archive;
    EXPECT_NE(archive.find("[FREQ LOG]\nDownloads Counter=1\nLast=3\n"), std::string::npos) << archive;
    EXPECT_EQ(ReadBytes(dir / (number + " TEMP.bin")), WholeLogTransfer(area, mtxsim::kDemoEventLog));
}

// After the update of that archive once TEMP has two more records: the pass
// succeeded, the archive counts a second download up to 6, and only the two
// new records were read.
inline void ExpectUpdateOfTwoNewRecords(const std::vector<std::string>& memo, const std::filesystem::path& dir)
{
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.back(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << MemoText(memo);
    const std::string updated = ReadWholeFile(dir / "site_ARCHIVE.txt");
    EXPECT_NE(updated.find("[TEMP]\nDownloads Counter=2\nLast=6\n"), std::string::npos) << updated;
    EXPECT_TRUE(HasLine(memo, " received & saved records : FROM 1 TO 2")) << MemoText(memo);
}

} // namespace k32::test
