#pragma once
#include <QString>

namespace qh::platform {

// Requests this app sends through the server to its own device channel (this computer's screen
// watched from its own roster): a word only this process knows, good once and for a minute, so
// the channel can tell the person at this computer from another device.
class OwnRequests {
public:
    static constexpr const char *ArgumentKey = "_own_request";
    static QString issue();
    // True once for a word issue() gave in the last minute.
    static bool take(const QString &word);
};

} // namespace qh::platform
