// The controller behind a modem: the log-in of a call, the system
// information in the modem layout, and 'N'.
#include "SimTestSupport.h"
#include "sim/Boards.h"
#include "sim/RemoteCommands.h"

using namespace simtest;

namespace {

// The log-in frames: four characters (0x00 for a missing one), CRC.
const Bytes kPassword1234 = Hex("31 32 33 34 BA 30");
const Bytes kPassword12 = Hex("31 32 00 00 AF 17");
// It has the shape of a log-in frame, so before a log-in it is taken as a wrong password, and
// after one it gets no reply but is counted.
const Bytes kWakeFrame = Hex("57 57 57 57 DE 4E");

// A password of nullopt lets any password frame log in.
mtxsim::ControllerConfig ModemConfig(std::optional<std::string> password, const char* board = "ft-gen2")
{
    mtxsim::ControllerConfig c = BoardConfig(*mtxsim::FindBoard(board), 1);
    c.modem = true;
    c.remotePassword = std::move(password);
    return c;
}

// A call is connected and its prompt taken.
void Connect(SimLine& line)
{
    line.controller.CallConnected();
    // Waiting past promptDelayMs lets the prompt go out; ReadAll must then return exactly that one
    // byte.
    line.clock.Advance(line.controller.Config().promptDelayMs + 50);
    ASSERT_EQ(ToHex(line.ReadAll()), "3E");
}

} // namespace

TEST(RemoteLogin, PromptThenPasswordThenPolls)
{
    SimLine line(ModemConfig("1234"));
    EXPECT_TRUE(line.Exchange(kPoll1).empty()) << "no call: nothing is answered";
    Connect(line);
    EXPECT_TRUE(line.Exchange(kPoll1).empty()) << "not logged in";
    // The right password is answered with the same byte as the prompt, and the call is then logged
    // in.
    EXPECT_EQ(ToHex(line.Exchange(kPassword1234)), "3E");
    EXPECT_EQ(line.controller.Call(), mtxsim::CallState::LoggedIn);
    EXPECT_TRUE(line.Exchange(kWakeFrame).empty());
    EXPECT_EQ(line.Exchange(kPoll1), kPollReply1);
    // The program writes the poll and a wake frame back to back.
    EXPECT_EQ(line.Exchange(Concat(kPoll1, kWakeFrame)), kPollReply1);
    EXPECT_EQ(line.controller.WakeFrames(), 2u);
}

TEST(RemoteLogin, AWrongPasswordGetsSilenceAndTheRightOneStillLogsIn)
{
    SimLine line(ModemConfig("1234"));
    Connect(line);
    // Three wrong frames in a row neither log in nor lock the call: each gets silence, polls stay
    // unanswered, and the right password still works afterwards.
    for (const Bytes& wrong : {kPassword12, Hex("31 32 33 35 7B F0"), kWakeFrame}) {
        EXPECT_TRUE(line.Exchange(wrong).empty()) << ToHex(wrong);
        EXPECT_TRUE(line.Exchange(kPoll1).empty());
    }
    EXPECT_EQ(ToHex(line.Exchange(kPassword1234)), "3E");
    EXPECT_EQ(line.Exchange(kPoll1), kPollReply1);
}

TEST(RemoteLogin, AShortPasswordIsPaddedWithZeros)
{
    // The configured "12" matches the frame whose last two characters are 0x00.
    SimLine line(ModemConfig("12"));
    Connect(line);
    EXPECT_EQ(ToHex(line.Exchange(kPassword12)), "3E");
}

TEST(RemoteLogin, WithoutAPasswordAnyPasswordFrameLogsIn)
{
    SimLine line(ModemConfig(std::nullopt));
    Connect(line);
    EXPECT_EQ(ToHex(line.Exchange(kPassword1234)), "3E");
}

TEST(RemoteLogin, TheEndOfTheCallLogsOut)
{
    SimLine line(ModemConfig("1234"));
    Connect(line);
    EXPECT_EQ(ToHex(line.Exchange(kPassword1234)), "3E");
    // After CallEnded a new call prompts again, and polls stay unanswered until its own log-in.
    line.controller.CallEnded();
    EXPECT_TRUE(line.Exchange(kPoll1).empty());
    Connect(line);
    EXPECT_TRUE(line.Exchange(kPoll1).empty()) << "a new call logs in anew";
}

TEST(RemoteLogin, ASilentLogInServesRequestsWithoutOne)
{
    SimLine line(ModemConfig("1234"));
    // The password frame then gets no reply, yet the poll that follows is served.
    line.controller.SetSilentLogin(true);
    Connect(line);
    EXPECT_TRUE(line.Exchange(kPassword1234).empty());
    EXPECT_EQ(line.Exchange(kPoll1), kPollReply1);
}

// The modem layout of the reply to 'a': the record's bytes 4-54, then the
// boot and BIOS texts, the board code and the compression sizes.
TEST(RemoteSystemInformation, IsTheModemLayout)
{
    SimLine line(ModemConfig(std::nullopt, "ft-gen2"));
    Connect(line);
    ASSERT_EQ(ToHex(line.Exchange(kPassword12)), "3E");
    const Bytes reply = line.Exchange(Frame(1, 'a'));
    // 114 bytes are the 4-byte head, 108 data bytes and the CRC; the texts are 12 bytes each at
    // 55, 67, 80 and 92, the board code sits at 79, and the two 32-bit sizes end at byte 111.
    ASSERT_EQ(reply.size(), 114u);
    EXPECT_TRUE(mtxsim::HasValidCrc(reply));
    EXPECT_EQ(Be16At(reply, 2), mtxsim::kModemRecordLength);
    EXPECT_EQ(Be32At(reply, 7), 0x100000u);       // on-board flash
    EXPECT_EQ(reply[11], 'A');                     // model character
    EXPECT_EQ(reply[38], 2);                       // generation
    EXPECT_EQ(reply[39], 4);                       // application start bank
    EXPECT_EQ(Be16At(reply, 43), 0x1234);          // flash-2 CRC of the public variables
    EXPECT_EQ(reply[51], 1);                       // flash-2 log marks
    EXPECT_EQ(reply[52], 1);
    EXPECT_EQ(Text(reply, 55, 12), "BOOT  03.10 ");
    EXPECT_EQ(Text(reply, 67, 12), "Oct 11 2014 ");
    EXPECT_EQ(reply[79], '1');
    EXPECT_EQ(Text(reply, 80, 12), "BIOS  03.62 ");
    EXPECT_EQ(Text(reply, 92, 12), "May 23 2015 ");
    EXPECT_EQ(Be32At(reply, 104), 0x8000u);
    EXPECT_EQ(Be32At(reply, 108), 0x8000u);
}

TEST(RemoteSystemInformation, GenerationOneKeepsTheLaterLayoutAndBoardsWithoutAFileTableAnswerToo)
{
    // The classic board, silent to 'a' on the serial line, answers in the modem layout, and
    // generation 1 leaves 40-41 zero here, unlike its serial reply.
    for (const char* board : {"ft-gen1", "classic"}) {
        SCOPED_TRACE(board);
        SimLine line(ModemConfig(std::nullopt, board));
        Connect(line);
        ASSERT_EQ(ToHex(line.Exchange(kPassword12)), "3E");
        const Bytes reply = line.Exchange(Frame(1, 'a'));
        ASSERT_EQ(reply.size(), 114u);
        const mtxsim::BoardProfile& profile = line.controller.Board();
        EXPECT_EQ(reply[38], profile.record.generation);
        EXPECT_EQ(Be16At(reply, 40), 0) << "no model code at 40-41 over the modem";
        EXPECT_EQ(Text(reply, 55, 12), profile.boot.version);
        EXPECT_EQ(Text(reply, 80, 12), profile.bios.version);
    }
}

TEST(RemoteSystemInformation, TheRecordLengthControlsApply)
{
    SimLine line(ModemConfig(std::nullopt));
    // The same length controls override the modem layout: 36 bytes are sent under an L field of
    // 39, so the reply is 42 bytes.
    line.controller.Record().lengthField = 39;
    line.controller.Record().bytesSent = 36;
    Connect(line);
    ASSERT_EQ(ToHex(line.Exchange(kPassword12)), "3E");
    const Bytes reply = line.Exchange(Frame(1, 'a'));
    ASSERT_EQ(reply.size(), 4u + 36u + 2u);
    EXPECT_EQ(Be16At(reply, 2), 39);
}

TEST(RemoteStop, NEndsALogTransferWithoutAReply)
{
    SimLine line(ModemConfig(std::nullopt, "ft-gen2"));
    Connect(line);
    ASSERT_EQ(ToHex(line.Exchange(kPassword12)), "3E");
    // The byte after 'N' names the log, which the transcript note reports as log 2; 'N' itself is
    // never answered.
    EXPECT_TRUE(line.Exchange(Hex("01 4E 02 00 00 00 00 00 00 A1 1C")).empty());
    EXPECT_TRUE(line.controller.transcript().HasNote("'N' for log 2: stop sending"));
}
