// The status lines the connect dialog shows for the library's events.
#include "app/myTapi.h"

#include <gtest/gtest.h>

namespace {

// An event code, the text it came with, and the line the dialog should show.
struct LineCase {
    int16_t event;
    const char* text;
    const char* line;
};

class StatusEventLine : public ::testing::TestWithParam<LineCase> {};

// Codes 3 to 6 put a label before the text. Code 7 replaces the text with a fixed message chosen
// by what it contains: "Reply: LINE_REPLY" without CONNECT gets the waiting message. Codes 0 and
// 8, outside 1 to 7, get the unknown-event line with the text appended.
TEST_P(StatusEventLine, IsTheEventTextTwoBlanksAndTheLineText)
{
    EXPECT_EQ(myTapi::StatusEventLine(GetParam().event, GetParam().text), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Events, StatusEventLine,
    ::testing::Values(
        LineCase{1, "CONNECT 33600", "   CONNECT 33600"}, LineCase{2, "NO CARRIER", "   NO CARRIER"},
        LineCase{2, "", "    "}, LineCase{3, "x", "Data received event  x"},
        LineCase{4, "x", "Data transitted event  x"}, LineCase{5, "BUSY: the number called is busy",
                                                                 "***** Error  BUSY: the number called is busy"},
        LineCase{6, "w", "*** Warning  w"}, LineCase{7, "LINE_REPLY CONNECT 33600", "    Modem is connected."},
        LineCase{7, "Dial Tone: the modem is ready", "    Line is ready."}, LineCase{7, "Dialing 123", "    Dialing"},
        LineCase{7, "BUSY", "    Please wait ..."}, LineCase{7, "Reply: LINE_REPLY", "    Please wait ..."},
        LineCase{0, "t",
                 "ERROR: An unknown event for this version of 'OnStatusEvent()' was detected. (File: myTapi Line: "
                 "415  t"},
        LineCase{8, "", "ERROR: An unknown event for this version of 'OnStatusEvent()' was detected. (File: myTapi "
                        "Line: 415   "}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
