#pragma once
// The characters a telephone number may hold on its way into a dial command.
#include <string_view>

namespace k32::tapi {

// True when number is not empty and holds only digits, blanks and the dial
// modifiers * # + , W w P p T t ! @. Everything else, above all CR, LF, ';'
// and letters, is refused: the number becomes part of a modem command line,
// and such a character could end that line or the dial and start a command
// of its own.
bool IsDialableNumber(std::string_view number);

} // namespace k32::tapi
