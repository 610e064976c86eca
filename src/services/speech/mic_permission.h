#pragma once
#include <qcorotask.h>

namespace qh {

// The microphone permission. The desktop asks nobody: the sound server lets any program of
// the person record, so the answer is yes at once.
class MicPermission {
public:
    MicPermission() = delete;
    static QCoro::Task<bool> request();
};

} // namespace qh
