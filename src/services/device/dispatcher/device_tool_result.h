#pragma once
#include <QString>
#include <optional>
#include <utility>
#include "platform/json.h"

namespace qh {

// What one device tool call came to. ok is false only for an unknown tool, a handler that threw
// and the handlers' own failures; refusals are answers (ok true, result {"ok": false, …}).
struct DeviceToolResult {
    bool ok = false;
    std::optional<Json> result;
    QString error;
    // A typed failure as its JSON map ({code, retryable, message, …}); only editor handlers set it.
    std::optional<Json> failure;

    static DeviceToolResult success(Json result = Json()) {
        DeviceToolResult r;
        r.ok = true;
        if (!result.is_null()) r.result = std::move(result);
        return r;
    }
    static DeviceToolResult failed(QString error, std::optional<Json> failure = std::nullopt) {
        DeviceToolResult r;
        r.error = std::move(error);
        r.failure = std::move(failure);
        return r;
    }
};

} // namespace qh
