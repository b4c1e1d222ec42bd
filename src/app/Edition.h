#pragma once
namespace k32 {
// True in the batch-only edition, which ends at start-up unless a batch run
// was asked for. The two editions differ only in the file that defines this.
bool IsVeltoEdition();
} // namespace k32
