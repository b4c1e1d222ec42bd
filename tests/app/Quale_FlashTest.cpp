// The flash-choice dialog: a modal call that ends with -1 however the
// dialog hides, and a choice that only OK with a selected item changes.
#include "app/Quale_Flash.h"

#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace k32 {
namespace {

// Runs the dialog modally; `act` runs inside its message loop.
int RunModal(TForm_Quale_Flash& dialog, const std::function<void()>& act)
{
    // The zero-delay timer fires only once ShowModal's message loop is running, so `act` sees the
    // dialog already shown; running `act` before ShowModal would act on a dialog that is not yet
    // up.
    QTimer::singleShot(0, &dialog, act);
    // The value comes from ShowModal itself; every run these tests make expects -1, whether OK,
    // close() or Escape ended it.
    return dialog.ShowModal();
}

TEST(Quale_Flash, OffersTheTwoFlashesWithNothingChosen)
{
    TForm_Quale_Flash dialog;
    EXPECT_EQ(dialog.windowTitle(), "In Which Flash?");
    EXPECT_EQ(dialog.RdGrp_QualeFlash->Items(), (QStringList{"External Memory  (FL 2)", "Internal Memory   (FL 3)"}));
    EXPECT_EQ(dialog.RdGrp_QualeFlash->ItemIndex(), -1);
    EXPECT_EQ(dialog.Button1->text(), "OK");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

struct ChoiceCase {
    int item;          // -1: none selected
    int32_t callerSet;
    int32_t expected;
};

TEST(Quale_Flash, OkTakesTheChosenFlashOrLeavesTheCallersValue)
{
    // Each row is {item, callerSet, expected}: item 0 gives 2 and item 1 gives 3; with no item
    // selected the caller's value stays (0 stays 0, 7 stays 7); {1, 2, 3} shows that OK overwrites
    // a value the caller had set.
    const ChoiceCase cases[] = {{0, 0, 2}, {1, 0, 3}, {-1, 0, 0}, {-1, 7, 7}, {1, 2, 3}};
    for (const ChoiceCase& c : cases) {
        // A fresh dialog for each case, because a selection outlives the dialog's hiding, as the
        // next test shows.
        TForm_Quale_Flash dialog;
        dialog.WhichFlashChoice = c.callerSet;
        const int result = RunModal(dialog, [&] {
            dialog.RdGrp_QualeFlash->SetItemIndex(c.item);
            QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        });
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.WhichFlashChoice, c.expected) << "item " << c.item << ", caller set " << c.callerSet;
    }
}

TEST(Quale_Flash, ClosingEndsTheCallWithoutAChoiceAndTheSelectionStays)
{
    TForm_Quale_Flash dialog;
    dialog.WhichFlashChoice = 0;
    EXPECT_EQ(RunModal(dialog,
                       [&] {
                           dialog.RdGrp_QualeFlash->SetItemIndex(1);
                           QTest::mouseClick(dialog.Button1, Qt::LeftButton);
                       }),
              -1);
    // Item 1 maps to 3, as in the table above.
    EXPECT_EQ(dialog.WhichFlashChoice, 3);

    // Shown again: the item is still chosen; closing takes nothing.
    dialog.WhichFlashChoice = 0;
    EXPECT_EQ(RunModal(dialog,
                       [&] {
                           // The selection from the first run is still in place.
                           EXPECT_EQ(dialog.RdGrp_QualeFlash->ItemIndex(), 1);
                           dialog.close();
                       }),
              -1);
    // Closing leaves the value at 0 even though item 1 is still selected.
    EXPECT_EQ(dialog.WhichFlashChoice, 0);
    // Escape ends the call the same way, again taking nothing.
    EXPECT_EQ(RunModal(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), -1);
    EXPECT_EQ(dialog.WhichFlashChoice, 0);
}

} // namespace
} // namespace k32
