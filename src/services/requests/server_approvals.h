#pragma once
#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "base/streams/stream_sink.h"
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "services/ai/events/answer_engine_event.h"

namespace qh {

// Every sign of an approval held by the server, turned into one shape: a gate event (the
// stored gate map), kept up to date from its record in users/{uid}/agent_approvals.
class ServerApprovals {
public:
    ServerApprovals() = delete;

    static Json fromToolResult(const Json &result, const QDateTime &now);
    static std::optional<Json> fromJobQuestion(const Json &value, const QDateTime &now);
    static std::optional<Json> fromCard(const Json *card, const QDateTime &now);
    // The gate brought up to date with its record; unchanged without one.
    static Json merge(const Json &gate, const std::optional<Json> &record, const QDateTime &now);
    static Json fromRecord(const Json &record, const QDateTime &now);

    // The gate of the approval card a thinking step, tool call or full response carries.
    static std::optional<Json> fromStreamEvent(const AnswerEngineEvent &event, const QDateTime &now);
    // Appends the event, then the gate of its approval card; one gate per approval id.
    static void addTo(QList<AnswerEngineEventPtr> &events, AnswerEngineEventPtr event, const QDateTime &now);
    // The approval ids already drawn as gates in the turn under way and in the thread's stored
    // stream events, so the thread's server cards do not draw them twice.
    static QSet<QString> drawnIn(const QList<AnswerEngineEventPtr> &live, const QList<Json> &stored);

    // The live record of one approval (none while it does not exist). Standing-permission and
    // ads cards are followed in their action-required events. Without a signed-in person or
    // with a blank id: one none, then the end. Database errors are dropped.
    static platform::Subscription watch(const QString &approvalId, StreamSink<std::optional<Json>> sink);
    // The thread's approval records, each {"id", fields...}, shared per person and thread and
    // kept 30 s after its last listener. Without a person or a thread: one empty list, the end.
    static platform::Subscription ofThread(const QString &threadId, StreamSink<QList<Json>> sink);

    // Follows one document and delivers `toRecord` of its data (none while it is missing);
    // errors are dropped, the last record stays in force. For the watches of every card kind.
    using RecordOf = std::function<std::optional<Json>(const std::optional<Json> &data)>;
    static platform::Subscription followDocument(const QString &path, RecordOf toRecord, StreamSink<std::optional<Json>> sink);
    // Delivers one value from the event loop, then the end.
    template <typename T>
    static platform::Subscription once(T value, StreamSink<T> sink);
    static std::optional<QString> signedInUid();

    // A server-approval gate with these values.
    static Json gate(const QString &approvalId, const QString &question, const QString &brief,
                     const std::optional<QString> &eventId, const QStringList &options, const std::optional<QDateTime> &askedAt,
                     const std::optional<QDateTime> &expiresAt, const std::optional<Json> &preview);
};

template <typename T>
platform::Subscription ServerApprovals::once(T value, StreamSink<T> sink) {
    auto live = std::make_shared<bool>(true);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [live, value = std::move(value), sink = std::move(sink)] {
            if (!*live) return;
            if (sink.data) sink.data(value);
            if (*live && sink.done) sink.done();
        },
        Qt::QueuedConnection);
    return platform::Subscription([live] { *live = false; });
}

} // namespace qh
