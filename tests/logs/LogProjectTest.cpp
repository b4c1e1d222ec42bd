// The log project file: a project with an event log and a frequency log
// read field by field, logs of the further kinds, the versions that are
// refused, damaged files, and the checks against the public variables with
// their messages.
#include "common/RecordingMessageService.h"
#include "logs/LogProject.h"
#include "common/TempFolder.h"
#include "logs/LogTestData.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

using namespace logtest;

// Turns the bytes, one char each, into a string, so that a fixture can be written to disk as file
// text by the opening test below.
std::string Text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

TEST(LogProject, ReadsHeaderLanguagesLogsAndItems)
{
    // kTwoLogProject is the 392-byte fixture that the writer test also rebuilds byte for byte: one
    // event log and one frequency log with one language.
    const LogProjectParse p = ParseLogProject(FileOf(FromDump(kTwoLogProject)));
    ASSERT_EQ(p.Status, LogProjectStatus::Ok) << p.Reason;
    const LogProjectFile& f = p.Data;
    EXPECT_EQ(f.Version, 2);
    EXPECT_EQ(f.rel_STPJ, "0001");
    EXPECT_EQ(f.nome_appl_STPJ, "DEMO APP");
    EXPECT_EQ(f.rel_appl_STPJ, "0301");
    EXPECT_EQ(f.rel_VARP_STPJ, "0102");
    EXPECT_EQ(f.EventLogCount, 1);
    EXPECT_EQ(f.StesLogCount, 0);
    EXPECT_EQ(f.FrequencyLogCount, 1);
    EXPECT_EQ(f.StfsLogCount, 0);
    ASSERT_EQ(f.LanguageCodes.size(), 1u);
    // Language codes pack two ASCII letters with the first in the high byte, so 'E','N' gives
    // 0x454E; a code with no name gives the fallback text.
    EXPECT_EQ(ProjectLanguageName(f.LanguageCodes[0]), "Italiano");
    EXPECT_EQ(ProjectLanguageName(('E' << 8) | 'N'), "English");
    EXPECT_EQ(ProjectLanguageName(('F' << 8) | 'R'), "Language Unknown");
    // Display texts come back as stored, leading and trailing blanks included, so the padding is
    // part of what is compared.
    EXPECT_EQ(f.DisplayText(0), " DISPLAY LOG DATA      Which flash ?");
    EXPECT_EQ(f.DisplayText(1), "Data on flash 2                         ");
    EXPECT_EQ(f.DisplayText(2), " DISPLAY LOG DATA        Which Log ?");
    EXPECT_EQ(f.DisplayText(3), "OLD ");

    ASSERT_EQ(f.Logs.size(), 2u);
    const LogEntry& ev = f.Logs[0];
    EXPECT_EQ(ev.Kind, kEventLog);
    // IndexInKind counts from 1 within the log's own kind, not across all logs.
    EXPECT_EQ(ev.IndexInKind, 1);
    EXPECT_EQ(f.Name(ev), "TEMP");
    // The descriptors fill the end of the file: the event one spans 272 to 336 (64 bytes) and the
    // frequency one spans 336 to 392, which is the file size checked further down.
    EXPECT_EQ(ev.DescriptorOffset, 272u);
    EXPECT_EQ(ev.MAX_NUM_RECORD_DISPLAY, 1000);
    // RAM numbers run on across logs in steps of two: the event log's two words take 0 and 2 and
    // its event items take 4 and 6, so the frequency log starts at 8.
    EXPECT_EQ(ev.RamWord1, 0u);
    EXPECT_EQ(ev.RamWord2, 2u);
    EXPECT_EQ(ev.ID_STO, 1);
    EXPECT_EQ(ev.BANCO_INIZIO, 1);
    EXPECT_EQ(ev.BANCO_FINE, 2);
    ASSERT_EQ(ev.QUANTI_EVENTI, 2);
    EXPECT_EQ(f.EventItem(ev, 0).Code, 0x0001);
    EXPECT_EQ(f.EventItem(ev, 0).RamOffset, 4u);
    EXPECT_EQ(f.EventItem(ev, 0).Flag, 1);
    EXPECT_EQ(f.EventItem(ev, 1).Code, 0x2001);
    EXPECT_EQ(f.EventItem(ev, 1).RamOffset, 6u);
    ASSERT_EQ(ev.QUANTE_VARIABILI, 3);
    EXPECT_EQ(f.VariableCode(ev, 0), 0x0002);
    EXPECT_EQ(f.VariableCode(ev, 1), 0x0003);
    EXPECT_EQ(f.VariableCode(ev, 2), 0x4001);

    const LogEntry& fq = f.Logs[1];
    EXPECT_EQ(fq.Kind, kFrequencyLog);
    EXPECT_EQ(f.Name(fq), "FREQ LOG");
    EXPECT_EQ(fq.DescriptorOffset, 336u);
    EXPECT_EQ(fq.MAX_NUM_RECORD_DISPLAY, 1440);
    EXPECT_EQ(fq.RamWord1, 8u);
    EXPECT_EQ(fq.RamWord2, 10u);
    EXPECT_EQ(fq.ID_STO, 33);
    EXPECT_EQ(fq.BANCO_INIZIO, 3);
    EXPECT_EQ(fq.BANCO_FINE, 4);
    EXPECT_EQ(fq.FREQUENZA, 60u);
    // The timer at 12 takes four bytes, which puts the stop variable at 16.
    EXPECT_EQ(fq.TimerRamOffset, 12u);
    EXPECT_EQ(fq.TEMPO_TOTALE, 86400u);
    // The stop event code is the same 0x2001 that the event log holds as its second item and this
    // log keeps as a variable.
    EXPECT_EQ(fq.EV_FERMA_STORICO, 0x2001);
    EXPECT_EQ(fq.StopRamOffset, 16u);
    ASSERT_EQ(fq.QUANTE_VARIABILI, 2);
    EXPECT_EQ(f.VariableCode(fq, 0), 0x4002);
    EXPECT_EQ(f.VariableCode(fq, 1), 0x2001);
}

TEST(LogProject, ALogOfTheFourthKindComesAfterTheFrequencyLogsWithItsIdAndSectors)
{
    Bytes b = FromDump(kTwoLogProject);
    // The frequency log becomes a log of the fourth kind.
    Set16(b, 78, 0);
    // Offsets 78 and 80 are the pair the version test clears to drop the frequency log; a count of
    // one at 84 and the pointer 0x60, which is 96, then reach the same descriptor through the
    // fourth kind's table.
    Set32(b, 80, 0);
    Set16(b, 84, 1);
    Set32(b, 86, 0x60);
    const LogProjectParse p = ParseLogProject(FileOf(b));
    ASSERT_EQ(p.Status, LogProjectStatus::Ok) << p.Reason;
    ASSERT_EQ(p.Data.Logs.size(), 2u);
    const LogEntry& log = p.Data.Logs[1];
    EXPECT_EQ(log.Kind, kFourthKindLog);
    EXPECT_EQ(p.Data.Name(log), "FREQ LOG");
    // The kind follows the table the log is reached from, while ID_STO keeps its stored 33.
    EXPECT_EQ(log.ID_STO, 33);
    EXPECT_EQ(log.BANCO_INIZIO, 3);
    EXPECT_EQ(log.BANCO_FINE, 4);
    EXPECT_EQ(p.Data.StfsLogCount, 1);
}

TEST(LogProject, VersionsAndMagicWords)
{
    // Each case writes a magic word over the first four bytes of the fixture and a version word at
    // offset 8.
    struct Case {
        const char* what;
        const char* magic;
        uint16_t version;
        bool dropFrequencyLog;
        LogProjectStatus expected;
    };
    // Version 1 is accepted only without frequency logs. Version 3 also drops the frequency log,
    // so the version number alone causes the refusal. A magic word other than the expected one
    // means no log project at all.
    const Case cases[] = {
        {"version 2", "STP2", 2, false, LogProjectStatus::Ok},
        {"version 1 without frequency logs", "STP2", 1, true, LogProjectStatus::Ok},
        {"version 1 with a frequency log", "STP2", 1, false, LogProjectStatus::FrequencyLogsInVersionOne},
        {"version 0", "STP2", 0, false, LogProjectStatus::UnknownVersion},
        {"version 3", "STP2", 3, true, LogProjectStatus::UnknownVersion},
        {"STP3", "STP3", 2, false, LogProjectStatus::NotLogProject},
        {"VARP", "VARP", 2, false, LogProjectStatus::NotLogProject},
    };
    for (const Case& c : cases) {
        Bytes b = FromDump(kTwoLogProject);
        std::copy(c.magic, c.magic + 4, b.begin());
        Set16(b, 8, c.version);
        if (c.dropFrequencyLog) {
            Set16(b, 78, 0);
            Set32(b, 80, 0);
        }
        const LogProjectParse p = ParseLogProject(FileOf(b));
        EXPECT_EQ(p.Status, c.expected) << c.what;
        if (c.expected == LogProjectStatus::Ok) {
            // Dropping the frequency log leaves one of the fixture's two logs.
            EXPECT_EQ(p.Data.Logs.size(), c.dropFrequencyLog ? 1u : 2u) << c.what;
        }
    }
}

TEST(LogProject, AFileCutShortOrPointingOutsideItselfIsRefusedWhole)
{
    const Bytes whole = FromDump(kTwoLogProject);
    // Every proper prefix, from empty to one byte short, must be refused outright rather than read
    // in part.
    ASSERT_EQ(whole.size(), 392u);
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(ParseLogProject(FileOf(Prefix(whole, n))).Status, LogProjectStatus::NotLogProject) << n;
    // Each damage writes one value at one offset of the whole fixture, so that a count, pointer or
    // length disagrees with the file; every one must be refused and must give a reason.
    const Damage damages[] = {
        {"more event logs than the pointer table holds", 66, 200, true},
        {"pointer table outside", 68, 392, false},
        {"language table outside", 62, 0x7FFFFFFF, false},
        {"logs without a language", 0x64, 0, true},
        {"language block outside", 0x68, 390, false},
        {"name beyond the end", 0x84, 0xFFFF, true},
        {"descriptor outside", 0x5C, 380, false},
        {"event items outside", 272 + 24, 390, false},
        {"too many variable items", 272 + 28, 0x1000, true},
        {"frequency items outside", 336 + 32, 0xFFFFFFFF, false},
    };
    for (const Damage& d : damages) {
        const Bytes b = Damaged(whole, d);
        const LogProjectParse p = ParseLogProject(FileOf(b));
        EXPECT_EQ(p.Status, LogProjectStatus::NotLogProject) << d.what;
        EXPECT_FALSE(p.Reason.empty()) << d.what;
    }
}

TEST(LogProject, OpeningChecksTheFileAndItsPublicVariablesWithNumberedMessages)
{
    // Files are written into a temporary folder so that opening reads real paths, including one
    // that does not exist.
    test::TempFolder dir;
    const Bytes good = FromDump(kTwoLogProject);
    auto write = [&](const std::string& name, Bytes b) {
        test::WriteWholeFile(dir / name, Text(b));
        return (dir / name).string();
    };
    // withText overwrites characters in a copy of the fixture; offsets 10, 50 and 58 below take
    // the application name, its release and the public variables release that opening compares.
    auto withText = [&](size_t at, const std::string& text) {
        Bytes b = good;
        std::copy(text.begin(), text.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    Bytes version1 = good;
    // version1 keeps the frequency log, so parsing refuses it and opening reports it like any
    // unreadable file, with message 3.
    Set16(version1, 8, 1);

    LoadedVariables v;
    // Opening checks the file against these public variables.
    ASSERT_EQ(v.varp.ReadFrom(FileOf(FromDump(kSixRowPvt))), PublicVariablesStatus::Ok);

    struct Case {
        std::string path;
        int message;  // 0: none
        bool read;
    };
    // Message 1 is for a missing file and 3 for anything that is no log project. Messages 5 and 6
    // are for another application name or release, and both also refuse the file. Message 7 is for
    // a different public variables release, which is reported but still read.
    const Case cases[] = {
        {write("DEMO_1MB.LCT", good), 0, true},
        {(dir / "missing_1MB.LCT").string(), 1, false},
        {write("pvt.lct", FromDump(kSixRowPvt)), 3, false},
        {write("old.lct", version1), 3, false},
        {write("cut.lct", Prefix(good, 380)), 3, false},
        {write("other.lct", withText(10, "OTHER APP")), 5, false},
        {write("release.lct", withText(50, "0302")), 6, false},
        {write("varp.lct", withText(58, "0103")), 7, true},
    };
    for (const Case& c : cases) {
        RecordingMessageService messages;
        const std::optional<LogProjectFile> project = OpenLogProject(c.path, messages, &v.varp);
        EXPECT_EQ(project.has_value(), c.read) << c.path;
        if (c.message == 0) {
            EXPECT_TRUE(messages.entries.empty()) << c.path;
            continue;
        }
        // Every failing case leaves exactly one message, and its text is the numbered message
        // built for the same path.
        ASSERT_EQ(messages.entries.size(), 1u) << c.path;
        EXPECT_EQ(messages.entries[0].number, c.message) << c.path;
        EXPECT_EQ(messages.entries[0].text, NumberedMessage(c.message, c.path).whatHappened);
    }
    // The line puts the path between "file : " and "#".
    EXPECT_EQ(NotALogProjectLine("/srv/a/LOGPRJ.lct"), " ## file : /srv/a/LOGPRJ.lct# is not a Log Project #");
}

} // namespace
} // namespace k32
