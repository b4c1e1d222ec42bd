#include "HeadlessOperationWindow.h"

#include <charconv>

namespace k32 {

uint64_t SizeCellValue(const std::string& text)
{
    uint64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    return ec == std::errc() && p == end ? v : 0;
}

void HeadlessOperationWindow::SetRange(int minimum, int maximum)
{
    rangeMin = minimum;
    rangeMax = maximum;
    // A position outside the new range goes back to the range's start.
    if (bar < rangeMin || bar > rangeMax)
        bar = rangeMin;
}

void HeadlessOperationWindow::SetBar(int position)
{
    // As a progress bar does: a position outside the range is not taken.
    if (position >= rangeMin && position <= rangeMax)
        bar = position;
}

void HeadlessOperationWindow::AddFileRow(const std::string& path, const std::string& type, const std::string& size)
{
    rows.push_back({path, type, size});
}

uint64_t HeadlessOperationWindow::SumSizeOfType(const std::string& type) const
{
    uint64_t sum = 0;
    for (const Row& r : rows)
        if (r.type == type)
            sum += SizeCellValue(r.size);
    return sum;
}

void HeadlessOperationWindow::ClearOperation()
{
    memo.clear();
    rows.clear();
}

} // namespace k32
