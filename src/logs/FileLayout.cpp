/*
 * Reads the frame shared by the public-variables and log project files: CheckLayout tests the
 * magic at offset 0 and the version word at 8, ReadLanguageTable and LanguageText walk the
 * language table and a block's entries, and LanguageName labels a code.
 */
#include "logs/FileLayout.h"

namespace k32 {

namespace {
constexpr uint64_t kVersionField = 8;
} // namespace

std::string TooLargeForItsArea(uint64_t size)
{
    // A 70000-byte file gives "70000 bytes: larger than its flash area of 65536 bytes".
    return std::to_string(size) + " bytes: larger than its flash area of " + std::to_string(kLogFileAreaLength) +
           " bytes";
}

LayoutCheck CheckLayout(const BinaryFile& f, std::string_view magic, uint16_t& version)
{
    if (!f.BytesEqual(0, magic) || !f.Holds(kVersionField, 2))
        return LayoutCheck::WrongMagic;
    version = f.LeggiWord(kVersionField);
    return version == 1 || version == 2 ? LayoutCheck::Readable : LayoutCheck::UnknownVersion;
}

LanguageTable ReadLanguageTable(const BinaryFile& f, uint64_t table)
{
    LanguageTable t;
    const uint16_t count = f.LeggiWord(table);
    t.Codes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        t.Codes.push_back(f.LeggiWord(table + 2 + 6 * i));
    if (count)
        t.FirstBlock = f.LeggiDouble(table + 4);
    return t;
}

TextRef LanguageText(const BinaryFile& f, uint64_t entry)
{
    return f.TextAt(f.LeggiDouble(entry + 2), f.LeggiWord(entry));
}

std::string_view LanguageName(uint16_t code, std::string_view english)
{
    if (code == LanguageCode('E', 'N'))
        return english;
    if (code == LanguageCode('I', 'T'))
        return "Italiano";
    return "Language Unknown";
}

} // namespace k32
