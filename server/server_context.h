#pragma once
#include <QString>

namespace qh::platform::cloud { class CloudProject; }

namespace qh::server {

// What the route groups share: the cloud project whose accounts, tokens and documents the
// server acts on (as their server side), the server's own owner-only folder, and its origin.
struct ServerContext {
    platform::cloud::CloudProject *cloud = nullptr;
    QString dataDirectory;
    // http://127.0.0.1:<port>, known once the server listens.
    QString origin;
};

} // namespace qh::server
