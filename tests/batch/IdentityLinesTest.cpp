// The identity lines of a batch report for each device type, model, size
// class, flash size and RAM size.
#include "batch/IdentityLines.h"
#include "common/CaseName.h"

#include <gtest/gtest.h>

#include <functional>

namespace k32::test {
namespace {

using Lines = std::vector<std::string>;
// One mebibyte, 1048576 bytes; the flash cases build their sizes as multiples or fractions of it,
// and the RAM table shows 0x100000 printed as "1 MB".
constexpr uint32_t MB = 0x100000;

// A type-1 controller with 1 MB of flash, no log flashes and 512 KB of RAM.
ControllerInfo Plain()
{
    // Fields not set here keep ControllerInfo's own defaults, and the expected lists assume those
    // defaults give no MODEL line, no DUAL BANK and no FLASH 2 or 3 line.
    ControllerInfo i;
    i.ControllerType = 1;
    // Size class 0 is expected to read "LARGE", as in kRest.
    i.Record.SizeClass = 0;
    i.Record.OnBoardFlashSize = MB;
    // 0x80000 is 524288 bytes, which the report is expected to print as "512 KB".
    i.Record.RamSize = 0x80000;
    return i;
}

// The lines expected after the device and model lines for the baseline: size class, flash 0 and
// RAM, in that order.
const Lines kRest = {" MODEL SIZE : LARGE", " FLASH 0 SIZE: 1 MB", " RAM SIZE: 512 KB"};

// Takes first by value, so the joined copy is returned without touching the caller's list;
// With({}) yields just kRest, the case where no type line is expected.
Lines With(Lines first, const Lines& rest = kRest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// One case: what names it (through NamedByWhat and PrintTo), change edits the baseline controller,
// and lines is the whole expected output in order.
struct IdentityCase {
    const char* what;
    std::function<void(ControllerInfo&)> change;
    Lines lines;
};
// Lets gtest print a case by its description instead of the raw bytes of the struct.
void PrintTo(const IdentityCase& c, std::ostream* os)
{
    *os << c.what;
}

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, LinesInTheirOrder)
{
    ControllerInfo info = Plain();
    // The change runs before IdentityLines, so each case sees Plain() with only its own edits.
    GetParam().change(info);
    // Compares the whole vector, so a missing, extra or reordered line fails as well as a wrong
    // text.
    EXPECT_EQ(IdentityLines(info), GetParam().lines);
}

// For type 1, model 6 replaces the DEVICE TYPE line, models 3 to 5 add a MODEL line after it, and
// model 7 adds none.
INSTANTIATE_TEST_SUITE_P(
    Types, Identity,
    ::testing::Values(
        IdentityCase{"type 1 without a model", [](ControllerInfo&) {}, With({" DEVICE TYPE : mTX1"})},
        IdentityCase{"model 3", [](ControllerInfo& i) { i.Record.ModelCode = 3; },
                     With({" DEVICE TYPE : mTX1", " MODEL : mTXC"})},
        IdentityCase{"model 4", [](ControllerInfo& i) { i.Record.ModelCode = 4; },
                     With({" DEVICE TYPE : mTX1", " MODEL : mTX1 XS"})},
        IdentityCase{"model 5", [](ControllerInfo& i) { i.Record.ModelCode = 5; },
                     With({" DEVICE TYPE : mTX1", " MODEL : mTX1 OEM"})},
        IdentityCase{"model 6 is named by its model alone", [](ControllerInfo& i) { i.Record.ModelCode = 6; },
                     With({" MODEL : Zentrel"})},
        IdentityCase{"model 7", [](ControllerInfo& i) { i.Record.ModelCode = 7; }, With({" DEVICE TYPE : mTX1"})},
        IdentityCase{"type 2 whatever its model",
                     [](ControllerInfo& i) {
                         // Model 6 on type 2 still gives the mTX2 line and no MODEL line, so in
                         // these cases the model only matters for type 1.
                         i.ControllerType = 2;
                         i.Record.ModelCode = 6;
                     },
                     With({" DEVICE TYPE : mTX2"})},
        IdentityCase{"type 3", [](ControllerInfo& i) { i.ControllerType = 3; }, With({" DEVICE TYPE : mTX3"})},
        IdentityCase{"type 4 has no line", [](ControllerInfo& i) { i.ControllerType = 4; }, With({})}),
    NamedByWhat());

// These lists are written out whole instead of with With, because the size line sits between the
// type line and the flash line.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Identity,
    ::testing::Values(
        IdentityCase{"medium", [](ControllerInfo& i) { i.Record.SizeClass = 1; },
                     {" DEVICE TYPE : mTX1", " MODEL SIZE : MEDIUM", " FLASH 0 SIZE: 1 MB", " RAM SIZE: 512 KB"}},
        IdentityCase{"small", [](ControllerInfo& i) { i.Record.SizeClass = 2; },
                     {" DEVICE TYPE : mTX1", " MODEL SIZE : SMALL", " FLASH 0 SIZE: 1 MB", " RAM SIZE: 512 KB"}},
        IdentityCase{"extra large", [](ControllerInfo& i) { i.Record.SizeClass = 3; },
                     {" DEVICE TYPE : mTX1", " MODEL SIZE : EXTRA LARGE", " FLASH 0 SIZE: 1 MB", " RAM SIZE: 512 KB"}},
        IdentityCase{"size class 4 has no line, the rest follows", [](ControllerInfo& i) { i.Record.SizeClass = 4; },
                     {" DEVICE TYPE : mTX1", " FLASH 0 SIZE: 1 MB", " RAM SIZE: 512 KB"}}),
    NamedByWhat());

// The lines before the flash line when only flash fields change; With's second argument then
// replaces kRest. The 3 * MB - 1 case shows a flash 0 size between 2 and 3 MB still reading "2
// MB".
const Lines kTypeAndSize = {" DEVICE TYPE : mTX1", " MODEL SIZE : LARGE"};

INSTANTIATE_TEST_SUITE_P(
    Flashes, Identity,
    ::testing::Values(
        IdentityCase{"flash 0 of 2 MB", [](ControllerInfo& i) { i.Record.OnBoardFlashSize = 2 * MB; },
                     With(kTypeAndSize, {" FLASH 0 SIZE: 2 MB", " RAM SIZE: 512 KB"})},
        IdentityCase{"flash 0 of 2 MB and a bit", [](ControllerInfo& i) { i.Record.OnBoardFlashSize = 3 * MB - 1; },
                     With(kTypeAndSize, {" FLASH 0 SIZE: 2 MB", " RAM SIZE: 512 KB"})},
        IdentityCase{"2 MB dual bank: no flash 3 line",
                     [](ControllerInfo& i) {
                         i.Record.OnBoardFlashSize = 2 * MB;
                         // LayoutFlagA with 2 MB on board reads "2 MB DUAL BANK", and this
                         // Flash3Size of 1 MB gives no FLASH 3 line, unlike the same size without
                         // the flag further down.
                         i.LayoutFlagA = true;
                         i.Record.Flash3Size = MB;
                     },
                     With(kTypeAndSize, {" FLASH 0 SIZE: 2 MB DUAL BANK", " RAM SIZE: 512 KB"})},
        IdentityCase{"4 MB dual bank with either flag",
                     [](ControllerInfo& i) {
                         i.Record.OnBoardFlashSize = 2 * MB;
                         i.LayoutFlagA = true;
                         // Both flags together, with a Flash3Size of 2 MB, still read "4 MB DUAL
                         // BANK" and give no FLASH 3 line.
                         i.LayoutFlagB = true;
                         i.Record.Flash3Size = 2 * MB;
                     },
                     With(kTypeAndSize, {" FLASH 0 SIZE: 4 MB DUAL BANK", " RAM SIZE: 512 KB"})},
        IdentityCase{"4 MB dual bank", [](ControllerInfo& i) {
                         i.Record.OnBoardFlashSize = 2 * MB;
                         // LayoutFlagB alone, with 2 MB on board, is enough for "4 MB DUAL BANK".
                         i.LayoutFlagB = true;
                     },
                     With(kTypeAndSize, {" FLASH 0 SIZE: 4 MB DUAL BANK", " RAM SIZE: 512 KB"})},
        IdentityCase{"flash 0 of 4 MB or 512 KB has no line",
                     [](ControllerInfo& i) { i.Record.OnBoardFlashSize = 4 * MB; },
                     With(kTypeAndSize, {" RAM SIZE: 512 KB"})},
        IdentityCase{"flash 0 of 512 KB has no line", [](ControllerInfo& i) { i.Record.OnBoardFlashSize = MB / 2; },
                     With(kTypeAndSize, {" RAM SIZE: 512 KB"})},
        IdentityCase{"flash 2 and 3 of 1 MB",
                     [](ControllerInfo& i) {
                         i.Record.Flash2Size = MB;
                         // Flash 2 and 3 lines are expected after flash 0 and before RAM, in that
                         // order.
                         i.Record.Flash3Size = MB;
                     },
                     With(kTypeAndSize,
                          {" FLASH 0 SIZE: 1 MB", " FLASH 2 SIZE: 1 MB", " FLASH 3 SIZE: 1 MB", " RAM SIZE: 512 KB"})},
        IdentityCase{"flash 2 and 3 of 2 MB",
                     [](ControllerInfo& i) {
                         i.Record.Flash2Size = 2 * MB;
                         i.Record.Flash3Size = 2 * MB;
                     },
                     With(kTypeAndSize,
                          {" FLASH 0 SIZE: 1 MB", " FLASH 2 SIZE: 2 MB", " FLASH 3 SIZE: 2 MB", " RAM SIZE: 512 KB"})},
        IdentityCase{"flash 2 and 3 of other sizes have no line",
                     [](ControllerInfo& i) {
                         i.Record.Flash2Size = MB / 2;
                         // Half a megabyte and 3 MB are outside the 1 MB and 2 MB accepted for
                         // flash 2 and 3 in these cases, so both lines are dropped while flash 0
                         // stays.
                         i.Record.Flash3Size = 3 * MB;
                     },
                     With(kTypeAndSize, {" FLASH 0 SIZE: 1 MB", " RAM SIZE: 512 KB"})}),
    NamedByWhat());

// A RAM size in bytes and the last line expected for it.
struct RamCase {
    uint32_t size;
    const char* line;
};

TEST(Identity, RamBySize_AnyOtherSizeIsUnknown)
{
    // Only the listed powers of two from 64 KB to 2 MB get a size. Zero, one byte past 512 KB and
    // 4 MB all read "(?) KB".
    for (const RamCase& c : {RamCase{0x10000, " RAM SIZE: 64 KB"}, RamCase{0x20000, " RAM SIZE: 128 KB"},
                             RamCase{0x40000, " RAM SIZE: 256 KB"}, RamCase{0x80000, " RAM SIZE: 512 KB"},
                             RamCase{0x100000, " RAM SIZE: 1 MB"}, RamCase{0x200000, " RAM SIZE: 2 MB"},
                             RamCase{0, " RAM SIZE: (?) KB"}, RamCase{0x80001, " RAM SIZE: (?) KB"},
                             RamCase{0x400000, " RAM SIZE: (?) KB"}}) {
        ControllerInfo info = Plain();
        info.Record.RamSize = c.size;
        // back() is the RAM line, which is last in every expected list above. Streaming c.size
        // names the failing size, since this loop is not a parameterised test.
        EXPECT_EQ(IdentityLines(info).back(), c.line) << c.size;
    }
}

} // namespace
} // namespace k32::test
