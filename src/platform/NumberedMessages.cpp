// Texts of the numbered messages. The Italian texts are the program's own
// and stay as they are, accents and blanks included.
#include "MessageService.h"

namespace k32 {

// File messages put the context (usually a path) before their own text, with two blanks between.
// Numbers 90 and 94 ignore the context. Any other number, 4 included, gets the generic pair.
NumberedMessageText NumberedMessage(int number, const std::string& context)
{
    // This is the remedy shared by 5, 6 and 7. As a function-local static, it is built on the
    // first call.
    static const std::string kOtherStorici = "Selezionare un altro file di Storici - Contattare il fornitore del file";
    switch (number) {
    case 1:
        return {context + "  non si é aperto", "File Inesistente - File Protetto"};
    case 2:
        return {context + "  non é un file di Variabili Pubbliche",
                "Selezionare un file di Variabili Pubbliche valido - Contattare il fornitore del file"};
    case 3:
        return {context + "  non é un file di Storici",
                "Selezionare un file di Storici valido - Contattare il fornitore del file"};
    case 5:
        return {context + "  É il file di Storici di un altro applicativo", kOtherStorici};
    case 6:
        return {context + "  É il file di Storici di una release diversa dello stesso applicativo", kOtherStorici};
    case 7:
        return {context + "  É il file di Storici di una release diversa di Variabili Pubbliche ; ALCUNE VAR PUB "
                          "potrebbero mancare ",
                kOtherStorici};
    case 90:
        return {"COMM port not available", "Select another COMM port"};
    case 94:
        return {"Vesko Serial-RS232 Driver not installed",
                "IF you use Vesko RS232-485 CONVERTER you must install Vesko Serial Driver "};
    // Any number without a case here, such as 4 or 91, falls to this pair.
    default:
        return {"unknown error", "close Kastrel32"};
    }
}

} // namespace k32
