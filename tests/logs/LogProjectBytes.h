#pragma once
// Log project files for tests, from a plain description of their logs
// (sim/LogProjectLayout.h), and the editor's working file for the same logs.
#include "logs/LogTestData.h"
#include "logs/LogWorkFile.h"
#include "sim/LogProjectLayout.h"

#include <string>
#include <vector>

namespace k32::logtest {

using mtxsim::ProjectLog;
using mtxsim::ProjectLayout;

inline Bytes ProjectBytes(const ProjectLayout& layout) { return mtxsim::LogProjectBytes(layout); }

// The working-file sections of the event and frequency logs of a
// description, as the editor keeps them; logs numbered by their ID_STO.
inline void FillWorkFile(LogWorkFile& work, const ProjectLayout& layout)
{
    static const char* const types[8] = {"AC", "D", "IC", "", "AS", "", "IS", ""};  // by code >> 13
    for (const ProjectLog& l : layout.logs) {
        const std::string section = std::string(l.kind ? "STFV_" : "STEV_") + std::to_string(l.id & 0x1F);
        work.WriteString(section, "NOME_IT", l.name);
        work.WriteInteger(section, "MAX_NUM_RECORD_DISPLAY", l.records);
        work.WriteInteger(section, "ID_STO", l.id);
        work.WriteInteger(section, "BANCO_INIZIO", l.first);
        work.WriteInteger(section, "BANCO_FINE", l.last);
        const auto keys = [&](const char* prefix, const std::vector<uint16_t>& codes) {
            for (uint16_t c : codes)
                work.WriteInteger(section, std::string(prefix) + types[c >> 13] + "_" + std::to_string(c & 0x1FFF), c);
        };
        if (l.kind == 0) {
            work.WriteInteger(section, "QUANTI_EVENTI", static_cast<long>(l.events.size()));
            keys("EV_", l.events);
        } else {
            work.WriteInteger(section, "FREQUENZA", l.frequency);
            work.WriteInteger(section, "TEMPO_TOTALE", l.totalTime);
            work.WriteInteger(section, "EV_FERMA_STORICO", l.stop);
        }
        work.WriteInteger(section, "QUANTE_VARIABILI", static_cast<long>(l.variables.size()));
        keys("VAR_", l.variables);
    }
}

// The logs of the six-variable public variables' project file (kTwoLogProject).
inline ProjectLayout TwoLogLayout()
{
    ProjectLayout s;
    s.logs.push_back({0, "TEMP", 1, 1, 2, 1000, {0x0001, 0x2001}, {0x0002, 0x0003, 0x4001}});
    ProjectLog f{32, "FREQ LOG", 33, 3, 4, 1440, {}, {0x4002, 0x2001}};
    f.frequency = 60;
    f.totalTime = 86400;
    f.stop = 0x2001;
    s.logs.push_back(f);
    return s;
}

} // namespace k32::logtest
