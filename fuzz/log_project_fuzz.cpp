// Fuzz target: a log project file, read with every log's items and texts,
// and checked as the log project editor checks it before editing.
#include "logs/LogProject.h"
#include "logs/LogProjectEditor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const k32::LogProjectParse p = k32::ParseLogProject(k32::BinaryFile(std::vector<uint8_t>(data, data + size)));
    if (p.Status != k32::LogProjectStatus::Ok)
        return 0;
    uint64_t sum = 0;
    for (int i = 0; i < 4; ++i)
        sum += p.Data.DisplayText(i).size();
    for (const k32::LogEntry& log : p.Data.Logs) {
        sum += p.Data.Name(log).size();
        for (uint32_t j = 0; j < log.QUANTI_EVENTI; ++j)
            sum += p.Data.EventItem(log, j).Code;
        for (uint32_t j = 0; j < log.QUANTE_VARIABILI; ++j)
            sum += p.Data.VariableCode(log, j);
    }
    sum += k32::CheckProjectLogs(p.Data, 30).size();
    return sum == UINT64_MAX ? 1 : 0;
}
