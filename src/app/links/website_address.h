#pragma once
#include <QString>

namespace qh {

// The product website as the update feed and the share links name it: the one place to read
// its origin and host from.
class WebsiteAddress {
public:
    WebsiteAddress() = delete;

    // "https://<host>" without a trailing slash.
    static QString origin();
    // The origin's host, lower case.
    static QString host();
};

} // namespace qh
