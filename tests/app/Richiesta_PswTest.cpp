// The controller password dialog, offscreen: it shows the password as it is,
// all digits; typing is limited to four characters; OK takes 1 to 9999 and
// makes anything else 0.
#include "app/Richiesta_Psw.h"

#include <QTest>

#include <gtest/gtest.h>

namespace k32 {
namespace {

struct PasswordCase {
    uint16_t password;
    const char* shown;
    uint16_t afterOk;
};

TEST(Richiesta_Psw, ShowsThePasswordWithAllItsDigitsAndOkKeepsOnlyOneUpTo9999)
{
    const PasswordCase cases[] = {{0, "0", 0}, {7, "7", 7}, {9999, "9999", 9999}, {10000, "10000", 0}, {65535, "65535", 0}};
    for (const PasswordCase& c : cases) {
        MainWindowLock lock;
        uint16_t password = c.password;
        TForm_Richiesta_Psw dialog(lock, password);
        dialog.ShowDialog();
        EXPECT_EQ(dialog.Edit_Psw->text().toStdString(), c.shown) << c.password;
        EXPECT_TRUE(lock.Held());
        QTest::mouseClick(dialog.Btn_Psw_Ok, Qt::LeftButton);
        EXPECT_EQ(password, c.afterOk) << c.password;
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(lock.Held());
    }
}

struct TypedCase {
    uint16_t shown;
    bool clearFirst;
    const char* keys;
    const char* text;
};

TEST(Richiesta_Psw, TypingStopsAtFourCharacters)
{
    const TypedCase cases[] = {
        {0, true, "123456", "1234"},
        {0, true, "98", "98"},
        // A longer number shown stays as it is: typing cannot add to it...
        {65535, false, "1", "65535"},
        // ...and once shortened, it grows to four characters again only.
        {65535, false, "\b7", "6553"},
        {65535, false, "\b\b12", "6551"},
    };
    for (const TypedCase& c : cases) {
        MainWindowLock lock;
        uint16_t password = c.shown;
        TForm_Richiesta_Psw dialog(lock, password);
        dialog.ShowDialog();
        if (c.clearFirst)
            dialog.Edit_Psw->clear();
        dialog.Edit_Psw->end(false);
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\b')
                QTest::keyClick(dialog.Edit_Psw, Qt::Key_Backspace);
            else
                QTest::keyClicks(dialog.Edit_Psw, QString(QChar(*k)));
        }
        EXPECT_EQ(dialog.Edit_Psw->text().toStdString(), c.text) << c.keys;
        dialog.HideDialog();
    }
}

TEST(Richiesta_Psw, TextThatIsNoNumberShowsTheErrorAndTheDialogStays)
{
    MainWindowLock lock;
    uint16_t password = 12;
    TForm_Richiesta_Psw dialog(lock, password);
    std::string error;
    dialog.ShowConversionError = [&](const std::string& e) { error = e; };
    dialog.ShowDialog();
    dialog.Edit_Psw->setText("12a");
    QTest::mouseClick(dialog.Btn_Psw_Ok, Qt::LeftButton);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(password, 12);
    dialog.HideDialog();
}

} // namespace
} // namespace k32
