#include "BatchRun.h"

#include <cstdio>

namespace k32 {

void BatchRun::StartBatchRun()
{
}

void BatchRun::AppendReportLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

void BatchRun::EndBatchRun()
{
    AppendReportLine(" END KASTREL32");
    if (Quit)
        Quit(0);
}

} // namespace k32
