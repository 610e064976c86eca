#pragma once
#include <QString>
#include <functional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// The browser worker as the device tools drive it: a browsing task and a sign-in the person
// finishes by hand. Until a worker lands, every call throws "not available".
class DeviceBrowser {
public:
    using Progress = std::function<void(const Json &progress)>;
    virtual ~DeviceBrowser() = default;
    virtual QCoro::Task<Json> run(Json arguments, Progress onProgress) = 0;
    virtual QCoro::Task<Json> signIn(QString platform, QString account) = 0;
};

} // namespace qh
