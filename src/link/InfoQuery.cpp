#include "InfoQuery.h"

namespace k32 {

void InfoQuery::StartInfoQuery()
{
    link_.LinkState = kInfo;
    InfoStep = 1;
}

bool InfoQuery::InfoQueryStep()
{
    // The reads of the query come with the controller information display;
    // until then the link goes straight on to READY.
    return true;
}

} // namespace k32
