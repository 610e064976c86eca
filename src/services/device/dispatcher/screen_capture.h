#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What the device tools see of this computer's screens: mirroring a phone's screen and
// recording an app demo. Until a driver lands, every call throws "not available".
class ScreenCapture {
public:
    using Progress = std::function<void(const Json &progress)>;
    virtual ~ScreenCapture() = default;
    virtual QCoro::Task<Json> open(std::optional<QString> sourceId, qint64 fps, qint64 maxSize) = 0;
    // The sources that can be mirrored, as a list.
    virtual QCoro::Task<Json> sources() = 0;
    virtual QCoro::Task<Json> answer(QString sessionId, QString answer) = 0;
    virtual QCoro::Task<Json> close(QString sessionId) = 0;
    // The recording's map: "path" (or "scout" true) when it worked, else "error".
    virtual QCoro::Task<Json> recordAppDemo(Json arguments, Progress onProgress) = 0;
};

} // namespace qh
