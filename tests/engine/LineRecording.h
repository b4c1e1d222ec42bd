#pragma once
// What the controller's line carries from a moment on, as text: one entry
// per frame with its moment on the controller's time line in ms, its
// direction as the controller sees it (RX a request it received, TX a reply
// it sent, ?? a frame sent at another speed than the controller's), the
// speed and the bytes.
#include "engine/EngineRig.h"
#include "sim/Transcript.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace k32::test {

class Recording {
public:
    // From a quiet moment of the link (a few ticks on), or from now.
    explicit Recording(EngineRig& rig, bool settle = true) : rig_(rig)
    {
        if (settle) {
            rig.Run(3);
            rig.sim.transcript().Clear();
        }
        line0_ = rig.sim.Now();
        tick0_ = rig.clock.Now();
    }

    // Milliseconds since the start.
    uint32_t Since() const { return TickClock::Elapsed(rig_.clock.Now(), tick0_); }

    // Ticks until ms have passed since the start, calling `each` after every
    // tick. Every tick returns at once: a pause of the link holds no tick up.
    void RunTo(uint32_t ms, const std::function<void(int now)>& each = {})
    {
        int longTicks = 0;
        while (Since() < ms) {
            const uint32_t before = rig_.clock.Now();
            rig_.Tick();
            longTicks += TickClock::Elapsed(rig_.clock.Now(), before) != 1;
            if (each)
                each(static_cast<int>(Since()));
        }
        EXPECT_EQ(longTicks, 0) << "ticks that held the program up";
    }

    // The frames, long ones cut after eight bytes.
    std::vector<std::string> Line() const
    {
        return Lines([](const std::vector<uint8_t>& b) {
            return mtxsim::Transcript::Hex(b, 8) + " (" + std::to_string(b.size()) + ")";
        }, false);
    }

    // Every frame and every note, with the whole frame: short frames as
    // they are, long ones as their first twelve bytes, their length and a
    // hash of all their bytes.
    std::vector<std::string> Full() const
    {
        return Lines([](const std::vector<uint8_t>& b) {
            if (b.size() <= 16)
                return mtxsim::Transcript::Hex(b);
            uint32_t h = 2166136261u;
            for (uint8_t x : b)
                h = (h ^ x) * 16777619u;
            char tail[80];
            std::snprintf(tail, sizeof tail, " ... (%zu bytes, hash %08X)", b.size(), h);
            return mtxsim::Transcript::Hex(std::vector<uint8_t>(b.begin(), b.begin() + 12)) + tail;
        }, true);
    }

    // Compares the line with what is expected; on a difference, prints the
    // line as source text.
    void Expect(const std::vector<std::string>& expected) const
    {
        const std::vector<std::string> line = Line();
        std::string text;
        for (const std::string& l : line)
            text += "        \"" + l + "\",\n";
        EXPECT_EQ(line, expected) << text;
    }

private:
    std::vector<std::string> Lines(const std::function<std::string(const std::vector<uint8_t>&)>& bytes,
                                   bool notes) const
    {
        rig_.sim.Poll();
        // In the order of their moments: notes of the port and of the
        // controller are recorded when each side gets there.
        std::vector<mtxsim::TranscriptRecord> records = rig_.sim.transcript().Records();
        std::stable_sort(records.begin(), records.end(),
                         [](const auto& a, const auto& b) { return a.time < b.time; });
        std::vector<std::string> lines;
        for (const auto& r : records) {
            if (r.time < line0_)
                continue;
            const bool garbled = r.direction == mtxsim::Direction::Note && r.text.rfind("not understood", 0) == 0;
            const bool note = r.direction == mtxsim::Direction::Note && !garbled;
            if (note && !notes)
                continue;
            char head[64];
            std::snprintf(head, sizeof head, "%.3f %s %u ", static_cast<double>(r.time - line0_) / 1000.0,
                          garbled ? "??" : note ? "--" : r.direction == mtxsim::Direction::Rx ? "RX" : "TX", r.baud);
            lines.push_back(head + (note ? r.text : bytes(r.bytes)));
        }
        return lines;
    }

    EngineRig& rig_;
    mtxsim::Micros line0_;
    uint32_t tick0_;
};

} // namespace k32::test
