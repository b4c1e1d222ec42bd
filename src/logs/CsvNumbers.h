#pragma once
// The number forms of the log CSV text, written at a pointer into a buffer
// that has room for them. Values are the raw 16-bit words of log entries:
//   one decimal (AC signed, AS unsigned): 7 gives 00.7, 0xFFF9 gives -00.7
//     signed and 6552.9 unsigned;
//   integer (IC signed, IS unsigned), at least two digits: 5 gives 05,
//     0xFFFB gives -05 signed and 65531 unsigned;
//   digit (D): 0 to 9 as one digit, any other value as its decimal number;
//   unsigned integer (dates and times), at least two digits.
// A value of another type is not written.
#include "logs/LogRecords.h"

#include <cstddef>
#include <cstdint>

namespace k32::csv {

// The longest value: "-3276.8", "-32768", "6553.5".
constexpr size_t kMaxValueLength = 7;

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// v in decimal, at least minDigits (1 or 2) digits; returns the end.
inline char* PutUnsigned(char* p, uint32_t v, int minDigits)
{
    int digits = 1;
    for (uint32_t rest = v; rest >= 10; rest /= 10)
        ++digits;
    if (digits < minDigits)
        digits = minDigits;
    char* const end = p + digits;
    char* q = end;
    while (v >= 100) {
        const uint32_t pair = v % 100 * 2;
        v /= 100;
        *--q = kPairs[pair + 1];
        *--q = kPairs[pair];
    }
    if (q - p == 2) {
        *--q = kPairs[v * 2 + 1];
        *--q = kPairs[v * 2];
    } else {
        *--q = static_cast<char>('0' + v);
    }
    return end;
}

// A signed value above 0x7FFF is negative: its sign, then its magnitude.
inline uint32_t Magnitude(char*& p, uint16_t value, bool isSigned)
{
    if (isSigned && value > 0x7FFF) {
        *p++ = '-';
        return 0x10000u - value;
    }
    return value;
}

inline char* PutOneDecimal(char* p, uint16_t value, bool isSigned)
{
    const uint32_t v = Magnitude(p, value, isSigned);
    p = PutUnsigned(p, v / 10, 2);
    *p++ = '.';
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

inline char* PutInteger(char* p, uint16_t value, bool isSigned)
{
    // The sign first: the digits go where it left the pointer (as one call's
    // arguments the two would be read in an order no compiler is held to).
    const uint32_t v = Magnitude(p, value, isSigned);
    return PutUnsigned(p, v, 2);
}

inline char* PutDigit(char* p, uint16_t value)
{
    return PutUnsigned(p, value, 1);
}

inline char* PutClassValue(char* p, uint8_t valueClass, bool isSigned, uint16_t value)
{
    switch (valueClass) {
    case kClassOneDecimal: return PutOneDecimal(p, value, isSigned);
    case kClassInteger: return PutInteger(p, value, isSigned);
    case kClassDigit: return PutDigit(p, value);
    default: return p;
    }
}

// A value in the form of its variable's type.
inline char* PutValue(char* p, uint16_t code, uint16_t value)
{
    const ValueForm f = ValueFormOf(code);
    return PutClassValue(p, f.Class, f.Signed, value);
}

} // namespace k32::csv
