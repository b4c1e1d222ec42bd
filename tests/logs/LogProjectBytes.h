#pragma once
// Log project files for tests, laid out field by field from a plain
// description: the header, the pointer tables, one language "IT" with the
// four display texts and the names, then the descriptors with their RAM
// offsets numbered from 0 (two bytes a working word, four for a sampling
// timer). Logs of the third and fourth kind get a descriptor of 36 bytes
// without items.
#include "logs/LogTestData.h"
#include "logs/LogWorkFile.h"

#include <string>
#include <vector>

namespace k32::logtest {

struct ProjectLog {
    uint16_t kind = 0;  // 0 event, 32 frequency, 64 third kind, 96 fourth kind
    std::string name;
    uint16_t id = 0;
    uint16_t first = 0, last = 0;
    uint16_t records = 0;
    std::vector<uint16_t> events;
    std::vector<uint16_t> variables;
    uint32_t frequency = 0, totalTime = 0;
    uint16_t stop = 0;
};

struct ProjectSpec {
    std::string app = "DEMO APP";
    std::string appRelease = "0301";
    std::string pvtRelease = "0102";
    uint16_t version = 2;
    std::vector<ProjectLog> logs;  // in any order; written kind by kind
};

inline void PutText(Bytes& b, const std::string& t, size_t field = 0)
{
    b.insert(b.end(), t.begin(), t.end());
    for (size_t i = t.size(); i < field; ++i)
        b.push_back(0);
}

inline Bytes ProjectBytes(const ProjectSpec& spec)
{
    static const std::string display[4] = {" DISPLAY LOG DATA      Which flash ?",
                                           "Data on flash 2                         ",
                                           " DISPLAY LOG DATA        Which Log ?", "OLD "};
    const uint16_t kinds[4] = {0, 64, 32, 96};  // the order of the pointer tables and names
    std::vector<const ProjectLog*> logs;
    for (uint16_t kind : kinds)
        for (const ProjectLog& l : spec.logs)
            if (l.kind == kind)
                logs.push_back(&l);
    const uint32_t total = static_cast<uint32_t>(logs.size());

    Bytes b;
    PutText(b, "STP2");
    PutText(b, "0001");
    Put16(b, spec.version);
    PutText(b, spec.app, 40);
    PutText(b, spec.appRelease, 4);
    PutText(b, "VARP");
    PutText(b, spec.pvtRelease, 4);
    Put32(b, 92 + 4 * total);
    uint32_t table = 92;
    for (uint16_t kind : kinds) {
        uint16_t count = 0;
        for (const ProjectLog* l : logs)
            count = static_cast<uint16_t>(count + (l->kind == kind));
        Put16(b, count);
        Put32(b, count ? table : 0);
        table += 4u * count;
    }
    Put16(b, 0);

    uint32_t text = 92 + 4 * total + 8 + 24 + 6 * total;
    uint32_t descriptor = text;
    for (const std::string& d : display)
        descriptor += static_cast<uint32_t>(d.size());
    for (const ProjectLog* l : logs)
        descriptor += static_cast<uint32_t>(l->name.size());
    std::vector<uint32_t> at;
    for (const ProjectLog* l : logs) {
        at.push_back(descriptor);
        Put32(b, descriptor);
        descriptor += (l->kind == 32 || l->kind == 96 ? 48u : 36u) + 8u * static_cast<uint32_t>(l->events.size()) +
                      4u * static_cast<uint32_t>(l->variables.size());
    }
    Put16(b, 1);
    PutText(b, "IT");
    Put32(b, static_cast<uint32_t>(b.size()) + 4);
    for (const std::string& d : display) {
        Put16(b, static_cast<uint16_t>(d.size()));
        Put32(b, text);
        text += static_cast<uint32_t>(d.size());
    }
    for (const ProjectLog* l : logs) {
        Put16(b, static_cast<uint16_t>(l->name.size()));
        Put32(b, text);
        text += static_cast<uint32_t>(l->name.size());
    }
    for (const std::string& d : display)
        PutText(b, d);
    for (const ProjectLog* l : logs)
        PutText(b, l->name);

    uint32_t ram = 0;
    for (size_t i = 0; i < logs.size(); ++i) {
        const ProjectLog& l = *logs[i];
        const bool frequency = l.kind == 32 || l.kind == 96;
        Put16(b, 0);
        Put32(b, 0);
        Put16(b, l.records);
        Put32(b, ram);
        Put32(b, ram + 2);
        ram += 4;
        Put16(b, l.id);
        Put16(b, l.first);
        Put16(b, l.last);
        if (!frequency) {
            Put16(b, static_cast<uint16_t>(l.events.size()));
            Put32(b, at[i] + 36);
            Put16(b, static_cast<uint16_t>(l.variables.size()));
            Put32(b, at[i] + 36 + 8 * static_cast<uint32_t>(l.events.size()));
            Put16(b, 0);
            for (uint16_t code : l.events) {
                Put16(b, code);
                Put32(b, ram);
                ram += 2;
                Put16(b, 1);
            }
        } else {
            Put32(b, l.frequency);
            Put32(b, ram);
            ram += 4;
            Put16(b, static_cast<uint16_t>(l.variables.size()));
            Put32(b, at[i] + 48);
            Put16(b, 0);
            Put32(b, l.totalTime);
            Put16(b, l.stop);
            Put32(b, l.stop ? ram : 0);
            ram += l.stop ? 2 : 0;
        }
        for (uint16_t code : l.variables) {
            Put16(b, 0);
            Put16(b, code);
        }
    }
    return b;
}

// The working-file sections of the event and frequency logs of a
// description, as the editor keeps them; logs numbered by their ID_STO.
inline void FillWorkFile(LogWorkFile& work, const ProjectSpec& spec)
{
    static const char* const types[8] = {"AC", "D", "IC", "", "AS", "", "IS", ""};  // by code >> 13
    for (const ProjectLog& l : spec.logs) {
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
inline ProjectSpec TwoLogSpec()
{
    ProjectSpec s;
    s.logs.push_back({0, "TEMP", 1, 1, 2, 1000, {0x0001, 0x2001}, {0x0002, 0x0003, 0x4001}});
    ProjectLog f{32, "FREQ LOG", 33, 3, 4, 1440, {}, {0x4002, 0x2001}};
    f.frequency = 60;
    f.totalTime = 86400;
    f.stop = 0x2001;
    s.logs.push_back(f);
    return s;
}

} // namespace k32::logtest
