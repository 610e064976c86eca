#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/time/timestamp.h"

namespace qh {

// Which conversation between avatars the person has open, published through the callbacks at
// most once every minInterval however often the chat ticks or the person acts. lastWriteAt is
// set before onWrite is awaited, so overlapping calls stay throttled.
class ActiveConversationPresence {
public:
    using OnWrite = std::function<QCoro::Task<>(QString conversationId)>;
    using OnClear = std::function<QCoro::Task<>()>;
    using ClockFn = std::function<platform::Timestamp()>;

    static constexpr std::chrono::seconds DefaultMinInterval{15};

    ActiveConversationPresence(OnWrite onWrite, OnClear onClear,
                               std::chrono::microseconds minInterval = DefaultMinInterval, ClockFn clock = {});

    QCoro::Task<> open(QString conversationId);
    QCoro::Task<> tick(QString conversationId, bool inForeground, bool routeIsCurrent);
    QCoro::Task<> activity(bool inForeground);
    QCoro::Task<> close(QString conversationId);

    const std::optional<QString> &activeConversationId() const { return _active; }
    const std::optional<platform::Timestamp> &lastWriteAt() const { return _lastWriteAt; }

private:
    bool due() const;
    QCoro::Task<> write(QString conversationId);

    OnWrite _onWrite;
    OnClear _onClear;
    std::chrono::microseconds _minInterval;
    ClockFn _clock;
    std::optional<QString> _active;
    std::optional<platform::Timestamp> _lastWriteAt;
};

} // namespace qh
