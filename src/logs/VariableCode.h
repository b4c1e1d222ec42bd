#pragma once
// The variable code that names a public variable everywhere in the log
// subsystem: bits 13-15 give the type, bits 0-12 the 1-based index of the
// variable within its type; code 0 names no variable.
//
// A public-variables file lists its variables in eight groups, one per type,
// in this order (which is not the numeric order of the type bits). Only the
// first five types can be logged.
#include <array>
#include <cstdint>
#include <string_view>

namespace k32 {

constexpr uint16_t kTypeMask = 0xE000;
constexpr uint16_t kIndexMask = 0x1FFF;

constexpr uint16_t kTypeAC = 0x0000;  // analog, signed
constexpr uint16_t kTypeAS = 0x8000;  // analog, unsigned
constexpr uint16_t kTypeIC = 0x4000;  // integer, signed
constexpr uint16_t kTypeIS = 0xC000;  // integer, unsigned
constexpr uint16_t kTypeD = 0x2000;   // digital

constexpr int kGroupCount = 8;
constexpr int kLoggedGroupCount = 5;
// Type bits of each group, in the file's group order.
constexpr std::array<uint16_t, kGroupCount> kGroupTypeBits = {0x0000, 0x8000, 0x4000, 0xC000,
                                                              0x2000, 0xA000, 0x6000, 0xE000};

// The group (0-based, file order) of a code's type.
constexpr int GroupOfCode(uint16_t code)
{
    // Indexed by the type bits shifted down: 0x0000 AC, 0x2000 D, 0x4000 IC,
    // 0x6000 group 7, 0x8000 AS, 0xA000 group 6, 0xC000 IS, 0xE000 group 8.
    constexpr std::array<int, 8> byType = {0, 4, 2, 6, 1, 5, 3, 7};
    return byType[code >> 13];
}

constexpr uint16_t IndexOfCode(uint16_t code)
{
    return code & kIndexMask;
}

// The short name of a logged type ("AC", "AS", "IC", "IS", "D"); empty for
// the three further groups.
constexpr std::string_view TypeName(uint16_t code)
{
    switch (code & kTypeMask) {
    case kTypeAC: return "AC";
    case kTypeAS: return "AS";
    case kTypeIC: return "IC";
    case kTypeIS: return "IS";
    case kTypeD: return "D";
    default: return {};
    }
}

} // namespace k32
