#pragma once
#include <QString>
#include <QStringList>
#include <memory>

namespace qh::platform::cloud {

// Serves stored objects at /v0/b/{bucket}/o/{encoded path}?alt=media[&token=…] from a
// loopback port, on its own threads. It reads the object index through
// its own read-only connection and never touches the owner's state, so it needs no
// hop to the UI thread. Range requests get 206 with Content-Range unless told to ignore them.
class DownloadServer {
public:
    struct Config {
        QString storageRoot;  // holds one folder per bucket
        QString indexPath;
        // Set (postgresql://…): the index is there instead, read through a connection per request.
        QString store;
        QStringList publicPrefixes;
        // The port to serve on; when 0, or when another socket holds it, one the system picks.
        int port = 0;
    };

    explicit DownloadServer(Config config);
    ~DownloadServer();  // stops and joins the server threads
    DownloadServer(const DownloadServer &) = delete;
    DownloadServer &operator=(const DownloadServer &) = delete;

    // 0 when the server could not bind.
    int port() const;
    void setIgnoreRange(bool ignore);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace qh::platform::cloud
