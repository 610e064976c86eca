#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/async/subscription.h"
#include "base/streams/stream_sink.h"
#include "platform/json.h"

namespace qh {

// Holds an agent step that raised an ads card until the person answers it (or writes
// instead, or the time runs out), so that the model learns what happened rather than just
// that a card is waiting. Static only; UI thread.
class AdsCardWait {
public:
    AdsCardWait() = delete;

    // The card's document as it changes: its data, or none while it does not exist.
    using Events = std::function<platform::Subscription(const QString &cardId, StreamSink<std::optional<Json>> sink)>;

    // The longest wait for a card nobody answered.
    static constexpr std::chrono::seconds holdFor{540};
    // The longest wait once the card was approved and its work runs.
    static constexpr std::chrono::seconds finishFor{180};
    static constexpr std::chrono::seconds tick{1};

    // The result for the model in place of `result`; `result` itself at once when it names no
    // ads card. personHasSpoken is asked every tick until the wait ends, which may be after the
    // caller stopped waiting, so it must own whatever it reads.
    static QCoro::Task<Json> outcome(Json result, std::function<bool()> personHasSpoken);

    // The card's document stream, as currently set.
    static platform::Subscription events(const QString &cardId, StreamSink<std::optional<Json>> sink);
    // nullptr puts back the default: the signed-in person's event document, or a stream that
    // delivers nothing when nobody is signed in.
    static void setEvents(Events events);
};

} // namespace qh
