// Log data conversion: a 2 MB log area (32 sectors of 64 KB, each with its
// sector header, full of records) converted into CSV text through the
// program's conversion, in slices as the log download window runs it, side
// by side with a plain reference decoder written in Python. Prints MB/s of
// log data for both and their ratio, by processor time (which a busy machine
// disturbs least) and by wall time, and checks that the CSV files are
// identical. Exits non-zero when they are not.
//
//   log_csv_bench [--benchmark_... options]
#include "common/BuildPaths.h"
#include "logs/LogConversion.h"
#include "logs/LogTestData.h"
#include "logs/PublicVariables.h"
#include "platform/MessageService.h"
#include "platform/TickClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace k32::logtest;

// A sector is 65 536 bytes, so the 32 sectors make 2 097 152 bytes; that is the "2 MB" in the
// report and the size every MB/s figure divides.
constexpr size_t kSectorSize = 0x10000;
constexpr size_t kSectors = 32;
// PublicVariablesFile and RandomCode share this count, so each code RandomCode draws, numbered 1
// to 20, names a variable the file defines.
constexpr int kVariablesPerGroup = 20;

// Public variables: 20 of each logged type, named "<type> variable <n>".
Bytes PublicVariablesFile()
{
    static const char* const names[] = {"AC", "AS", "IC", "IS", "D"};
    std::vector<std::vector<std::string>> groups(5);
    for (int g = 0; g < 5; ++g)
        for (int k = 1; k <= kVariablesPerGroup; ++k)
            groups[g].push_back(std::string(names[g]) + " variable " + std::to_string(k));
    return PvtFile(groups, {"EN"}, 1, "BENCH", "0100", "0001");
}

uint16_t RandomCode(std::mt19937& rnd)
{
    static const uint16_t types[] = {0x0000, 0x8000, 0x4000, 0xC000, 0x2000};
    // The top bits pick one of five types and the low bits a variable number from 1 to 20, never
    // 0; for example 0xC000 with number 7 gives 0xC007.
    return static_cast<uint16_t>(types[rnd() % 5] | (1 + rnd() % kVariablesPerGroup));
}

// The log area of one log: sector headers, records sector after sector, the
// rest of each sector filled up, and an end mark in the last 8 bytes.
Bytes LogArea(bool eventLog)
{
    // Fixed seeds make each area, and so each CSV, the same on every run of the benchmark.
    std::mt19937 rnd(eventLog ? 11 : 12);
    Bytes area;
    area.reserve(kSectors * kSectorSize);
    uint32_t t = kT0;
    std::vector<uint16_t> logged;
    // Six codes, drawn once and possibly repeated, are logged in every record of the area.
    for (int i = 0; i < 6; ++i)
        logged.push_back(RandomCode(rnd));
    for (size_t sector = 0; sector < kSectors; ++sector) {
        // Records stop at the sector's end, except in the last sector, which stops 8 bytes early
        // to leave room for the end mark; for sector 31 that is 2 097 152 - 8 = 2 097 144.
        const size_t end = (sector + 1) * kSectorSize - (sector + 1 == kSectors ? 8 : 0);
        // The previous sector was padded to its full size, so the header always starts exactly at
        // sector * 65 536.
        for (uint16_t w : {1, 1, 0x55AA, 0xFFF0, 0, 1})  // the sector header
            Put16(area, w);
        for (;;) {
            std::vector<EventEntry> events;
            if (eventLog)
                for (unsigned e = 0; e < 1 + rnd() % 2; ++e)
                    events.push_back({RandomCode(rnd), static_cast<uint16_t>(rnd()), static_cast<uint16_t>(rnd())});
            std::vector<VariableEntry> vars;
            for (uint16_t code : logged)
                vars.push_back({code, static_cast<uint16_t>((code & 0xE000) == 0x2000 ? rnd() % 2 : rnd())});
            const Bytes r = Record(t, events, vars);
            // Time moves by 1 to 600 per event record and by exactly 60 per frequency record.
            t += eventLog ? 1 + rnd() % 600 : 60;
            // A record that would cross the end is dropped, not split; its time was already
            // counted, so the next sector starts later.
            if (area.size() + r.size() > end)
                break;
            area.insert(area.end(), r.begin(), r.end());
        }
        // The unused rest of the sector becomes zeros.
        area.resize(end, 0);
    }
    // Only the last sector is short here, so this appends just its final 8 bytes, all 0xFF.
    area.resize(kSectors * kSectorSize, 0xFF);
    return area;
}

void WriteFile(const fs::path& p, const Bytes& b)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Case {
    std::string name;
    bool eventLog;
    bool sorted;
};

// Each name is both the benchmark's name and its key in g_seconds; the text before the comma
// starts its CSV file names.
const Case kCases[] = {
    {"event log, standard", true, false},
    {"event log, sorted", true, true},
    {"frequency log, standard", false, false},
    {"frequency log, sorted", false, true},
};

fs::path g_folder;
k32::ConsoleMessageService g_messages;
// Main loads it once before any benchmark runs, and every conversion reads it.
k32::PublicVariables g_varp(g_messages);
// Per case, one conversion: wall time and processor time (user and system),
// the fastest of the repetitions.
std::map<std::string, std::pair<double, double>> g_seconds;

fs::path BinPath(const Case& c)
{
    // The numbers in these names match the log numbers Convert passes: 1 for events, 33 for
    // samples.
    return g_folder / (c.eventLog ? "1 EVENTS.bin" : "33 SAMPLES.bin");
}
fs::path CsvPath(const Case& c, const char* who)
{
    // For example, "event log, sorted" with "program" gives "event log sorted program.csv".
    return g_folder / (c.name.substr(0, c.name.find(',')) + (c.sorted ? " sorted " : " standard ") + who + ".csv");
}

void Convert(benchmark::State& state, const Case& c)
{
    k32::SystemTickClock clock;
    // Each iteration builds a fresh conversion and rewrites the same CSV; the last one written is
    // what main compares.
    for (auto _ : state) {
        k32::LogConversion conversion(g_varp, c.sorted);
        if (!conversion.Start(BinPath(c), CsvPath(c, "program"), "LOG", c.eventLog ? 1 : 33)) {
            state.SkipWithError("cannot start the conversion");
            return;
        }
        while (!conversion.Ended())
            conversion.RunSlice(clock, 5);
        conversion.Close();
    }
    // Each iteration converts all 2 097 152 bytes, so the library can report log data per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSectors * kSectorSize));
}

double ChildrenCpuSeconds()
{
    rusage u{};
    // Children count only once they have ended and been waited for; std::system waits, so the
    // difference around it is the reference decoder's time.
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Reporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                // The figures are totals over the iterations of one repetition; dividing gives one
                // conversion.
                const double wall = r.real_accumulated_time / static_cast<double>(r.iterations);
                const double cpu = r.cpu_accumulated_time / static_cast<double>(r.iterations);
                auto [it, fresh] = g_seconds.try_emplace(r.run_name.function_name, wall, cpu);
                // Repetitions share the function name, so the first one inserts and later ones
                // keep the smaller wall and processor times, which may come from different
                // repetitions.
                if (!fresh)
                    it->second = {std::min(it->second.first, wall), std::min(it->second.second, cpu)};
            }
        // The usual console table is still printed.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/k32-logbench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    g_folder = pattern;
    const Bytes pvt = PublicVariablesFile();
    WriteFile(g_folder / "PUBVAR.pvt", pvt);
    WriteFile(g_folder / "1 EVENTS.bin", LogArea(true));
    WriteFile(g_folder / "33 SAMPLES.bin", LogArea(false));
    g_varp.VarpPath = (g_folder / "PUBVAR.pvt").string();
    g_varp.Leggi_VARP();
    if (!g_varp.VarpLoaded)
        return 1;

    for (const Case& c : kCases)
        benchmark::RegisterBenchmark(c.name.c_str(), Convert, c)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
    // Registration comes first because a --benchmark_filter option can leave some cases unrun.
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double megabytes = static_cast<double>(kSectors * kSectorSize) / 1e6;
    bool allSame = true;
    std::printf("\n%-24s %-38s   %-38s\n", "", "processor time (user + system)", "wall time");
    std::printf("%-24s %12s %12s %8s   %12s %12s %8s %10s\n", "log area of 2 MB", "program", "reference", "ratio",
                "program", "reference", "ratio", "CSV");
    for (const Case& c : kCases) {
        // A case left unrun has no timings and no program CSV, so it gets no line.
        if (!g_seconds.count(c.name))
            continue;
        // The reference decoder gets the same inputs as the program's conversion: the variables
        // file, the log file, the output, LOG, the log number and the order.
        const std::string command = std::string("python3 '") + k32::test::SourceDir() + "/bench/log_csv_reference.py' '" +
                                    (g_folder / "PUBVAR.pvt").string() + "' '" + BinPath(c).string() + "' '" +
                                    CsvPath(c, "reference").string() + "' LOG " + (c.eventLog ? "1" : "33") +
                                    (c.sorted ? " sorted" : " standard");
        const double cpuBefore = ChildrenCpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "the reference decoder failed: %s\n", command.c_str());
            return 1;
        }
        const double referenceWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double referenceCpu = ChildrenCpuSeconds() - cpuBefore;
        // The whole files are compared byte for byte.
        const bool same = ReadFile(CsvPath(c, "program")) == ReadFile(CsvPath(c, "reference"));
        allSame = allSame && same;
        const auto [programWall, programCpu] = g_seconds[c.name];
        // Ratios are reference time over program time, so above 1 the program is faster; with 0.05
        // s against 1.0 s of processor time: 41.9 MB/s, 2.10 MB/s, 20.0x.
        std::printf("%-24s %7.1f MB/s %7.2f MB/s %7.1fx   %7.1f MB/s %7.2f MB/s %7.1fx %10s\n", c.name.c_str(),
                    megabytes / programCpu, megabytes / referenceCpu, referenceCpu / programCpu,
                    megabytes / programWall, megabytes / referenceWall, referenceWall / programWall,
                    same ? "identical" : "DIFFERENT");
    }
    // When the files differ, the folder is kept and the exit code is 1.
    if (!allSame) {
        std::printf("(the files are kept in %s)\n", g_folder.c_str());
        return 1;
    }
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    return 0;
}
