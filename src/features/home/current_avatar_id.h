#pragma once
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The current avatar's id as the home controller resolves it, or none when there is no
// controller, no avatar or the lookup failed; a failure is logged as `failLine` + the error.
QCoro::Task<std::optional<QString>> currentAvatarIdOrNone(QString failLine);

} // namespace qh
