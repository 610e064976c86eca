// The story turn: one streamed POST per beat, and the thread's settings.
#include "services/story/story_service.h"

#include <QDebug>
#include <QNetworkReply>
#include <QUrl>
#include "base/cloud/app_cloud.h"
#include "base/http/api_client.h"
#include "core/signed_in_user.h"
#include "platform/async/cancellation_token.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/json_fields.h"
#include "platform/net/cancellable_waits.h"
#include "platform/net/http.h"
#include "platform/net/line_stream.h"
#include "platform/net/signal_latch.h"

namespace qh {

namespace {

using platform::net::LineStream;
using platform::net::SignalLatch;
using platform::net::fireLater;
using platform::net::readBody;
using platform::net::waitUnlessCancelled;
using CancelRef = std::shared_ptr<platform::CancelSignal>;

// Keeps an id within one path segment: "a/b" becomes "a%2Fb" and cannot add a level to the
// address.
QString threadSegment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

} // namespace

// The message id and the chosen energy belong to a line, so they are dropped when there is no
// message, even if the request has them set.
Json StoryTurnRequest::body() const {
    Json b = Json::object();
    b["conversation_id"] = conversationId.toStdString();
    b["kind"] = storyKindText(kind).toStdString();
    b["entity_id"] = entityId.toStdString();
    b["avatar_id"] = avatarId.toStdString();
    if (message) {
        b["message"] = message->toStdString();
        if (messageId) b["message_id"] = messageId->toStdString();
        if (chosenEnergy) b["chosen_energy"] = chosenEnergy->toStdString();
    }
    if (settings) b["settings"] = settings->toMap();
    return b;
}

// Only a 403 shows the server's own text; other statuses get a fixed one. A 403 with
// {"detail":"Private"} gives "http_403" and "Private", while a 500 with the same body gives
// CouldNotContinue. A body without a usable "detail" counts as the text itself.
StoryTurnError StoryService::turnError(int status, const QByteArray &body) {
    QString text = QString::fromUtf8(body);
    const Json parsed = Json::parse(body.toStdString(), nullptr, false);
    if (parsed.is_object())
        if (const Json *d = json::member(parsed, "detail"); d && !d->is_null()) text = json::text(d);
    const QString code = QStringLiteral("http_") + QString::number(status);
    if (status == 403) return StoryTurnError(code, text.isEmpty() ? NotAvailable : text);
    if (status == 429 || status == 503) return StoryTurnError(code, Busy);
    return StoryTurnError(code, CouldNotContinue);
}

// Reads one line at a time, so an event must be a whole JSON object on a single "data: " line;
// blank lines, comments and other stream fields give null.
Json StoryService::turnEvent(const QString &line) {
    static const QString prefix = QStringLiteral("data: ");
    if (!line.startsWith(prefix)) return nullptr;
    const QString rest = line.mid(prefix.size()).trimmed();
    if (rest.isEmpty()) return nullptr;
    Json event = Json::parse(rest.toStdString(), nullptr, false);
    if (event.is_discarded() || !event.is_object()) return nullptr;
    return event;
}

QCoro::Task<> StoryService::turn(StoryTurnRequest request, std::function<void(const Json &)> onEvent, CancelRef cancel) {
    // Encoded once, so each retry sends the same bytes, the message id included.
    const QByteArray body = ApiClient::encodeBody(request.body());
    const QUrl url = ApiClient::address(QStringLiteral("/story/turn"));
    platform::net::StreamReply reply;
    for (int attempt = 1;; ++attempt) {
        // The headers are asked for again on each attempt, because the waits in between take time.
        auto heading = ApiClient::getAuthHeaders();
        ApiClient::Headers headers = co_await std::move(heading);
        // A cancel can fire during any await, so it is checked after each one, before the result
        // is used; returning here is what makes a cancelled turn end without an exception.
        if (platform::isCancelled(cancel)) co_return;
        ApiClient::mergeHeaders(headers, {{QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream")}});
        platform::net::Request send = platform::net::Request::of("POST", url, headers, body);
        send.timeout = TurnHeadTimeout;
        send.cancel = cancel;
        auto opening = platform::net::openStream(std::move(send));
        reply = co_await std::move(opening);
        if (platform::isCancelled(cancel)) co_return;
        // This covers requests that got no usable answer at all; refusals by the server arrive
        // with a status and are handled further down.
        if (!reply.head.ok()) {
            if (reply.head.error == platform::net::ErrorKind::Timeout) throw platform::TimeoutError();
            throw StoryStreamError(reply.head.errorString.toStdString());
        }
        if (reply.head.status != 409) break;
        auto draining = readBody(reply.reply.get(), cancel);
        if (!co_await std::move(draining)) co_return;
        reply = {};
        // Thrown before the wait, so the fourth 409 fails at once: four requests with three waits,
        // 4.5 s of waiting in all.
        if (attempt == TurnRequests) throw StoryTurnError(QStringLiteral("http_409"), StillWriting);
        auto waiting = waitUnlessCancelled(TurnBusyRetry, cancel);
        if (!co_await std::move(waiting)) co_return;
    }

    if (reply.head.status != 200) {
        auto collecting = readBody(reply.reply.get(), cancel);
        const std::optional<QByteArray> bytes = co_await std::move(collecting);
        if (!bytes) co_return;
        throw turnError(reply.head.status, *bytes);
    }

    // Either the end of the stream or a cancel releases the wait below. Both callbacks share
    // ownership of the latch, so it exists for as long as one of them may still fire it.
    auto latch = std::make_shared<SignalLatch>();
    LineStream lines;
    // The 75 s count anew from each line, so a long beat may take longer in total as long as lines
    // keep coming.
    lines.setIdleTimeout(TurnIdleTimeout, LineStream::IdleReset::OnLines);
    bool ended = false;
    // The captured references point into this coroutine's frame, which stays alive while it waits
    // on the latch.
    lines.setLineReader([&lines, &ended, &onEvent, cancel](const QString &line) {
        // Lines already received may still be handed over after the last event; they are ignored.
        if (ended) return;
        if (platform::isCancelled(cancel)) {
            lines.abort();
            return;
        }
        const Json event = turnEvent(line);
        if (event.is_null()) return;
        const QString type = json::string(event, "type");
        // The last event: nothing after it is read, whatever the listener does with it.
        if (type == QLatin1String("done") || type == QLatin1String("error")) ended = true;
        if (onEvent) onEvent(event);
        if (ended) lines.abort();
    });
    // Both ways of waking are set up before the stream is attached, so an end that comes at once
    // is not missed.
    QObject::connect(&lines, &LineStream::finished, &lines, [latch] { fireLater(latch); });
    const platform::Subscription stop = platform::onCancel(cancel, [latch] { fireLater(latch); });
    lines.attach(reply.reply.get());
    co_await SignalLatch::wait(latch);
    // A last event or a cancel outweighs how the connection closed: a transport error after "done"
    // is not reported.
    if (ended || platform::isCancelled(cancel)) co_return;
    switch (lines.end()) {
    case LineStream::End::Idle:
        throw platform::TimeoutError();
    case LineStream::End::InvalidUtf8:
    case LineStream::End::Transport:
        throw StoryStreamError(lines.errorString().toStdString());
    // A stream that closes in good order without "done" or "error" also ends here without an
    // exception, so only the events passed to onEvent tell whether a last one came.
    case LineStream::End::Running:
    case LineStream::End::Finished:
    case LineStream::End::Aborted:
        break;
    }
}

// The result is read from the server's answer, not copied from `settings`, so the caller sees what
// was really kept. A status other than 200 or an exception gives none.
QCoro::Task<std::optional<StorySettings>> StoryService::saveSettings(QString conversationId, StorySettings settings) {
    try {
        auto sending = ApiClient::put(QStringLiteral("/story/") + threadSegment(conversationId) + QStringLiteral("/settings"), settings.toMap());
        const ApiClient::Response response = co_await std::move(sending);
        if (response.status != 200) co_return std::nullopt;
        const Json parsed = Json::parse(response.body.toStdString(), nullptr, false);
        const Json *held = parsed.is_object() ? json::member(parsed, "settings") : nullptr;
        co_return StorySettings::fromMap(held ? *held : Json());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] saving the settings failed:" << e.what();
    }
    co_return std::nullopt;
}

// Reads users/{uid}/Conversations/{id}/story/state. The caller cannot tell defaults after a
// failure from settings that happen to equal them.
QCoro::Task<StorySettings> StoryService::loadSettings(QString conversationId) {
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return StorySettings();
    try {
        auto reading = db->collection(QStringLiteral("users")).doc(uid).collection(QStringLiteral("Conversations"))
                           .doc(conversationId).collection(QStringLiteral("story")).doc(QStringLiteral("state")).get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        if (!doc.exists()) co_return StorySettings();
        const Json data = platform::cloud::toJson(doc.data());
        const Json *held = json::member(data, "settings");
        // A null Json is not a map, so a document without "settings" gives the defaults as well.
        co_return StorySettings::fromMap(held ? *held : Json());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[story] reading the settings failed:" << e.what();
    }
    co_return StorySettings();
}

} // namespace qh
