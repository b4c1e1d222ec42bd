// The numbered messages' texts, number by number, as the program has them:
// the Italian texts with their accents, the blanks between a file path and
// its text, and "unknown error" for every number without a message.
#include "platform/MessageService.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

struct MessageCase {
    int number;
    const char* context;
    const char* whatHappened;
    const char* remedy;
};

TEST(NumberedMessages, EveryNumberHasItsTexts)
{
    const char* otherLogProject = "Selezionare un altro file di Storici - Contattare il fornitore del file";
    const MessageCase cases[] = {
        {1, "/home/op/vars.pvt", "/home/op/vars.pvt  non si é aperto", "File Inesistente - File Protetto"},
        {2, "/home/op/vars.pvt", "/home/op/vars.pvt  non é un file di Variabili Pubbliche",
         "Selezionare un file di Variabili Pubbliche valido - Contattare il fornitore del file"},
        {3, "/home/op/plant.lct", "/home/op/plant.lct  non é un file di Storici",
         "Selezionare un file di Storici valido - Contattare il fornitore del file"},
        {5, "p.lct", "p.lct  É il file di Storici di un altro applicativo", otherLogProject},
        {6, "p.lct", "p.lct  É il file di Storici di una release diversa dello stesso applicativo", otherLogProject},
        {7, "p.lct",
         "p.lct  É il file di Storici di una release diversa di Variabili Pubbliche ; ALCUNE VAR PUB potrebbero "
         "mancare ",
         otherLogProject},
        {90, "ignored", "COMM port not available", "Select another COMM port"},
        {94, "", "Vesko Serial-RS232 Driver not installed",
         "IF you use Vesko RS232-485 CONVERTER you must install Vesko Serial Driver "},
        // Numbers without a message of their own.
        {0, "", "unknown error", "close Kastrel32"},
        {4, "p.lct", "unknown error", "close Kastrel32"},
        {8, "", "unknown error", "close Kastrel32"},
        {91, "", "unknown error", "close Kastrel32"},
        {101, "", "unknown error", "close Kastrel32"},
        {-1, "", "unknown error", "close Kastrel32"},
    };
    for (const MessageCase& c : cases) {
        const NumberedMessageText t = NumberedMessage(c.number, c.context);
        EXPECT_EQ(t.whatHappened, c.whatHappened) << "message " << c.number;
        EXPECT_EQ(t.remedy, c.remedy) << "message " << c.number;
    }
}

TEST(NumberedMessages, TheFileMessagesBeginWithTheContextEvenWhenItIsEmpty)
{
    EXPECT_EQ(NumberedMessage(3, "").whatHappened, "  non é un file di Storici");
}

} // namespace
} // namespace k32
