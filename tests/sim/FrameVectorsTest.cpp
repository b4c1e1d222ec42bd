// Known frames of the link, and the controller's answers to them.
#include "SimTestSupport.h"

#include <optional>

using namespace simtest;
using mtxsim::AppendCrc;
using mtxsim::Crc16Modbus;
using mtxsim::HasValidCrc;

// The ASCII digits 1 to 9 are the usual check input for a CRC-16/MODBUS; getting 0x4B37 shows that
// the polynomial, start value and bit order of Crc16Modbus fit that standard.
TEST(Crc16Modbus, CheckValueOf123456789)
{
    const std::string text = "123456789";
    const Bytes bytes(text.begin(), text.end());
    EXPECT_EQ(Crc16Modbus(bytes), 0x4B37);
}

TEST(Crc16Modbus, RequestFramesMatchKnownVectors)
{
    // Each case is the address, command and payload handed to Frame, with the whole frame expected
    // back in hex, so the last two bytes in expected are the CRC that Frame appended.
    struct Case {
        uint8_t address;
        uint8_t command;
        Bytes payload;
        std::string expected;
    };
    const Case cases[] = {
        {0, 'U', {}, "00 55 C1 8F"},
        {0, 'Z', {}, "00 5A 81 8B"},
        {0, '[', {}, "00 5B 40 4B"},
        {1, 'a', {}, "01 61 C1 C8"},
        {1, 'U', {}, "01 55 C0 1F"},
        {1, 'D', {}, "01 44 00 13"},
        {1, 'f', {}, "01 66 80 0A"},
        {1, 'E', {}, "01 45 C1 D3"},
        {1, 'C', {}, "01 43 41 D1"},
        {1, 'Z', {}, "01 5A 80 1B"},
        {1, 'p', {0x0B, 0x00}, "01 70 0B 00 07 33"},
        {1, 'p', {0x06, 0x00}, "01 70 06 00 03 A3"},
        {1, 0x60, {0x00, 0x04, 0x03, 0x25, 0x04, 0xD2}, "01 60 00 04 03 25 04 D2 83 13"},
        {1, 'A', {0x00, 0x00, 0x3F, 0xFA, 0x00, 0x04}, "01 41 00 00 3F FA 00 04 FD 25"},
        {1, 'B', {0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00}, "01 42 01 00 00 00 00 04 00 90 89"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const Bytes frame = Frame(c.address, c.command, c.payload);
        EXPECT_EQ(ToHex(frame), c.expected);
        EXPECT_TRUE(HasValidCrc(frame));
        // Any single flipped bit is caught.
        for (size_t bit = 0; bit < frame.size() * 8; ++bit) {
            Bytes bad = frame;
            // Flips one bit of one byte, including the two CRC bytes; for example, bit 10 XORs
            // 0x04 into byte 1, the command.
            bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            EXPECT_FALSE(HasValidCrc(bad)) << "bit " << bit;
        }
    }
}

// What the controller sends back, byte for byte (no reply: empty).
TEST(ControllerReplies, MatchKnownVectors)
{
    // An empty password means the controller has none configured. refuseSpeed sets the fault that
    // makes the controller turn down a 'p' speed change, which gives the 07 reply instead of 05.
    struct Case {
        const char* what;
        uint8_t address;
        std::optional<uint16_t> password;
        bool refuseSpeed;
        std::string request;
        std::string reply;
    };
    // An empty reply means the controller stays silent. Here that is both restore broadcasts, a
    // restore to its own address, the password request, and 'a' on a board without a file table.
    const Case cases[] = {
        {"poll to address 0", 0, {}, false, "00 55 C1 8F", "00 55 00 4E 90"},
        {"restore broadcast", 0, {}, false, "00 5A 81 8B", ""},
        {"don't-restore broadcast", 0, {}, false, "00 5B 40 4B", ""},
        {"restore to own address", 1, {}, false, "01 5A 80 1B", ""},
        {"hardware record, board without a file table", 1, {}, false, "01 61 C1 C8", ""},
        {"boot pointer read, pointer 0x3F00", 1, {}, false, "01 41 00 00 3F FA 00 04 FD 25",
         "01 41 00 04 00 00 3F 00 30 F3"},
        {"poll, status 0", 1, {}, false, "01 55 C0 1F", "01 55 00 1F 50"},
        {"poll, password wanted", 1, 1234, false, "01 55 C0 1F", "01 55 01 DE 90"},
        {"'D' poll", 1, {}, false, "01 44 00 13", "01 44 00 13 00"},
        {"'f' poll", 1, {}, false, "01 66 80 0A", "01 66 00 0B A0"},
        {"'D' poll while locked", 1, 1234, false, "01 44 00 13", "01 44 00 13 00"},
        {"password 1234", 1, 1234, false, "01 60 00 04 03 25 04 D2 83 13", ""},
        {"speed 115200", 1, {}, false, "01 70 0B 00 07 33", "01 70 05 C5 C3"},
        {"speed 28800", 1, {}, false, "01 70 06 00 03 A3", "01 70 05 C5 C3"},
        {"speed change refused", 1, {}, true, "01 70 0B 00 07 33", "01 70 07 44 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimLine line(Config(c.address, c.password));
        line.controller.faults().refuseSpeedChange = c.refuseSpeed;
        EXPECT_EQ(ToHex(line.Exchange(Hex(c.request))), c.reply);
        // Every request shows in the transcript, whether answered or not.
        ASSERT_EQ(line.controller.transcript().Frames(mtxsim::Direction::Rx).size(), 1u);
        EXPECT_EQ(ToHex(line.controller.transcript().Frames(mtxsim::Direction::Rx)[0]), c.request);
    }
}

TEST(ControllerReplies, PollStatusFollowsThePassword)
{
    const Bytes right = Hex("01 60 00 04 03 25 04 D2 83 13"); // 1234
    const Bytes wrong = Frame(1, 0x60, {0x00, 0x04, 0x03, 0x25, 0x10, 0xE1}); // 4321
    // status is the byte in the poll reply. The cases show that only the last password sent
    // counts: right then wrong gives 2, and wrong then right gives 0.
    struct Case {
        const char* what;
        std::optional<uint16_t> password;
        std::vector<Bytes> sent;
        uint8_t status;
    };
    const Case cases[] = {
        {"no password configured", {}, {}, 0},
        {"no password configured, one sent", {}, {wrong}, 0},
        {"configured, none sent", 1234, {}, 1},
        {"configured, wrong sent", 1234, {wrong}, 2},
        {"configured, right sent", 1234, {right}, 0},
        {"wrong, then right", 1234, {wrong, right}, 0},
        {"right, then wrong", 1234, {right, wrong}, 2},
        {"password 0 configured, 0 sent", 0, {Frame(1, 0x60, {0x00, 0x04, 0x03, 0x25, 0x00, 0x00})}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimLine line(Config(1, c.password));
        for (const Bytes& p : c.sent)
            EXPECT_TRUE(line.Exchange(p, 350).empty()) << "the password request gets no reply";
        // Indexed by status: 0 when no password is wanted or the right one has arrived, 1 when one
        // is configured and none was sent, 2 when the last one sent was wrong.
        static const char* const kReplyOfStatus[] = {"01 55 00 1F 50", "01 55 01 DE 90", "01 55 02 9E 91"};
        EXPECT_EQ(ToHex(line.Exchange(kPoll1)), kReplyOfStatus[c.status]);
    }
}

TEST(ControllerReplies, NewPasswordLocksAgain)
{
    SimLine line(Config(1, 1234));
    line.Exchange(Hex("01 60 00 04 03 25 04 D2 83 13"));
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 00 1F 50");
    // Setting a new password drops the earlier match, so the poll goes back to status 1 even
    // though 1234 was accepted before.
    line.controller.SetPassword(99);
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 01 DE 90");
}

TEST(ControllerReplies, PasswordRequestOfAnotherLayoutIsIgnored)
{
    SimLine line(Config(1, 1234));
    // Right password, wrong prefix: not a password request the controller knows.
    line.Exchange(Frame(1, 0x60, {0x00, 0x04, 0x03, 0x26, 0x04, 0xD2}));
    // Status 1 and not 2 shows that the frame was not taken as a wrong password either; the
    // controller ignored it completely.
    EXPECT_EQ(ToHex(line.Exchange(kPoll1)), "01 55 01 DE 90");
}

TEST(ControllerReplies, RestoreRequestsAreCountedNotAnswered)
{
    // Address 3 is used so that the own-address 'Z' differs from the broadcast 00. The own-address
    // 'Z' and the broadcast 'Z' give the two restores, and the '[' broadcast gives the one
    // don't-restore.
    SimLine line(Config(3));
    EXPECT_TRUE(line.Exchange(Frame(3, 'Z')).empty());
    EXPECT_TRUE(line.Exchange(Hex("00 5A 81 8B")).empty());
    EXPECT_TRUE(line.Exchange(Hex("00 5B 40 4B")).empty());
    EXPECT_EQ(line.controller.RestoreCount(), 2u);
    EXPECT_EQ(line.controller.DontRestoreCount(), 1u);
}

TEST(ControllerAddressing, OwnAddressAndBroadcastAreAnsweredWithOwnAddress)
{
    struct Case {
        uint8_t requestAddress;
        std::string reply;
    };
    // Addresses 4 and 31 belong to other controllers, so no reply comes. A broadcast to 0 is
    // answered, but with 5, so its reply equals the one to address 5.
    const Case cases[] = {
        {5, "05 55 00 5E 91"}, // own
        {0, "05 55 00 5E 91"}, // broadcast: the reply still carries 5
        {4, ""},               // another controller's
        {31, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.requestAddress));
        SimLine line(Config(5));
        // Frame builds a poll 'U' with no payload and its CRC for each address.
        EXPECT_EQ(ToHex(line.Exchange(Frame(c.requestAddress, 'U'))), c.reply);
    }
}
