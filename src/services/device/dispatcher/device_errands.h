#pragma once
#include <QString>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/approval/approval_run.h"

namespace qh {

// The app's own services a device tool hands its work to: a notification to the person,
// an install from a link, the music player and reads of the product server.
class DeviceErrands {
public:
    virtual ~DeviceErrands() = default;
    // The ping map as notify_user builds it ({title, body, route?, options?, loop_id?, ask, …}).
    virtual QCoro::Task<Json> ping(Json ping) = 0;
    virtual QCoro::Task<Json> installFromUrl(QString url, ApprovalRun run) = 0;
    virtual QCoro::Task<Json> musicControl(Json arguments) = 0;
    // GET of a product-server path (20 s); the map, or a failure map telling the model not to guess.
    virtual QCoro::Task<Json> getJson(QString path) = 0;
};

} // namespace qh
