#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// What the server said about a request to stop a turn that runs on it.
struct TurnStopResult {
    bool ok = false;
    // The answer was a JSON object (a stop of a live run reads anything else as failed).
    bool answeredObject = false;
    bool cancelled = false;
    QString state;
    QString device;

    // The value when the request never reached the server (or came back unreadable).
    static TurnStopResult notReached() { return {}; }
    // Reads a decoded 200 answer; a body that is not an object still counts as delivered.
    static TurnStopResult fromBody(const Json &body);

    bool operator==(const TurnStopResult &) const = default;
};

} // namespace qh
