#pragma once
// The memo of an operation window as the tests read it.
#include <algorithm>
#include <string>
#include <vector>

namespace k32::test {

inline bool HasLine(const std::vector<std::string>& memo, const std::string& line)
{
    return std::find(memo.begin(), memo.end(), line) != memo.end();
}

// Every line in brackets, one per row: blanks stay visible in a failure message.
inline std::string MemoText(const std::vector<std::string>& memo)
{
    std::string all;
    for (const std::string& l : memo)
        all += "[" + l + "]\n";
    return all;
}

} // namespace k32::test
