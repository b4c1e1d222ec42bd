#pragma once
// Names for the cases of a parameterised test, so that a case reads as what it
// tests ("Tabs/UploadFromATab.Ends.../BiosOfAClassicBoard") instead of its
// place in the list ("/3").
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace k32::test {

// "classic: enable refused" -> "ClassicEnableRefused". Letters and digits stay;
// every other character ends a word, and the next word starts with a capital.
// '+' reads "Plus", and a '-' between a digit or capital and a digit reads
// "Minus" ("4B-1" -> "4BMinus1"), so that such cases keep apart; two numbers
// in a row keep apart by an underscore ("flash 2, 2 MB" -> "Flash2_2MB").
inline std::string CaseName(std::string_view description)
{
    auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::string name;
    bool wordStart = true;
    for (size_t i = 0; i < description.size(); ++i) {
        const char c = description[i];
        const bool minus = c == '-' && i > 0 && i + 1 < description.size() &&
                           !std::islower(static_cast<unsigned char>(description[i - 1])) && alnum(description[i - 1]) &&
                           std::isdigit(static_cast<unsigned char>(description[i + 1]));
        if (c == '+' || minus) {
            name += c == '+' ? "Plus" : "Minus";
            wordStart = false;
        } else if (!alnum(c)) {
            wordStart = true;
        } else {
            if (wordStart && std::isdigit(static_cast<unsigned char>(c)) && !name.empty() &&
                std::isdigit(static_cast<unsigned char>(name.back())))
                name += '_';
            name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            wordStart = false;
        }
    }
    return name.empty() ? "Empty" : name;
}

// The generator for cases that carry their description in a field `what`.
struct NamedByWhat {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const
    {
        return CaseName(info.param.what);
    }
};

} // namespace k32::test
