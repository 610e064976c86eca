#pragma once
#include <QDateTime>
#include <QString>
#include <optional>
#include "platform/async/subscription.h"
#include "base/streams/stream_sink.h"
#include "platform/json.h"

namespace qh {

// Ads cards: the action-required events ("ads_…") in which the person approves a change to
// their advertising. While one waits the agent's step waits; the server then carries out the
// change and writes the outcome into the same document. Static only; UI thread.
class AdsCards {
public:
    AdsCards() = delete;

    // "ads_" followed by 8 to 40 lower-case hexadecimal digits, after trimming.
    static bool isCardId(const QString &text);
    // The same for any value in its text form (a missing or null value is the empty text).
    static bool isCardId(const Json &value);

    // Whether a tool result says that the step waits for an ads card.
    static bool waits(const Json &result);
    // The word of the card's approving button; "Create" when the result names none.
    static QString yesOf(const Json &result);
    // The gate a waiting ads card shows in the turn, or none when the result does not wait.
    static std::optional<Json> fromToolResult(const Json *result, const QDateTime &now);

    // "waiting", "running", "done", "failed", "declined" or "lapsed".
    static QString stateOf(const std::optional<Json> &document);

    // The tool result the model reads once the wait for the card ended. reason: "message" when
    // the person wrote instead of tapping, "timeout" when the wait ran out, empty when the
    // card settled.
    static Json outcome(const Json &result, const std::optional<Json> &document, const QString &reason);

    // Live snapshots of users/{uid}/action_required_events/{cardId}: the document's data, or
    // none while it does not exist. Database errors go to the sink's error handler. A blank uid,
    // an id that is not an ads card id or a closed database gives a stream that delivers nothing.
    static platform::Subscription event(const QString &uid, const QString &cardId, StreamSink<std::optional<Json>> sink);

    // The card's approval record as its event changes, read like a standing-permission card's.
    // Without a signed-in person or with an id of another kind: one none, then the end.
    static platform::Subscription watch(const QString &cardId, StreamSink<std::optional<Json>> sink);

    // The text form of a value: text as it is, null or absent empty, anything else as JSON.
    static QString _text(const Json *value);
};

} // namespace qh
