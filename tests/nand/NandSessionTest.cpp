// The NAND file transfer end to end in the test's process: the session and
// the tab's handlers, the link's threads on a pseudo-terminal, and the
// simulated controller's NAND flash on the other end of it.
#include "common/WholeFile.h"
#include "link/Crc16.h"
#include "nand/NandRig.h"
#include "sim/Bytes.h"
#include "sim/Crc16.h"

#include <sys/stat.h>
#include <unistd.h>

namespace k32::test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes Pattern(size_t size, uint32_t seed)
{
    return mtxsim::NandPattern(size, seed);
}

std::string Write(const fs::path& path, const Bytes& content)
{
    return WriteBytes(path, content).string();
}

// A reply frame from address 0, with the length field and the CRC.
Bytes ReplyFrame(uint8_t command, const Bytes& payload)
{
    Bytes b(4 + payload.size());
    b[1] = command;
    mtxsim::PutBe16(b, 2, static_cast<uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), b.begin() + 4);
    mtxsim::AppendCrc(b);
    return b;
}

struct SessionRig : NandRig {
    SessionRig()
    {
        if (started)
            ready = EnterOnLine() && Refresh();
    }
    mtxsim::NandFile Stored(uint16_t number)
    {
        return sim.With([&](mtxsim::Controller& c) {
            const auto it = c.Nand().files.find(number);
            return it == c.Nand().files.end() ? mtxsim::NandFile{} : it->second;
        });
    }
    bool Has(uint16_t number)
    {
        return sim.With([&](mtxsim::Controller& c) { return c.Nand().files.count(number) > 0; });
    }
    // The progress window's status line has shown one of these since the
    // statuses were last cleared.
    bool Shown(std::initializer_list<const char*> texts) const
    {
        for (const std::string& s : host.statuses)
            for (const char* t : texts)
                if (s == t)
                    return true;
        return false;
    }
    // Uploads the file, to its end: refused, or ended and the list read anew.
    bool Upload(const std::string& path)
    {
        host.statuses.clear();
        host.selectedPcFile = path;
        tab.Button_Upload_NandClick();
        Advance(1000);
        if (!Until([&] {
                return Shown({"Upload Completed", "WRITING ERROR!!", "Not enough space", "Error: unable to open file",
                              "Error: file too large", "Error: file name too long"}) ||
                       messages.Count("box") > boxes;
            }))
            return false;
        boxes = messages.Count("box");
        const bool refused = host.progress.status.starts_with("Error") || host.progress.status == "Not enough space";
        if (tab.Session.NandSessionState != kNandIdle || !refused)
            return Until([&] { return host.pollTimer; });
        return true;
    }
    // Downloads the file of the row, to its end.
    bool Download(int row, const std::string& path)
    {
        host.statuses.clear();
        host.selectedRow = row;
        tab.ListNandClick();
        messages.files.push_back(path);
        tab.Button_Download_NandClick();
        Advance(100);
        const bool ended = Until([&] {
            return Shown({"Download Completed", "Reading Error", "Error: unable to write file"}) ||
                   messages.Count("box") > boxes;
        });
        boxes = messages.Count("box");
        return ended;
    }
    int Row(const std::string& name) const
    {
        const auto it = std::find(host.rows.begin(), host.rows.end(), name);
        return it == host.rows.end() ? -1 : static_cast<int>(it - host.rows.begin());
    }
    bool ready = false;
    int boxes = 0;
};

TEST(NandSession, ListShowsEveryFileAndTheFreeSpace)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.ready) << rig.Frames();
    rig.Control("nand-file 5 100 five.txt");
    rig.Control("nand-file 2 40000 two.bin");
    rig.Control("nand-capacity 100");
    ASSERT_TRUE(rig.Refresh()) << rig.Frames();
    EXPECT_EQ(rig.host.rows, (std::vector<std::string>{"two.bin", "five.txt"}));
    // 100 blocks less 3 for two.bin and 1 for five.txt.
    EXPECT_EQ(rig.host.freeLabel, std::to_string(96 * 16384) + " Bytes free");
    EXPECT_EQ(rig.tab.Session.FreeBlocks, 96);
    for (NandControl c : {NandControl::ListNand, NandControl::FileListPc, NandControl::RefreshButton,
                          NandControl::EraseButton})
        EXPECT_TRUE(rig.host.Enabled(c));
    EXPECT_FALSE(rig.host.Enabled(NandControl::UploadButton));
    EXPECT_EQ(rig.sim.Count("RX 00 31"), 2u);
    EXPECT_EQ(rig.sim.Count("RX 00 34"), 2u);
}

struct UploadCase {
    size_t size;
    std::vector<std::string> blocks;  // flag and count of each data block, as sent
};

// Files of 0, 512 and 513 bytes: the blocks on the wire, the header, and
// the content the controller keeps.
TEST(NandSession, UploadSendsBlocksOf512AndTheControllerKeepsTheFile)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.ready) << rig.Frames();
    const std::vector<UploadCase> cases = {
        {0, {"RX 00 33 00 07 01 00 01 00 01 00 00"}},
        {512, {"RX 00 33 02 07 01 00 02 00 01 02 00"}},
        {513, {"RX 00 33 02 07 00 00 03 00 01 02 00", "RX 00 33 00 08 01 00 03 00 02 00 01"}},
    };
    uint16_t number = 1;
    for (const auto& c : cases) {
        const std::string name = "f" + std::to_string(c.size) + ".dat";
        const Bytes content = Pattern(c.size, static_cast<uint32_t>(c.size));
        ASSERT_TRUE(rig.Upload(Write(rig.folder / name, content))) << c.size << rig.Frames();
        EXPECT_EQ(rig.host.progress.status, "Upload Completed") << c.size;
        EXPECT_EQ(rig.host.progress.caption, "Upload Completed") << c.size;
        for (const std::string& block : c.blocks)
            EXPECT_EQ(rig.sim.Count(block), 1u) << c.size << ": " << block << "\n" << rig.Frames();
        const mtxsim::NandFile stored = rig.Stored(number);
        EXPECT_EQ(stored.content, content) << c.size;
        ASSERT_EQ(stored.header.size(), 513u);
        EXPECT_EQ(stored.Name(), name);
        EXPECT_EQ(stored.HeaderSize(), c.size);
        EXPECT_EQ(mtxsim::Be16At(stored.header, 11), number);
        EXPECT_EQ(mtxsim::Be16At(stored.header, 151), mtxsim::Crc16Modbus(content)) << "high byte first";
        EXPECT_EQ(stored.header[153], nandtype::Other);
        EXPECT_TRUE(rig.host.pollTimer) << "the list read anew after the upload";
        EXPECT_EQ(rig.Row(name), number - 1);
        ++number;
    }
}

TEST(NandSession, DownloadIsByteEqualAndWritesTheListedSize)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    ASSERT_TRUE(rig.ready);
    const std::vector<size_t> sizes = {0, 1, 511, 512, 513, 1536, 5000};
    uint16_t number = 1;
    for (size_t size : sizes) {
        const Bytes content = Pattern(size, static_cast<uint32_t>(size) + 7);
        ASSERT_TRUE(rig.Upload(Write(rig.folder / ("u" + std::to_string(size)), content))) << size;
        const fs::path target = rig.folder / ("d" + std::to_string(size));
        ASSERT_TRUE(rig.Download(rig.Row("u" + std::to_string(size)), target.string())) << size << rig.Frames();
        EXPECT_EQ(rig.host.progress.status, "Download Completed") << size;
        EXPECT_EQ(ReadBytes(target), content) << size;
        ASSERT_FALSE(rig.host.written.empty()) << size;
        EXPECT_EQ(rig.host.written.back(), target) << "the PC list reads its folder again";
        EXPECT_EQ(rig.messages.Count("box"), 0) << size;
        EXPECT_LE(rig.tab.Session.Percent, 100);
        ++number;
    }
}

TEST(NandSession, DeleteAndEraseEndWithAFreshList)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 10 a.txt");
    rig.Control("nand-file 2 10 b.txt");
    rig.Control("nand-file 3 10 c.txt");
    ASSERT_TRUE(rig.Refresh());
    rig.host.selectedRow = rig.Row("b.txt");
    rig.tab.Button7Click();
    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; }));
    EXPECT_EQ(rig.messages.entries.back().text, "are you sure you want to delete this file ? ");
    EXPECT_EQ(rig.host.rows, (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_FALSE(rig.Has(2));
    rig.tab.BitBtn2Click();
    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; }));
    EXPECT_EQ(rig.messages.entries.back().text, "are you sure you want to delete ALL the memory ? ");
    EXPECT_TRUE(rig.host.rows.empty());
    EXPECT_EQ(rig.sim.Count("NAND flash erased"), 1u);
}

// The numbering of new files and what the create request carries: the
// opaque header bytes of the last file-information reply, the type codes.
TEST(NandSession, CreateRequestNumbersAndTypesTheFile)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 10");
    rig.Control("nand-file 2 10");
    rig.Control("nand-file 5 10");
    // The last file-information reply's bytes 13 to 32.
    rig.sim.With([](mtxsim::Controller& c) {
        for (size_t i = 13; i < 33; ++i)
            c.Nand().files[5].header[i] = static_cast<uint8_t>(i);
    });
    ASSERT_TRUE(rig.Refresh());
    Bytes iup(64, 0);
    iup[7] = 'I';
    iup[8] = 'u';
    iup[9] = 'p';
    ASSERT_TRUE(rig.Upload(Write(rig.folder / "a.b.iup", iup)));
    mtxsim::NandFile stored = rig.Stored(6);
    ASSERT_EQ(stored.header.size(), 513u) << rig.Frames();
    EXPECT_EQ(stored.header[153], nandtype::Other) << "a.b.iup: the kind after the first dot is \"b.i\"";
    for (size_t i = 13; i < 33; ++i)
        EXPECT_EQ(stored.header[i], i);
    ASSERT_TRUE(rig.Upload(Write(rig.folder / "app.iup", iup)));
    EXPECT_EQ(rig.Stored(7).header[153], nandtype::Iup);
    ASSERT_TRUE(rig.Upload(Write(rig.folder / "p.DEV", Bytes(10, 1))));
    EXPECT_EQ(rig.Stored(8).header[153], nandtype::Dev);
}

TEST(NandSession, MaximumFileNumberSendsNothing)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-files 39");
    ASSERT_TRUE(rig.Refresh());
    const size_t creates = rig.sim.Count("RX 00 32");
    rig.host.selectedPcFile = Write(rig.folder / "x.txt", Bytes(5, 1));
    rig.tab.Button_Upload_NandClick();
    EXPECT_EQ(rig.messages.entries.back().caption, "ERROR");
    EXPECT_EQ(rig.messages.entries.back().text, "maximum file number exceeded");
    EXPECT_TRUE(rig.host.pollTimer);
    EXPECT_EQ(rig.sim.Count("RX 00 32"), creates);
}

// Tables keyed by number, as many rows as files: numbers of 70 and more,
// more than 70 files, a number listed twice and 0xFFFF.
TEST(NandSession, ListOfAnySizeAndNumbering)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-files 75 60");
    ASSERT_TRUE(rig.Refresh());
    ASSERT_EQ(rig.host.rows.size(), 75u);
    EXPECT_EQ(rig.host.rows.front(), "F60.TXT");
    EXPECT_EQ(rig.host.rows.back(), "F134.TXT");
    ASSERT_TRUE(rig.Download(74, (rig.folder / "last").string()));
    EXPECT_EQ(ReadBytes(rig.folder / "last"), Pattern(100, 134));

    rig.sim.With([](mtxsim::Controller& c) { c.Nand().files.clear(); });
    rig.Control("nand-file 4 10 four");
    rig.Control("nand-file 9 10 nine");
    rig.sim.With([](mtxsim::Controller& c) {
        c.faults().rawReplies.push_back(ReplyFrame('1', {0, 0, 9, 0, 4, 0xFF, 0xFF, 0, 9}));
    });
    ASSERT_TRUE(rig.Refresh()) << rig.Frames();
    EXPECT_EQ(rig.host.rows, (std::vector<std::string>{"four", "nine"}));
    EXPECT_EQ(rig.sim.Count("RX 00 34 00 02 FF FF"), 0u);
}

// --- What the session takes from the controller, and what it does not ---

// A read reply is taken only when it names the file and block asked for, its
// count is at most 512 and it lies within the listed size; else the download
// ends with "Reading Error" and nothing is written.
TEST(NandSession, HostileReadRepliesEndTheDownloadWithReadingError)
{
    const struct {
        std::string fault;
        bool firstBlock;
    } cases[] = {
        {"nand-read-fault big-count", true},
        {"nand-read-fault past-end 2", false},
        {"nand-error 5", true},
    };
    for (const auto& c : cases) {
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-file 1 1024 two-blocks");
        ASSERT_TRUE(rig.Refresh());
        rig.Control(c.fault);
        const fs::path target = rig.folder / "target";
        ASSERT_TRUE(rig.Download(0, target.string())) << c.fault << rig.Frames();
        if (c.firstBlock) {
            EXPECT_EQ(rig.messages.entries.back().kind, "box") << c.fault;
            EXPECT_EQ(rig.messages.entries.back().text, "Reading Error") << c.fault;
            EXPECT_EQ(rig.messages.entries.back().caption, "") << c.fault;
        } else {
            EXPECT_EQ(rig.host.progress.status, "Reading Error") << c.fault;
            EXPECT_EQ(rig.host.progress.button, "Ok") << c.fault;
            EXPECT_EQ(rig.host.progress.percent, " ") << c.fault;
            EXPECT_TRUE(rig.host.pollTimer) << c.fault;
        }
        EXPECT_FALSE(fs::exists(target)) << c.fault;
        EXPECT_TRUE(rig.host.written.empty()) << c.fault;
        EXPECT_EQ(rig.tab.Session.NandSessionState, kNandIdle) << c.fault;
        EXPECT_FALSE(rig.tab.Session.NandTransferRunning) << c.fault;
    }
}

// A reply naming another block or file than the one asked is dropped and
// the wait goes on: the request is sent again after its time-out (the policy
// left by the list's file-information requests), and the download ends well.
TEST(NandSession, ReadReplyForAnotherBlockOrFileIsDroppedAndTheWaitGoesOn)
{
    for (const std::string& fault : std::vector<std::string>{"nand-read-fault other-block", "nand-read-fault other-file"}) {
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-file 1 1024 two-blocks");
        ASSERT_TRUE(rig.Refresh());
        rig.Control(fault);
        const fs::path target = rig.folder / "target";
        rig.host.statuses.clear();
        rig.host.selectedRow = 0;
        rig.messages.files.push_back(target.string());
        const int steps = rig.host.commBarSteps;
        rig.tab.Button_Download_NandClick();
        rig.Advance(100);
        ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: read block reply changed") == 1; }));
        // Every reply steps the communication bar: once it has stepped, the
        // changed reply has been read and dropped, and the wait re-armed
        // (the time-out below then counts from its arrival, not after it).
        ASSERT_TRUE(rig.Until([&] { return rig.host.commBarSteps > steps; }));
        ASSERT_TRUE(rig.tab.Link.AwaitingReply());
        EXPECT_TRUE(rig.host.statuses.empty() || rig.host.progress.status == " Downloading in progress...") << fault;
        rig.Advance(10001);
        ASSERT_TRUE(rig.Until([&] { return rig.host.progress.status == "Download Completed"; })) << fault << rig.Frames();
        EXPECT_EQ(ReadBytes(target), Pattern(1024, 1)) << fault;
        EXPECT_EQ(rig.sim.Count("RX 00 35 00 05 00 00 01 00 01"), 2u) << fault;
    }
}

// A late reply to a request sent again never adds, repeats or skips a row.
TEST(NandSession, LateReplyToAResentRequestAddsNoRow)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 10 a");
    rig.Control("nand-file 2 10 b");
    rig.Control("nand-file 3 10 c");
    rig.Control("late-reply 4 300");
    rig.tab.BitBtn1Click();
    rig.Advance(200);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 34 00 02 00 01") == 1; }));
    // The first information request is sent again before its late reply.
    rig.Advance(10001);
    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; })) << rig.Frames();
    EXPECT_EQ(rig.sim.Count("RX 00 34 00 02 00 01"), 2u) << rig.Frames();
    EXPECT_EQ(rig.host.rows, (std::vector<std::string>{"a", "b", "c"}));
}

// A second list reply (the answer to the list request sent again) does not
// start the file-information walk afresh.
TEST(NandSession, SecondListReplyIsDropped)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 10 a");
    rig.Control("nand-file 2 10 b");
    rig.Control("late-reply 1 300");
    rig.tab.BitBtn1Click();
    rig.Advance(200);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 31") == 2; }));
    rig.Advance(20001);
    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; })) << rig.Frames();
    EXPECT_EQ(rig.sim.Count("RX 00 31"), 3u) << "sent again once" << rig.Frames();
    EXPECT_EQ(rig.host.rows, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rig.sim.Count("RX 00 34"), 2u) << "one information request a file" << rig.Frames();
}

// Error replies end their operation; none is read as a list, a header or an
// acknowledgement.
TEST(NandSession, ErrorRepliesEndTheirOperation)
{
    {
        // An error reply to the list, with its numbers: not read as a list.
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-file 1 10 a");
        rig.Control("nand-error 1");
        ASSERT_TRUE(rig.Refresh()) << "the free space, and the controls back";
        EXPECT_TRUE(rig.host.rows.empty());
        EXPECT_EQ(rig.sim.Count("RX 00 34"), 0u);
    }
    {
        // An error reply to an information request, with the header: no
        // row; the walk ends where it stands.
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-file 1 10 a");
        rig.Control("nand-file 2 10 b");
        rig.Control("nand-error 4");
        ASSERT_TRUE(rig.Refresh());
        EXPECT_TRUE(rig.host.rows.empty());
        EXPECT_EQ(rig.sim.Count("RX 00 34"), 1u) << "the first, and none after" << rig.Frames();
    }
    for (const std::string& cmd : std::vector<std::string>{"2", "3"}) {
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-error " + cmd);
        ASSERT_TRUE(rig.Upload(Write(rig.folder / "x.txt", Pattern(700, 3)))) << cmd;
        EXPECT_EQ(rig.host.progress.status, "WRITING ERROR!!") << cmd;
        EXPECT_EQ(rig.host.progress.button, "Ok") << cmd;
        EXPECT_EQ(rig.sim.Count("RX 00 33"), cmd == "2" ? 0u : 1u) << cmd << rig.Frames();
        EXPECT_FALSE(rig.Shown({"Upload Completed"})) << cmd;
    }
    {
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-error U");
        const int steps = rig.host.commBarSteps;
        rig.tab.TimerPolNandTimer();
        // The error reply has been handled once it stepped the communication bar.
        ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: error reply") == 1 && rig.host.commBarSteps > steps; }));
        EXPECT_FALSE(rig.tab.Link.AwaitingReply());
        EXPECT_FALSE(rig.tab.Session.NandOnline) << "an error reply is no poll reply";
    }
}

// "Upload Completed" follows the controller's acknowledgement of the last
// block with status 0; any other status is a write error.
TEST(NandSession, UploadIsCompletedOnlyWhenTheLastBlockIsWritten)
{
    for (const size_t size : {100u, 1500u}) {
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        // The blocks before the last are written; the last is refused.
        rig.Control("nand-last-write-status 3");
        ASSERT_TRUE(rig.Upload(Write(rig.folder / "x.txt", Pattern(size, 4)))) << size;
        EXPECT_EQ(rig.host.progress.status, "WRITING ERROR!!") << size;
        EXPECT_FALSE(rig.Shown({"Upload Completed"})) << size;
    }
}

// A request that cannot be sent again and gets no reply within 10 s of its
// send ends its operation; nothing is sent again, so nothing is written twice.
TEST(NandSession, UnansweredRequestsEndTheirOperation)
{
    {
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.host.statuses.clear();
        // The first data block is lost on its way.
        rig.Control("nand-lose 3");
        rig.host.selectedPcFile = Write(rig.folder / "x.txt", Pattern(1200, 5));
        rig.tab.Button_Upload_NandClick();
        ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: request lost") == 1; })) << rig.Frames();
        rig.Advance(9999);
        rig.Until([] { return false; }, 50ms);
        EXPECT_FALSE(rig.Shown({"WRITING ERROR!!"}));
        rig.Advance(1);
        ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; })) << rig.Frames();
        EXPECT_EQ(rig.host.progress.status, "WRITING ERROR!!");
        EXPECT_EQ(rig.host.progress.button, "Ok");
        EXPECT_EQ(rig.sim.Count("RX 00 33"), 1u) << "the lost block is not sent again";
        EXPECT_TRUE(rig.Stored(1).content.empty());
        EXPECT_EQ(rig.host.rows.size(), 1u) << "the partly written file is listed";
    }
    {
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-file 1 10 a");
        ASSERT_TRUE(rig.Refresh());
        rig.Control("nand-lose 6");
        rig.host.selectedRow = 0;
        rig.tab.Button7Click();
        ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: request lost") == 1; }));
        rig.Advance(10000);
        ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; })) << "the list read anew" << rig.Frames();
        EXPECT_EQ(rig.sim.Count("RX 00 36"), 1u);
        EXPECT_EQ(rig.host.rows, (std::vector<std::string>{"a"}));
    }
    {
        // The free-space request: sent again under the policy the list
        // left (20 s, 4 times), then given up; the controls and the poll
        // come back as after its reply.
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-lose space 5");
        rig.tab.BitBtn1Click();
        rig.Advance(200);
        ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: request lost") == 1; }));
        for (size_t i = 2; i <= 5; ++i) {
            rig.Advance(20001);
            ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("fault: request lost") == i; })) << i << rig.Frames();
        }
        rig.Advance(9999);
        rig.Until([] { return false; }, 50ms);
        EXPECT_FALSE(rig.host.pollTimer);
        rig.Advance(1);
        ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; })) << rig.Frames();
        EXPECT_TRUE(rig.host.Enabled(NandControl::RefreshButton));
        EXPECT_EQ(rig.sim.Count("RX 00 20"), 6u);
    }
}

TEST(NandSession, UploadsRefusedBeforeAnythingIsSent)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    const fs::path big = rig.folder / "big.bin";
    Write(big, {});
    ASSERT_EQ(::truncate(big.c_str(), 65535 * 512 + 1), 0);
    const fs::path largest = rig.folder / "largest.bin";
    Write(largest, {});
    ASSERT_EQ(::truncate(largest.c_str(), 65535 * 512), 0);
    rig.Control("nand-capacity 5000");
    ASSERT_TRUE(rig.Refresh());
    const struct {
        std::string path;
        std::string status;
    } cases[] = {
        {big.string(), "Error: file too large"},
        {(rig.folder / std::string(256, 'n')).string(), "Error: file name too long"},
        {(rig.folder / "missing.bin").string(), "Error: unable to open file"},
        {rig.folder.Path().string(), "Error: unable to open file"},
    };
    for (const auto& c : cases) {
        const size_t frames = rig.tab.Link.FramesWritten();
        ASSERT_TRUE(rig.Upload(c.path)) << c.status;
        EXPECT_EQ(rig.host.progress.status, c.status);
        EXPECT_EQ(rig.host.progress.percent, " ");
        EXPECT_EQ(rig.host.progress.speed, " ");
        EXPECT_EQ(rig.host.progress.button, "Ok");
        EXPECT_TRUE(rig.host.progress.visible);
        EXPECT_FALSE(rig.host.mainWindowEnabled);
        EXPECT_FALSE(rig.host.pollTimer);
        EXPECT_EQ(rig.tab.Link.FramesWritten(), frames) << c.status;
        rig.tab.NandOkBtnClick();
        EXPECT_FALSE(rig.host.progress.visible);
        EXPECT_TRUE(rig.host.mainWindowEnabled);
    }
    // 65535 blocks of 512 bytes are taken.
    rig.host.selectedPcFile = largest.string();
    rig.tab.Button_Upload_NandClick();
    rig.Advance(1000);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 33") > 0; }));
    rig.tab.NandOkBtnClick();
    EXPECT_EQ(rig.host.progress.status, " Upload Aborted : ");
}

TEST(NandSession, DownloadThatCannotBeWrittenSaysSo)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 600 a");
    ASSERT_TRUE(rig.Refresh());
    ASSERT_TRUE(rig.Download(0, (rig.folder / "no-such-folder" / "a").string()));
    EXPECT_EQ(rig.host.progress.status, "Error: unable to write file");
    EXPECT_EQ(rig.host.progress.caption, "Error: unable to write file") << "no download under way";
    EXPECT_EQ(rig.host.progress.button, "Ok");
    EXPECT_FALSE(rig.Shown({"Download Completed"}));
    EXPECT_TRUE(rig.host.written.empty());
}

// A listed size beyond 65535 blocks of 512 bytes cannot be read with 16-bit
// block numbers: the download is refused with "Reading Error" before a block
// is asked for or a buffer of that size is had; 65535 blocks are asked for.
TEST(NandSession, DownloadsOfMoreThan65535BlocksAreRefusedBeforeAnythingIsSent)
{
    const struct {
        uint32_t listedSize;
        bool refused;
    } cases[] = {
        {65535u * 512u + 1u, true},
        {0xFFFFFFFFu, true},
        {65535u * 512u, false},
    };
    for (const auto& c : cases) {
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-file 1 600 big");
        rig.sim.With([&](mtxsim::Controller& ctl) { mtxsim::PutBe32(ctl.Nand().files[1].header, 33, c.listedSize); });
        ASSERT_TRUE(rig.Refresh());
        ASSERT_EQ(rig.tab.Session.RowAt(0)->size, c.listedSize);
        const fs::path target = rig.folder / "big";
        const size_t frames = rig.tab.Link.FramesWritten();
        rig.host.selectedRow = 0;
        rig.tab.ListNandClick();
        rig.messages.files.push_back(target.string());
        rig.tab.Button_Download_NandClick();
        rig.Advance(100);
        if (c.refused) {
            ASSERT_EQ(rig.messages.Count("box"), 1) << c.listedSize;
            EXPECT_EQ(rig.messages.entries.back().text, "Reading Error");
            EXPECT_EQ(rig.tab.Link.FramesWritten(), frames) << c.listedSize;
            EXPECT_EQ(rig.sim.Count("RX 00 35"), 0u);
            EXPECT_FALSE(rig.host.progress.visible);
            EXPECT_FALSE(fs::exists(target));
        } else {
            ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 35") > 0; })) << rig.Frames();
            EXPECT_EQ(rig.messages.Count("box"), 0);
            rig.tab.NandOkBtnClick();
            EXPECT_EQ(rig.host.progress.status, " Download Aborted  ");
        }
    }
}

// A name the controller lists is only a file name in the folder the tab
// shows: the save dialog opens there and proposes the name's last part; a
// name whose last part is empty, "." or ".." is refused with the read
// failure's message before anything is asked or sent.
TEST(NandSession, ListedNameIsOnlyAFileNameInTheShownFolder)
{
    const struct {
        std::string listed;
        std::optional<std::string> proposed;
    } cases[] = {
        {"../evil.bin", "evil.bin"},
        {"/tmp/elsewhere/evil.bin", "evil.bin"},
        {"sub/dir/plain.txt", "plain.txt"},
        {"plain.txt", "plain.txt"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"sub/..", std::nullopt},
        {"dir/", std::nullopt},
    };
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.sim.With([&](mtxsim::Controller& c) {
        uint16_t number = 1;
        for (const auto& k : cases) {
            c.Nand().AddFile(number, mtxsim::NandPattern(600, number), k.listed);
            ++number;
        }
    });
    ASSERT_TRUE(rig.Refresh()) << rig.Frames();
    ASSERT_EQ(rig.host.rows.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE("listed \"" + c.listed + "\"");
        ASSERT_EQ(rig.host.rows[i], c.listed);
        const int saves = rig.messages.Count("save");
        const size_t reads = rig.sim.Count("RX 00 35");
        const fs::path target = rig.folder / c.proposed.value_or("unused");
        ASSERT_TRUE(rig.Download(static_cast<int>(i), target.string()));
        if (!c.proposed) {
            EXPECT_EQ(rig.messages.Count("save"), saves) << "no save dialog";
            EXPECT_EQ(rig.messages.entries.back().kind, "box");
            EXPECT_EQ(rig.messages.entries.back().caption, "");
            EXPECT_EQ(rig.messages.entries.back().text, "Reading Error");
            EXPECT_EQ(rig.sim.Count("RX 00 35"), reads) << "nothing asked for";
            rig.messages.files.clear();
            continue;
        }
        const auto dialog = std::find_if(rig.messages.entries.rbegin(), rig.messages.entries.rend(),
                                         [](const auto& e) { return e.kind == "save"; });
        ASSERT_NE(dialog, rig.messages.entries.rend());
        EXPECT_EQ(dialog->folder, rig.folder.Path().string());
        EXPECT_EQ(dialog->fileName, *c.proposed);
        EXPECT_EQ(rig.host.progress.status, "Download Completed");
        EXPECT_EQ(ReadBytes(target), mtxsim::NandPattern(600, static_cast<uint32_t>(i + 1)));
        fs::remove(target);
    }
    EXPECT_FALSE(fs::exists(rig.folder.Path().parent_path() / "evil.bin"));
}

// A delete or an erase the controller refuses (an error reply) is said, and
// the fresh list shows the flash as it stands.
TEST(NandSession, RefusedDeleteOrEraseIsReported)
{
    const struct {
        const char* what;
        const char* fault;
        void (NandTab::*click)();
    } cases[] = {
        {"delete", "nand-error 6", &NandTab::Button7Click},
        {"erase", "nand-error !", &NandTab::BitBtn2Click},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRig rig;
        ASSERT_TRUE(rig.started) << rig.error;
        rig.Control("nand-file 1 10 a.txt");
        ASSERT_TRUE(rig.Refresh());
        rig.Control(c.fault);
        rig.host.selectedRow = 0;
        (rig.tab.*c.click)();
        ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; })) << rig.Frames();
        EXPECT_EQ(rig.sim.Count("fault: error reply"), 1u);
        ASSERT_EQ(rig.messages.Count("box"), 1);
        EXPECT_EQ(rig.messages.entries.back().kind, "box");
        EXPECT_EQ(rig.messages.entries.back().caption, "");
        EXPECT_EQ(rig.messages.entries.back().text, "WRITING ERROR!!");
        EXPECT_EQ(rig.host.rows, (std::vector<std::string>{"a.txt"}));
    }
}

// A downloaded file of type 1 whose CRC differs from its header's is
// written, with a warning; other types are not compared.
TEST(NandSession, DownloadedFileIsCheckedAgainstItsCrc)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 600 plain");
    rig.Control("nand-file 2 600 dev");
    rig.sim.With([](mtxsim::Controller& c) {
        for (auto& [n, f] : c.Nand().files)
            f.header[152] ^= 0xFF;
        c.Nand().files[2].header[153] = nandtype::Dev;
    });
    ASSERT_TRUE(rig.Refresh());
    ASSERT_TRUE(rig.Download(0, (rig.folder / "plain").string()));
    ASSERT_TRUE(rig.Until([&] { return rig.messages.Count("box") == 1; }));
    EXPECT_EQ(rig.messages.entries.back().caption, "WARNING");
    EXPECT_EQ(rig.messages.entries.back().text, "The file appears to be corrupted or not complete");
    EXPECT_EQ(ReadBytes(rig.folder / "plain"), Pattern(600, 1));
    ASSERT_TRUE(rig.Download(1, (rig.folder / "dev").string()));
    rig.Until([] { return false; }, 50ms);
    EXPECT_EQ(rig.messages.Count("box"), 1);
}

TEST(NandSession, CancelStopsTheTransferAtItsNextReply)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 20000 big");
    ASSERT_TRUE(rig.Refresh());
    rig.host.selectedPcFile = Write(rig.folder / "x.bin", Pattern(20000, 9));
    rig.tab.Button_Upload_NandClick();
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 33") >= 2; }));
    rig.tab.NandOkBtnClick();
    EXPECT_EQ(rig.host.progress.status, " Upload Aborted : ");
    EXPECT_EQ(rig.host.progress.percent, " Please Delete this File from Nand Flash");
    EXPECT_EQ(rig.host.progress.speed, "");
    EXPECT_EQ(rig.host.progress.button, "Close this window");
    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; }));
    EXPECT_LT(rig.sim.Count("RX 00 33"), 20u);
    rig.tab.NandOkBtnClick();
    EXPECT_FALSE(rig.host.progress.visible);

    rig.host.selectedRow = 0;
    rig.messages.files.push_back((rig.folder / "y").string());
    rig.tab.Button_Download_NandClick();
    rig.Advance(100);
    ASSERT_TRUE(rig.Until([&] { return rig.sim.Count("RX 00 35") >= 2; }));
    rig.tab.NandOkBtnClick();
    EXPECT_EQ(rig.host.progress.status, " Download Aborted  ");
    EXPECT_EQ(rig.host.progress.percent, " ");
    ASSERT_TRUE(rig.Until([&] { return rig.host.pollTimer; }));
    EXPECT_FALSE(fs::exists(rig.folder / "y"));
}

// The controller's own 'B' is written to Eeprom_Log.bin in the folder the
// PC list shows, with the bytes it carried; the wait for the reply goes on.
TEST(NandSession, ControllersEepromLogIsWrittenBesideThePcFiles)
{
    SessionRig rig;
    ASSERT_TRUE(rig.started) << rig.error;
    rig.Control("nand-file 1 10 a");
    rig.Control("nand-eeprom 37");
    ASSERT_TRUE(rig.Refresh()) << rig.Frames();
    EXPECT_EQ(ReadBytes(rig.folder / "Eeprom_Log.bin"), mtxsim::NandPattern(37, 0xEE));
    EXPECT_EQ(rig.host.written, (std::vector<fs::path>{rig.folder / "Eeprom_Log.bin"}))
        << "the PC list was not told of the file";
    EXPECT_EQ(rig.host.rows, (std::vector<std::string>{"a"}));
}

} // namespace
} // namespace k32::test
