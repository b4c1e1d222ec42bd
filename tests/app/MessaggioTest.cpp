// The message window on the offscreen platform: it shows the numbered
// message's texts, keeps the main window disabled while it is up, and OK
// gives the main window back.
#include "app/Messaggio.h"

#include <QTest>

#include <gtest/gtest.h>

namespace k32 {
namespace {

class MessaggioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lock.SetWindow(&mainWindow);
        mainWindow.show();
    }
    QWidget mainWindow;
    MainWindowLock lock;
    TForm_Messaggi window{lock};
};

struct ShownCase {
    int number;
    const char* context;
    const char* whatHappened;
    const char* remedy;
};

TEST_F(MessaggioTest, ShowsTheTextsOfTheNumberAndHoldsTheMainWindowUntilOk)
{
    const ShownCase cases[] = {
        {3, "/home/op/plant.lct", "/home/op/plant.lct  non é un file di Storici",
         "Selezionare un file di Storici valido - Contattare il fornitore del file"},
        {90, "", "COMM port not available", "Select another COMM port"},
        {101, "", "unknown error", "close Kastrel32"},
    };
    for (const ShownCase& c : cases) {
        window.MessageContext = c.context;
        window.Mostra_Messaggio(c.number);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.windowTitle(), "  ATTENTION !!");
        EXPECT_EQ(window.CosaAccade->toPlainText(), QString::fromUtf8(c.whatHappened)) << c.number;
        EXPECT_EQ(window.ComeRimediare->toPlainText(), QString::fromUtf8(c.remedy)) << c.number;
        EXPECT_TRUE(window.CosaAccade->isReadOnly());
        EXPECT_FALSE(mainWindow.isEnabled());
        EXPECT_TRUE(window.isEnabled()) << "the message must not be disabled with the main window";
        EXPECT_TRUE(window.Tmr_Front->isActive());

        QTest::mouseClick(window.Button_Chiudi_Msg, Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(mainWindow.isEnabled());
        EXPECT_FALSE(window.Tmr_Front->isActive());
    }
}

TEST_F(MessaggioTest, ASecondMessageReplacesTheFirstAndOnlyOkCloses)
{
    window.Mostra_Messaggio(90);
    window.Mostra_Messaggio(101);
    EXPECT_EQ(window.CosaAccade->toPlainText(), "unknown error");
    EXPECT_EQ(window.ComeRimediare->toPlainText(), "close Kastrel32");
    EXPECT_FALSE(window.Remember_ChkBox->isVisible());

    // Closing it otherwise (the window manager) is refused: the main window
    // would stay disabled for good.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(mainWindow.isEnabled());
    QTest::mouseClick(window.Button_Chiudi_Msg, Qt::LeftButton);
    EXPECT_TRUE(mainWindow.isEnabled());
}

// The window manager may minimise it; the front timer brings it back while
// it holds the main window.
TEST_F(MessaggioTest, MinimisedItComesBackAtTheNextFrontTick)
{
    window.Mostra_Messaggio(90);
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isMinimized(); }, 2000));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(mainWindow.isEnabled());
}

} // namespace
} // namespace k32
