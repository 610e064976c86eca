#pragma once
#include <QUrl>
#include <chrono>
#include <qcorotask.h>
#include <deque>
#include <functional>
#include <memory>

namespace qh::platform {

// The player's own HTTP stack trusts only the system's certificates, so it cannot open media on
// a server whose certificate the person pinned at sign-in (a person's own server for several
// computers). Such addresses are fetched by the app's network, which trusts the pin, and handed
// to the player through the loopback media proxy; every other address passes unchanged.
class MediaRelay {
public:
    using NeedsRelay = std::function<bool(const QUrl &)>;
    explicit MediaRelay(NeedsRelay needsRelay = pinnedServer);
    ~MediaRelay();
    MediaRelay(const MediaRelay &) = delete;
    MediaRelay &operator=(const MediaRelay &) = delete;

    // The process's relay, made on first use.
    static MediaRelay &shared();

    // What the player should open for `url`: the proxy's address while the body comes through
    // this app, else `url` itself. Asking again for the same address reuses a relay that did not fail.
    QUrl playable(const QUrl &url);
    // The same, once the whole body is here (at most `limit`): the player then learns the length
    // and may seek anywhere, as with a file. A song is small; a long video should not wait.
    QCoro::Task<QUrl> playableWhole(QUrl url, std::chrono::milliseconds limit);

    // An https address whose server has a certificate kept by ServerTrust.
    static bool pinnedServer(const QUrl &url);

private:
    struct Relay;
    NeedsRelay _needsRelay;
    std::deque<std::unique_ptr<Relay>> _relays;  // oldest first
};

} // namespace qh::platform
