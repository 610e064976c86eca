#pragma once
#include <QDebug>
#include <QString>
#include <functional>
#include <vector>
#include <qcorotask.h>

namespace qh {

// The reels repository: the feed's video players. Registered permanently by the bindings;
// the root view disposes its players under memory pressure.
// Still to come: feed state, loading, paging, the player pool and pausing every player.
class ReelsRepository {
public:
    ReelsRepository() = default;

    // A player's dispose hook; a failure of one is ignored.
    void addController(std::function<void()> dispose) { _controllers.push_back(std::move(dispose)); }
    int controllerCount() const { return static_cast<int>(_controllers.size()); }

    // Warms the first videos of the feed; nothing to warm until the feed loads its own.
    QCoro::Task<> prefetchVideos() { co_return; }

    void disposeAllControllers() {
        qDebug().noquote() << QStringLiteral("🧹 [ReelsRepository] Disposing all %1 controllers").arg(_controllers.size());
        for (auto &dispose : _controllers) {
            try {
                if (dispose) dispose();
            } catch (...) {
            }
        }
        _controllers.clear();
    }

private:
    std::vector<std::function<void()>> _controllers;
};

} // namespace qh
