/*
 * Parses a public-variables file through ParseLayoutFile into a PublicVariablesFile. The parse
 * reads the header strings, each group's count and address-table offset, and the language codes,
 * then makes one row per variable with its description from the first language's block, a code
 * built from its index and group bits, and its address. Every table is bounds-checked before any
 * row is made. ReadFrom replaces the table only on success and precomputes rowsBefore_, the rows
 * of earlier groups, which Description and Posizione_Variabile use to turn a code into a row.
 * Leggi_VARP adds loading and messages.
 */
#include "logs/PublicVariables.h"

#include "logs/FileLayout.h"

namespace k32 {

namespace {

constexpr uint64_t kNameOffset = 10;
constexpr uint32_t kNameLength = 40;
constexpr uint64_t kApplicationReleaseOffset = 50;
constexpr uint64_t kReleaseOffset = 4;
constexpr uint32_t kReleaseLength = 4;
constexpr uint64_t kLanguageTableField = 54;
// Each group's field is a 2-byte count followed by a 4-byte offset, 6 bytes per group.
constexpr uint64_t kFirstGroupField = 58;  // count, then the address table's offset
constexpr uint64_t kGroupFieldStep = 6;

} // namespace

std::string_view LanguageName(uint16_t code)
{
    return LanguageName(code, "Inglese");
}

PublicVariablesParse ParsePublicVariables(const BinaryFile& f)
{
    return ParseLayoutFile<PublicVariablesParse>(
        f, "VARP", PublicVariablesStatus::UnknownVersion, PublicVariablesStatus::NotPublicVariables,
        [&f](PublicVariablesParse& r) {
        PublicVariablesFile& d = r.Data;
        d.File = f;
        d.nome_applicativo = f.LeggiStringa(kNameOffset, kNameLength);
        d.release_applicativo = f.LeggiStringa(kApplicationReleaseOffset, kReleaseLength);
        d.release_VARP = f.LeggiStringa(kReleaseOffset, kReleaseLength);

        std::array<uint32_t, kGroupCount> tables{};
        uint64_t rows = 0;
        for (int g = 0; g < kGroupCount; ++g) {
            d.GroupCounts[g] = f.LeggiWord(kFirstGroupField + kGroupFieldStep * g);
            tables[g] = f.LeggiDouble(kFirstGroupField + kGroupFieldStep * g + 2);
            // The total is summed in 64 bits, so eight full counts cannot wrap.
            rows += d.GroupCounts[g];
        }

        LanguageTable languages = ReadLanguageTable(f, f.LeggiDouble(kLanguageTableField));
        d.LanguageCodes = std::move(languages.Codes);

        // Every address table and every description lies inside the file
        // before a row is made, so a count can never make more rows than the
        // file has room for.
        for (int g = 0; g < kGroupCount; ++g)
            if (d.GroupCounts[g] && !f.Holds(tables[g], 4ull * d.GroupCounts[g]))
                throw MalformedFile("address table of group " + std::to_string(g + 1) + " lies outside the file");
        // A file with no variables is valid without a language.
        if (rows == 0) {
            r.Status = PublicVariablesStatus::Ok;
            return;
        }
        if (d.LanguageCodes.empty())
            throw MalformedFile("variables without a language");
        const uint32_t block = languages.FirstBlock;  // the descriptions are the first language's
        // Each description entry takes 6 bytes, one per row across all groups.
        if (!f.Holds(block, 6 * rows))
            throw MalformedFile("language block lies outside the file");

        d.Rows.reserve(rows);
        uint64_t entry = block;
        for (int g = 0; g < kGroupCount; ++g) {
            // Indexes start at 1 because a code's index 0 names no variable. The entry offset runs
            // on across groups, matching a block laid out in group order.
            for (uint32_t k = 1; k <= d.GroupCounts[g]; ++k, entry += 6) {
                PublicVariableRow row;
                row.Description = LanguageText(f, entry);
                // The code is the 1-based index OR'd with the group's type bits.
                row.Code = static_cast<uint16_t>(k | kGroupTypeBits[g]);
                // The group's address table was bounds-checked above for all of its entries.
                row.Address = f.LeggiDouble(uint64_t{tables[g]} + 4 * (k - 1));
                d.Rows.push_back(row);
            }
        }
        r.Status = PublicVariablesStatus::Ok;
    });
}

void PublicVariables::Leggi_VARP()
{
    std::string reason;
    const std::optional<BinaryFile> file = BinaryFile::Load(VarpPath, &reason);
    if (!file) {
        // Message 1 carries the loader's reason; message 2 carries none.
        messages_.Numbered(1, VarpPath, reason);
        return;
    }
    if (ReadFrom(*file) != PublicVariablesStatus::Ok)
        messages_.Numbered(2, VarpPath, {});
}

PublicVariablesStatus PublicVariables::ReadFrom(const BinaryFile& file)
{
    PublicVariablesParse parsed = ParsePublicVariables(file);
    // A failed parse leaves the loaded table and VarpLoaded untouched.
    if (parsed.Status != PublicVariablesStatus::Ok)
        return parsed.Status;
    data_ = std::move(parsed.Data);
    uint32_t before = 0;
    // Prefix sums: counts 5, 3 and 4 give rowsBefore_ values of 0, 5 and 8.
    for (int g = 0; g < kGroupCount; ++g) {
        rowsBefore_[g] = before;
        before += data_.GroupCounts[g];
    }
    VarpLoaded = true;
    if (OnChanged)
        OnChanged();
    return PublicVariablesStatus::Ok;
}

uint16_t PublicVariables::TotalCount() const
{
    uint16_t total = 0;
    // The sum wraps at 65536.
    for (uint16_t c : data_.GroupCounts)
        total = static_cast<uint16_t>(total + c);
    return total;
}

int PublicVariables::Descrizione_Variabile(uint16_t code)
{
    const std::optional<std::string_view> d = Description(code);
    // LookupText keeps its earlier text for an unknown code.
    if (!d)
        return 2;
    LookupText.assign(*d);
    return LookupText.empty() ? 1 : 0;
}

uint32_t PublicVariables::Posizione_Variabile(uint16_t code) const
{
    const int g = GroupOfCode(code);
    const uint16_t index = IndexOfCode(code);
    // Groups beyond the logged ones, index 0, and an index past its group's count all give 0.
    if (g >= kLoggedGroupCount || index == 0 || index > data_.GroupCounts[g])
        return 0;
    // With 5 rows before the group, index 2 gives row 7.
    return rowsBefore_[g] + index;
}

} // namespace k32
