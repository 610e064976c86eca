#pragma once

class QNetworkAccessManager;

namespace qh::platform::net {

class Network {
public:
    // The access manager of the calling thread, made on first use. The UI thread's one lives
    // as long as the application object; a worker thread's one goes when its QThread finishes.
    static QNetworkAccessManager &manager();
};

} // namespace qh::platform::net
