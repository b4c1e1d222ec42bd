#pragma once
// What the public-variables file and the log project file share: a magic
// word at 0 and a u16 layout version at 8 (versions 1 and 2 are read), and a
// language table of a u16 count N followed by N entries of a two-letter code
// (compared as stored) and the u32 offset of that language's block.
#include "logs/BinaryFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace k32 {

// The flash area a public-variables file or a log project is written into:
// a larger file is none that a controller can hold.
constexpr uint64_t kLogFileAreaLength = 0x10000;

// The detail of the refusal of such a file of `size` bytes.
std::string TooLargeForItsArea(uint64_t size);

enum class LayoutCheck { WrongMagic, UnknownVersion, Readable };
// Fills version when the magic word matches.
LayoutCheck CheckLayout(const BinaryFile& f, std::string_view magic, uint16_t& version);

// The frame of a parse (a Status, a Reason, the Data with its Version): the
// magic word and the layout version are checked, then `body` reads the rest
// and sets the Status. A version that is not read gives unknownVersion, a
// field outside the file (MalformedFile) gives malformed and no Data, a
// wrong magic word keeps the Status the parse starts with; the Reason says
// what was wrong.
template <typename Parse, typename Body>
Parse ParseLayoutFile(const BinaryFile& f, std::string_view magic, decltype(Parse::Status) unknownVersion,
                      decltype(Parse::Status) malformed, Body body)
{
    Parse r;
    switch (CheckLayout(f, magic, r.Data.Version)) {
    case LayoutCheck::WrongMagic:
        r.Reason = "no " + std::string(magic) + " magic";
        return r;
    case LayoutCheck::UnknownVersion:
        r.Status = unknownVersion;
        r.Reason = "layout version " + std::to_string(r.Data.Version);
        return r;
    case LayoutCheck::Readable:
        break;
    }
    try {
        body(r);
    } catch (const MalformedFile& e) {
        r.Status = malformed;
        r.Reason = e.what();
        r.Data = {};
    }
    return r;
}

// A stored language code as a number, first letter high ("EN", "IT").
constexpr uint16_t LanguageCode(char a, char b)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b));
}

struct LanguageTable {
    std::vector<uint16_t> Codes;
    uint32_t FirstBlock = 0;  // the block of the first language; 0 without languages
};
// Throws MalformedFile when the table lies outside the file.
LanguageTable ReadLanguageTable(const BinaryFile& f, uint64_t table);
// The text of the language block's entry at `entry`: a u16 length, then the
// u32 offset of the text.
TextRef LanguageText(const BinaryFile& f, uint64_t entry);

// "Italiano" for IT, `english` for EN (the windows name it differently),
// "Language Unknown" for any other code.
std::string_view LanguageName(uint16_t code, std::string_view english);

} // namespace k32
