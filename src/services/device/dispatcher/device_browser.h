#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

namespace platform {
class CancelSignal;
}

// The browser worker as the device tools drive it: a browsing task (stopped when the step's
// stop token is cancelled) and a sign-in the person finishes by hand.
class DeviceBrowser {
public:
    using Progress = std::function<void(const Json &progress)>;
    virtual ~DeviceBrowser() = default;
    virtual QCoro::Task<Json> run(Json arguments, Progress onProgress,
                                  std::shared_ptr<platform::CancelSignal> stop = {}) = 0;
    virtual QCoro::Task<Json> signIn(QString platform, QString account) = 0;
};

} // namespace qh
