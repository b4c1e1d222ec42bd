#pragma once
// The public-variables file (magic "VARP", extension .pvt) and the
// program-wide table of public variables that it gives: codes, controller
// addresses and descriptions, looked up by variable code.
//
// Layout (offsets from the start of the file, numbers big-endian):
//   0 "VARP"; 4 the file's release (4 characters); 8 u16 layout version;
//   10 application name (40 characters); 50 application release (4);
//   54 u32 offset of the language table; then for group g = 1..8 at
//   58 + 6(g-1) the u16 number of variables and the u32 offset of the
//   group's address table (one u32 address per variable).
//   Language table: u16 N, then N entries of a two-letter code ("EN", "IT")
//   and the u32 offset of that language's block. A block holds one entry
//   (u16 length, u32 text offset) per variable, all groups in group order.
// Versions 1 and 2 are read with this layout; the descriptions are those of
// the first language.
#include "logs/BinaryFile.h"
#include "logs/VariableCode.h"
#include "platform/MessageService.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k32 {

// The name cell of a variable that the public variables do not describe.
inline constexpr std::string_view kVariableNotInPvt = "VARIABLE NOT IN PVT-file";

struct PublicVariableRow {
    TextRef Description;
    uint16_t Code = 0;
    uint32_t Address = 0;
};

// What one file holds.
struct PublicVariablesFile {
    BinaryFile File;
    uint16_t Version = 0;
    std::string release_VARP;         // the file's release
    std::string nome_applicativo;     // application name
    std::string release_applicativo;  // application release
    std::array<uint16_t, kGroupCount> GroupCounts{};
    std::vector<uint16_t> LanguageCodes;  // as stored: first byte high
    std::vector<PublicVariableRow> Rows;  // group 1 first, each group in index order
};

enum class PublicVariablesStatus {
    Ok,
    NotPublicVariables,  // wrong magic, or a field outside the file
    UnknownVersion,      // a version other than 1 and 2
};

struct PublicVariablesParse {
    PublicVariablesStatus Status = PublicVariablesStatus::NotPublicVariables;
    std::string Reason;  // what was wrong, for the logs of a developer
    PublicVariablesFile Data;
};

// Reads a file's bytes; never reads outside them.
PublicVariablesParse ParsePublicVariables(const BinaryFile& file);

// The language combo box's text for a stored language code.
std::string_view LanguageName(uint16_t code);

// The public variables of the program (the state of the public-variables
// window without the window): the file named by VarpPath, read by
// Leggi_VARP. A failed read keeps what was loaded before.
class PublicVariables {
public:
    explicit PublicVariables(MessageService& messages) : messages_(messages) {}

    std::string VarpPath;
    std::string LookupText;
    bool VarpLoaded = false;
    // Called after every successful read (the window refills its controls).
    std::function<void()> OnChanged;

    // Reads VarpPath. A file that cannot be read shows message 1; a file that
    // is not a public-variables file (wrong magic, a field outside the file,
    // a version other than 1 and 2) shows message 2; both with VarpPath.
    void Leggi_VARP();
    // The same without messages, from bytes at hand; on success the table
    // is replaced and VarpLoaded set.
    PublicVariablesStatus ReadFrom(const BinaryFile& file);
    // Lets the file go. The file was read whole and closed at once, so this
    // only exists for the callers' symmetry; the table stays.
    void Chiudi_VARP() {}

    // 0: found, description in LookupText; 1: found with an empty
    // description (LookupText empty); 2: no such variable (index 0 or beyond
    // its group), LookupText unchanged.
    int Descrizione_Variabile(uint16_t code);
    // The description of a code; nothing when the file has no such variable.
    std::optional<std::string_view> Description(uint16_t code) const
    {
        const int g = GroupOfCode(code);
        const uint16_t index = IndexOfCode(code);
        if (index == 0 || index > data_.GroupCounts[g])
            return std::nullopt;
        return RowDescription(rowsBefore_[g] + index - 1);
    }
    // The CSV name cell: the description, or "VARIABLE NOT IN PVT-file" when
    // there is none or it is empty.
    std::string_view NameCell(uint16_t code) const
    {
        const std::optional<std::string_view> d = Description(code);
        return d && !d->empty() ? *d : kVariableNotInPvt;
    }
    // 1-based row of the variable among the rows of the five logged groups;
    // 0 for the three further groups, index 0, and an index beyond its group.
    uint32_t Posizione_Variabile(uint16_t code) const;

    uint16_t GroupCount(int group) const { return data_.GroupCounts[group]; }
    // The total of the eight counts, as a 16-bit number.
    uint16_t TotalCount() const;
    uint16_t Version() const { return data_.Version; }
    const std::string& nome_applicativo() const { return data_.nome_applicativo; }
    const std::string& release_applicativo() const { return data_.release_applicativo; }
    const std::string& release_VARP() const { return data_.release_VARP; }
    const std::vector<uint16_t>& LanguageCodes() const { return data_.LanguageCodes; }
    size_t RowCount() const { return data_.Rows.size(); }
    const PublicVariableRow& Row(size_t i) const { return data_.Rows[i]; }
    std::string_view RowDescription(size_t i) const { return data_.File.View(data_.Rows[i].Description); }

private:
    MessageService& messages_;
    PublicVariablesFile data_;
    std::array<uint32_t, kGroupCount> rowsBefore_{};
};

} // namespace k32
