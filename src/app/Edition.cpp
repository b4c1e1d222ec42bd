/*
 * Reports whether this build is the batch-only edition, fixed at compile time.
 */
#include "Edition.h"

namespace k32 {

bool IsVeltoEdition()
{
#ifdef KASTREL32_VELTO
    return true;
#else
    return false;
#endif
}

} // namespace k32
