// What the telephony library does before any modem line exists, called
// through the program's bindings so that events take the program's path.
#include "common/BuildPaths.h"
#include "StatusEvent.h"
#include "app/myTapi.h"
#include "common/CaseName.h"
#include "common/TempFolder.h"
#include "common/WholeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace myTapi;

// Fixture that binds the built library through the program's loader for each test and collects
// every status event the library sends, as a code and its text in arrival order. The mutex keeps
// the handler's appends and TakeEvents apart should they run on different threads.
class TapiLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loader answers 1 when it bound the library; asserting it ends the test before any
        // Tapi_ pointer is called unbound.
        ASSERT_EQ(LoadTelephonyLibrary(k32::test::BuildBinDir()), 1);
        SetStatusEventHandler([this](int16_t code, std::string text) {
            std::lock_guard lock(mutex_);
            events_.push_back({code, std::move(text)});
        });
    }
    void TearDown() override
    {
        // The handler is cleared before unloading, so nothing calls back into this fixture's
        // lambda once the test is over.
        SetStatusEventHandler({});
        UnloadTelephonyLibrary();
    }
    std::vector<StatusEvent> TakeEvents()
    {
        std::lock_guard lock(mutex_);
        // std::exchange returns everything gathered so far and leaves the list empty, so each call
        // sees only the events since the previous one.
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<StatusEvent> events_;
};

TEST_F(TapiLibrary, OffersNoLineAndNothingIsConnected)
{
    EXPECT_EQ(Tapi_GetNumDevs(), 0);
    char name[VESKOTAPI_LINE_NAME_SIZE];
    // Filling the buffer with 'x' first means the empty string checked below can only come from
    // the library writing the terminating null itself.
    std::memset(name, 'x', sizeof name);
    uint32_t value = 7;
    // A result of 0 says index 0 names no line.
    EXPECT_EQ(Tapi_GetTAPILineID(0, name, &value), 0);
    EXPECT_STREQ(name, "");
    // 0, 5 and 6 would make the program offer the line.
    for (const int32_t index : {-1, 0, 1}) {
        // With no line configured, -1, 0 and 1 are all out of range, so none may answer one of the
        // values that offer the line.
        const int32_t usable = Tapi_VerifyUsableLine(index);
        EXPECT_TRUE(usable != 0 && usable != 5 && usable != 6) << index << " -> " << usable;
    }
    // Choosing a modem that does not exist must fail.
    EXPECT_NE(Tapi_SetCurrentDevice(VESKOTAPI_KIND_DIAL_MODEM, 0), 0);
    // kind and index start at 9 so the test sees both overwritten: the kind comes back as dial
    // modem while index -1 says no line is chosen.
    int32_t kind = 9, index = 9;
    EXPECT_EQ(Tapi_GetCurrentDevice(&kind, &index), 0);
    EXPECT_EQ(kind, VESKOTAPI_KIND_DIAL_MODEM);
    EXPECT_EQ(index, -1);
    // -1 is the answer while no line is open.
    EXPECT_EQ(Tapi_GetCommHandle(), -1);
    // None of these queries may send a status event.
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(TapiLibrary, BringUpLineWithoutLineReportsOneErrorThroughTheHandler)
{
    // The number is set first, so the failure below can only come from the missing line and not
    // from a refused number.
    ASSERT_EQ(Tapi_SetDialNumber("0471 123"), 0);
    EXPECT_NE(Tapi_BringUpLine(1), 0);
    const std::vector<StatusEvent> events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, VESKOTAPI_EVENT_ERROR);
    EXPECT_FALSE(events[0].text.empty());
    EXPECT_EQ(Tapi_GetCommHandle(), -1);
}

TEST_F(TapiLibrary, HangupWithNothingUpReportsNothing)
{
    // Hanging up with nothing up succeeds with 0 and stays silent.
    EXPECT_EQ(Tapi_HangupCall(), 0);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(TapiLibrary, UnboundHandlerDropsEvents)
{
    // With the handler cleared, the error BringUpLine would report must be dropped instead of
    // reaching the fixture's list.
    SetStatusEventHandler({});
    EXPECT_NE(Tapi_BringUpLine(1), 0);
    EXPECT_TRUE(TakeEvents().empty());
}

// A dial number ends up inside a modem command line: anything but dial
// characters could end that line and smuggle in a command.
struct DialCase {
    const char* number;
    bool accepted;
    // A null number is printed as null instead of being turned into a std::string, which may not
    // be built from a null pointer.
    friend std::ostream& operator<<(std::ostream& out, const DialCase& c)
    {
        return out << (c.number ? ::testing::PrintToString(std::string(c.number)) : "null");
    }
};

// The number with the characters it tries spelled out: "123\rATH" -> "123CrATH".
std::string DialCaseName(const DialCase& c)
{
    // The null case has no characters to walk, so it gets a fixed name.
    if (!c.number)
        return "Null";
    // gtest parameter names may hold only letters, digits and underscores, so each other character
    // a case uses is spelled out here.
    static const std::pair<char, const char*> kSpelled[] = {
        {' ', "Space"}, {',', "Comma"}, {'*', "Star"}, {'#', "Hash"}, {'+', "Plus"}, {';', "Semicolon"},
        {'!', "Bang"},  {'@', "At"},    {'\r', "Cr"},  {'\n', "Lf"},  {'\t', "Tab"},  {'-', "Dash"}};
    std::string name;
    for (const char* p = c.number; *p; ++p) {
        const auto spelled = std::find_if(std::begin(kSpelled), std::end(kSpelled),
                                          [p](const auto& s) { return s.first == *p; });
        // Characters not in the table, such as digits and W, P or T, are copied as they are; "0039
        // 0471,123" becomes "0039Space0471Comma123".
        name += spelled != std::end(kSpelled) ? spelled->second : std::string(1, *p);
    }
    // The empty number would give an empty name, which gtest refuses, so it is named Empty.
    return name.empty() ? "Empty" : name;
}

class TapiDialNumber : public TapiLibrary, public ::testing::WithParamInterface<DialCase> {};

TEST_P(TapiDialNumber, AcceptsOnlyDialCharacters)
{
    const DialCase& c = GetParam();
    const int32_t result = Tapi_SetDialNumber(c.number);
    const std::vector<StatusEvent> events = TakeEvents();
    // An accepted number answers 0 with no event; a refused one answers non-zero with exactly one
    // error event.
    if (c.accepted) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(events.empty());
    } else {
        EXPECT_NE(result, 0);
        // The program ignores the result and dials anyway: the refusal must
        // reach the user as an error event.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, VESKOTAPI_EVENT_ERROR);
    }
}

// Spaces, commas, star, hash, plus, the letters W, P, T and w, bang and at are accepted;
// semicolon, CR, LF, tab, dash, the empty string and null are refused. "*31#+39 0471;" differs
// from an accepted case only by its trailing semicolon.
INSTANTIATE_TEST_SUITE_P(Numbers, TapiDialNumber,
                         ::testing::Values(DialCase{"0039 0471,123", true},
                                           DialCase{"*31#+39 0471", true},
                                           DialCase{"*31#+39 0471;", false},
                                           DialCase{"9W0471P12T3!@w", true},
                                           DialCase{"123\rATH", false},
                                           DialCase{"123\r", false},
                                           DialCase{"0471\n123", false},
                                           DialCase{"123;ATH", false},
                                           DialCase{"0471\t123", false},
                                           DialCase{"0471-123", false},
                                           DialCase{"", false},
                                           DialCase{nullptr, false}),
                         [](const auto& info) { return DialCaseName(info.param); });

// The library keeps its settings in the MODEM section of the program's
// settings file, beside sections it does not own.
class TapiSettings : public TapiLibrary {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the library is loaded before Tapi_SetINIFileName is
        // called.
        TapiLibrary::SetUp();
        path_ = (folder_.Path() / "Kastrel32.cfg").string();
        k32::test::WriteWholeFile(path_, kContent);
        ASSERT_EQ(Tapi_SetINIFileName(path_.c_str()), 0);
    }
    std::string FileContent() const { return k32::test::ReadWholeFile(path_); }

    static constexpr const char* kLine = "/dev/serial/by-id/usb-Modem_56k-if00";
    // CRLF line ends, a lower-case [modem] section and key, and spaces around '=' check that the
    // library matches names without regard to case and trims the value. The LineName in [REMOTE]
    // must never be the one read.
    static constexpr const char* kContent =
        "[REMOTE]\r\n"
        "number=0471 123\r\n"
        "LineName=not this one\r\n"
        "\r\n"
        "[modem]\r\n"
        "linename = /dev/serial/by-id/usb-Modem_56k-if00\r\n"
        "InitString=ATZ\r\n"
        "\r\n"
        "[Other]\r\n"
        "Key=Value\r\n";

    k32::test::TempFolder folder_;
    std::string path_;
};

TEST_F(TapiSettings, ReadsTheLineNameAndLeavesTheFileAsItWas)
{
    char buffer[VESKOTAPI_LINE_NAME_SIZE];
    // The answer is the length of the copied value without its null, here strlen(kLine).
    EXPECT_EQ(Tapi_GetPrivateProfileString_MODEM("LineName", "ERROR", buffer, sizeof buffer),
              static_cast<int32_t>(std::strlen(kLine)));
    EXPECT_STREQ(buffer, kLine);
    // Nothing to save while no line is current: the stored choice stays.
    EXPECT_NE(Tapi_SaveINIFileName(), 0);
    // A byte-for-byte match, CRLF and lower-case names included, shows that neither the read nor
    // the refused save rewrote the file.
    EXPECT_EQ(FileContent(), kContent);
}

struct ReadCase {
    const char* key;
    // The buffer size handed to the library, terminating null included.
    int32_t size;
    const char* expected;
    friend std::ostream& operator<<(std::ostream& out, const ReadCase& c)
    {
        return out << c.key << " into " << c.size << " bytes";
    }
};

class TapiSettingsRead : public TapiSettings, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TapiSettingsRead, CopiesValueOrDefaultWithinTheBuffer)
{
    const ReadCase& c = GetParam();
    char buffer[64];
    // Filling with '#' lets the last check see whether the byte just past size was written.
    std::memset(buffer, '#', sizeof buffer);
    const int32_t length = Tapi_GetPrivateProfileString_MODEM(c.key, "ERROR", buffer, c.size);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.expected)));
    EXPECT_STREQ(buffer, c.expected);
    // buffer[c.size] is the first byte beyond the given size; every case's size is below 64, so
    // this stays inside buffer.
    EXPECT_EQ(buffer[c.size], '#') << "written beyond size";
}

// Size 5 holds four characters and the null, giving "/dev"; size 1 holds only the null. number and
// Key sit in other sections, so they give the default, which is cut to fit as well: "Missing" into
// 3 bytes gives "ER", length 2.
INSTANTIATE_TEST_SUITE_P(Keys, TapiSettingsRead,
                         ::testing::Values(ReadCase{"LINENAME", 40, "/dev/serial/by-id/usb-Modem_56k-if00"},
                                           ReadCase{"LineName", 5, "/dev"},
                                           ReadCase{"LineName", 1, ""},
                                           ReadCase{"InitString", 40, "ATZ"},
                                           ReadCase{"number", 40, "ERROR"},
                                           ReadCase{"Key", 40, "ERROR"},
                                           ReadCase{"Missing", 40, "ERROR"},
                                           ReadCase{"Missing", 3, "ER"}),
                         [](const auto& info) { return k32::test::CaseName(::testing::PrintToString(info.param)); });

TEST_F(TapiSettings, MissingFileGivesTheDefault)
{
    const std::string missing = (folder_.Path() / "absent.cfg").string();
    // A path to a file that does not exist is accepted; reading from it then gives the default,
    // "ERROR", of length 5.
    ASSERT_EQ(Tapi_SetINIFileName(missing.c_str()), 0);
    char buffer[16];
    EXPECT_EQ(Tapi_GetPrivateProfileString_MODEM("LineName", "ERROR", buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "ERROR");
}

TEST_F(TapiSettings, EmptyPathIsRefusedAndTheFileKept)
{
    // Both the empty path and null are refused, and the file set in SetUp stays in use, as the
    // read of kLine afterwards shows.
    EXPECT_NE(Tapi_SetINIFileName(""), 0);
    EXPECT_NE(Tapi_SetINIFileName(nullptr), 0);
    char buffer[VESKOTAPI_LINE_NAME_SIZE];
    Tapi_GetPrivateProfileString_MODEM("LineName", "ERROR", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, kLine);
}

} // namespace
