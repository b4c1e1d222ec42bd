/*
 * Writes a ProjectLayout out as a log project byte image whose offsets point forward into the same
 * buffer. The logs are first regrouped by kind in the order 0, 64, 32, 96, and that order fixes
 * the pointer tables, the name texts and the descriptors alike. Every absolute offset is worked
 * out in advance from sizes alone, so the writes must follow exactly the order that this
 * arithmetic assumes. RAM offsets are handed out from 0 in descriptor order.
 */
#include "sim/LogProjectLayout.h"

#include "sim/Bytes.h"

namespace mtxsim {

namespace {

// Writes the text without a terminator, then pads with zeros up to `field` bytes. A longer text is
// not cut, and a field of 0 means no padding.
void PutText(std::vector<uint8_t>& b, const std::string& t, size_t field = 0)
{
    b.insert(b.end(), t.begin(), t.end());
    for (size_t i = t.size(); i < field; ++i)
        b.push_back(0);
}

} // namespace

std::vector<uint8_t> LogProjectBytes(const ProjectLayout& layout)
{
    static const std::string display[4] = {" DISPLAY LOG DATA      Which flash ?",
                                           "Data on flash 2                         ",
                                           " DISPLAY LOG DATA        Which Log ?", "OLD "};
    // A log of any other kind is dropped, since none of the passes picks it up.
    const uint16_t kinds[4] = {0, 64, 32, 96};  // the order of the pointer tables and names
    std::vector<const ProjectLog*> logs;
    for (uint16_t kind : kinds)
        for (const ProjectLog& l : layout.logs)
            if (l.kind == kind)
                logs.push_back(&l);
    const uint32_t total = static_cast<uint32_t>(logs.size());

    std::vector<uint8_t> b;
    PutText(b, "STP2");
    PutText(b, "0001");
    AppendBe16(b, layout.version);
    PutText(b, layout.app, 40);
    PutText(b, layout.appRelease, 4);
    PutText(b, "VARP");
    PutText(b, layout.pvtRelease, 4);
    // The header comes to 92 bytes (with app, appRelease and pvtRelease within their fields). The
    // pointer table, four bytes a log, starts at 92, and the language block starts at 92 + 4 ×
    // total.
    AppendBe32(b, 92 + 4 * total);
    uint32_t table = 92;
    for (uint16_t kind : kinds) {
        uint16_t count = 0;
        for (const ProjectLog* l : logs)
            count = static_cast<uint16_t>(count + (l->kind == kind));
        AppendBe16(b, count);
        // A kind with no logs gets offset 0. For example, two event logs and one frequency log put
        // the event table at 92 and the frequency table at 100.
        AppendBe32(b, count ? table : 0);
        table += 4u * count;
    }
    AppendBe16(b, 0);

    // The texts come after the 8-byte language block, the four 6-byte display text headers and one
    // 6-byte header per log name.
    uint32_t text = 92 + 4 * total + 8 + 24 + 6 * total;
    uint32_t descriptor = text;
    for (const std::string& d : display)
        descriptor += static_cast<uint32_t>(d.size());
    for (const ProjectLog* l : logs)
        descriptor += static_cast<uint32_t>(l->name.size());
    std::vector<uint32_t> at;
    for (const ProjectLog* l : logs) {
        at.push_back(descriptor);
        AppendBe32(b, descriptor);
        // Descriptors of kinds 32 and 96 have a 48-byte fixed part and the others 36, plus 8 bytes
        // per event and 4 per variable.
        descriptor += (l->kind == 32 || l->kind == 96 ? 48u : 36u) + 8u * static_cast<uint32_t>(l->events.size()) +
                      4u * static_cast<uint32_t>(l->variables.size());
    }
    AppendBe16(b, 1);
    PutText(b, "IT");
    // This offset points just past itself, to the first text header.
    AppendBe32(b, static_cast<uint32_t>(b.size()) + 4);
    for (const std::string& d : display) {
        AppendBe16(b, static_cast<uint16_t>(d.size()));
        AppendBe32(b, text);
        text += static_cast<uint32_t>(d.size());
    }
    for (const ProjectLog* l : logs) {
        AppendBe16(b, static_cast<uint16_t>(l->name.size()));
        AppendBe32(b, text);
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
        AppendBe16(b, 0);
        AppendBe32(b, 0);
        AppendBe16(b, l.records);
        AppendBe32(b, ram);
        // Each log gets two RAM words, at ram and ram + 2.
        AppendBe32(b, ram + 2);
        ram += 4;
        AppendBe16(b, l.id);
        AppendBe16(b, l.first);
        AppendBe16(b, l.last);
        if (!frequency) {
            AppendBe16(b, static_cast<uint16_t>(l.events.size()));
            // The event list begins right after the 36-byte fixed part, and the variable list
            // right after the events.
            AppendBe32(b, at[i] + 36);
            AppendBe16(b, static_cast<uint16_t>(l.variables.size()));
            AppendBe32(b, at[i] + 36 + 8 * static_cast<uint32_t>(l.events.size()));
            AppendBe16(b, 0);
            for (uint16_t code : l.events) {
                AppendBe16(b, code);
                AppendBe32(b, ram);
                ram += 2;
                AppendBe16(b, 1);
            }
        } else {
            AppendBe32(b, l.frequency);
            AppendBe32(b, ram);
            ram += 4;
            AppendBe16(b, static_cast<uint16_t>(l.variables.size()));
            AppendBe32(b, at[i] + 48);
            AppendBe16(b, 0);
            AppendBe32(b, l.totalTime);
            AppendBe16(b, l.stop);
            // A stop variable reserves a two-byte word; with none, the offset is 0 and ram does
            // not move.
            AppendBe32(b, l.stop ? ram : 0);
            ram += l.stop ? 2 : 0;
        }
        for (uint16_t code : l.variables) {
            // Each variable entry is a zero word followed by the code, which gives the 4 bytes per
            // variable counted above.
            AppendBe16(b, 0);
            AppendBe16(b, code);
        }
    }
    return b;
}

} // namespace mtxsim
