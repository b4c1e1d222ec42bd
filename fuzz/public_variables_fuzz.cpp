// Fuzz target: a public-variables file, read and looked up as the log
// windows do. Any input must be read or refused without a read outside it.
#include "logs/PublicVariables.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    k32::ConsoleMessageService messages;
    k32::PublicVariables varp(messages);
    if (varp.ReadFrom(k32::BinaryFile(std::vector<uint8_t>(data, data + size))) != k32::PublicVariablesStatus::Ok)
        return 0;
    size_t length = 0;
    for (size_t i = 0; i < varp.RowCount(); ++i)
        length += varp.RowDescription(i).size();
    // Every code of the first rows of each type, and the codes around them.
    for (uint16_t type : k32::kGroupTypeBits) {
        for (uint16_t index = 0; index < 8; ++index) {
            const uint16_t code = static_cast<uint16_t>(type | index);
            varp.Descrizione_Variabile(code);
            length += varp.NameCell(code).size() + varp.Posizione_Variabile(code);
        }
        varp.Descrizione_Variabile(static_cast<uint16_t>(type | 0x1FFF));
    }
    return length == SIZE_MAX ? 1 : 0;
}
