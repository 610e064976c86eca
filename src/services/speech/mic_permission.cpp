/*
 * Finishes on its first step, so awaiting it never really waits.
 */
#include "services/speech/mic_permission.h"

namespace qh {

QCoro::Task<bool> MicPermission::request() { co_return true; }

} // namespace qh
