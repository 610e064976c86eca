#pragma once
#include <QString>

namespace qh {

// The product website as the update feed and the share links name it, read from EnvConfig
// (so one override points both at a test server).
class WebsiteAddress {
public:
    WebsiteAddress() = delete;

    // "https://<host>" without a trailing slash.
    static QString origin();
    // The origin's host, lower case.
    static QString host();
};

} // namespace qh
