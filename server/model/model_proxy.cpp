#include "server/model/model_proxy.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <memory>
#include "platform/async/cancellation_token.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/net/let_end.h"
#include "platform/net/line_stream.h"
#include "platform/net/signal_latch.h"
#include "platform/time/clock.h"
#include "server/event_stream.h"
#include "server/agent/turn_registry.h"
#include "server/model/chat_request.h"
#include "server/model/chat_stream_mapper.h"
#include "server/model/model_settings.h"
#include "server/model/provider_failure.h"

namespace qh::server {

// The line per call stays out of a call's path unless asked for (QT_LOGGING_RULES=ModelProxy.debug=true);
// failures are still told.
Q_LOGGING_CATEGORY(lcModelProxy, "ModelProxy", QtInfoMsg)

namespace {

using platform::net::SignalLatch;
using CancelRef = std::shared_ptr<platform::CancelSignal>;

constexpr qint64 MaxErrorBodyBytes = 64 * 1024;
constexpr qint64 MaxWholeReplyBytes = 16 * 1024 * 1024;
// One call's reply, all told: far more than a model writes in one turn.
constexpr qint64 MaxStreamBytes = 32 * 1024 * 1024;
// One event line: as much as a tool call's arguments may hold, far more than any delta.
constexpr qsizetype MaxEventLineChars = 8 * 1024 * 1024;
constexpr int MaxListedModels = 500;
// After its last event an endpoint has only the end of its framing to send.
constexpr std::chrono::seconds EndOfFramingWait{2};
constexpr qint64 MaxFramingBytes = 64 * 1024;
// What the endpoint's reply may hold unread while the app reads slower than the model writes;
// past it the endpoint waits on its connection.
constexpr qint64 EndpointReadAhead = 1024 * 1024;

// Wakes a waiting coroutine from the event loop, never inside the emitter that decided it.
void wakeFromLoop(const std::shared_ptr<SignalLatch> &latch) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [latch] { latch->fire(); }, Qt::QueuedConnection);
}

// One inference call, shared by the route handler (which answers the head) and the relay
// (which outlives it and feeds the stream).
struct InferenceCall {
    ModelSettings settings;
    QString model;
    ModelProxy::Limits limits;
    std::shared_ptr<EventStream> stream = EventStream::create();
    // Fired once the handler can answer: a status of its own, or the stream.
    std::shared_ptr<SignalLatch> decided = std::make_shared<SignalLatch>();
    std::optional<Reply> early;
    // The handler has answered: from now on everything goes into the stream.
    bool committed = false;
    // Registered as its turn's call while it runs, so a stop of the turn ends it.
    TurnRegistry::Call turn;
    // The endpoint's head has come (or will not): the wait for it is over.
    bool headIn = false;
    // Keep-alive comments while the stream is open and the endpoint has not answered yet (a
    // local model reads the whole prompt first), so the app's 60-second watchdog waits too.
    platform::TimerHandle waitingKeepAlive;
};

void endWithError(InferenceCall &call, const ProviderFailure &failure) {
    qCInfo(lcModelProxy).noquote() << "[model-proxy] call failed:" << failure.code;
    call.stream->writeEvent(failure.event());
    call.stream->close();
    call.decided->fire();
}

// Up to `max` bytes of a reply's body, waiting at most `limit`; the start of what came when the
// time runs out or the call is dropped.
QCoro::Task<QByteArray> readBounded(QNetworkReply *reply, CancelRef cancel, qint64 max, std::chrono::microseconds limit) {
    if (!reply->isFinished()) {
        auto latch = std::make_shared<SignalLatch>();
        QObject::connect(reply, &QNetworkReply::finished, reply, [latch] { wakeFromLoop(latch); });
        QObject::connect(reply, &QIODevice::readyRead, reply, [latch, reply, max] {
            if (reply->bytesAvailable() >= max) wakeFromLoop(latch);
        });
        platform::TimerHandle timer = platform::Clock::current().singleShot(limit, [latch] { latch->fire(); });
        const platform::Subscription stop = platform::onCancel(cancel, [latch] { wakeFromLoop(latch); });
        co_await SignalLatch::wait(latch);
        timer.cancel();
    }
    co_return reply->read(max);
}

void writeAll(EventStream &out, const std::vector<Json> &events) {
    for (const Json &event : events) out.writeEvent(event);
}

// A 200 head is in: the endpoint's chunks become the proxy's events until the endpoint ends,
// fails, goes silent, or the app hangs up.
QCoro::Task<> relayStream(std::shared_ptr<InferenceCall> call, platform::net::StreamReply reply) {
    using platform::net::LineStream;
    EventStream &out = *call->stream;
    const CancelRef cancel = call->stream->cancelled();
    ChatStreamMapper mapper;

    const QByteArray type = reply.head.header("content-type").toLower();
    if (!type.contains("event-stream") && type.contains("json")) {
        // An endpoint that ignored "stream" answers one whole completion.
        auto reading = readBounded(reply.reply.get(), cancel, MaxWholeReplyBytes, call->limits.idle);
        const QByteArray whole = co_await std::move(reading);
        if (cancel->isCancelled()) co_return;
        const Json parsed = parseJson(whole);
        if (!parsed.is_object()) {
            out.writeEvent(ProviderFailure::broken(QStringLiteral("the reply was cut off or is not JSON"), call->settings).event());
            out.close();
            co_return;
        }
        std::vector<Json> events = mapper.line(QStringLiteral("data: ") + QString::fromUtf8(dumpJson(parsed)));
        if (mapper.error()) out.writeEvent(ProviderFailure::ofStreamError(*mapper.error(), call->settings, call->model).event());
        else if (!mapper.complete())
            out.writeEvent(ProviderFailure::broken(QStringLiteral("the reply has no finish reason"), call->settings).event());
        else {
            writeAll(out, events);
            writeAll(out, mapper.finish());
        }
        out.close();
        co_return;
    }

    auto latch = std::make_shared<SignalLatch>();
    bool oversize = false;
    bool overlong = false;
    bool overTime = false;
    // The app took nothing for as long as an endpoint may be silent.
    bool readerStalled = false;
    platform::TimerHandle stallWatch;
    // The endpoint said its reply is over; what may follow is the close of its framing.
    bool over = false;
    LineStream lines;
    // Only chunks count as life: an endpoint that sends nothing but comments has stalled.
    lines.setIdleTimeout(call->limits.idle, LineStream::IdleReset::OnMark);
    lines.setLineReader([&](const QString &line) {
        if (over) return;
        if (cancel->isCancelled()) return lines.abort();
        if (line.size() > MaxEventLineChars) {
            overlong = true;
            lines.abort();
            wakeFromLoop(latch);
            return;
        }
        const qint64 chunksBefore = mapper.chunks();
        writeAll(out, mapper.line(line));
        if (mapper.chunks() != chunksBefore) lines.markLive();
        if (mapper.ended() || mapper.sawDoneMarker()) {
            over = true;
            wakeFromLoop(latch);
            return;
        }
        // The app reads slower than the model writes: the endpoint waits until it catches up,
        // rather than the reply piling up here or being cut.
        if (!out.hasRoom() && !lines.isPaused()) {
            lines.pause();
            stallWatch = platform::Clock::current().singleShot(call->limits.idle, [&] {
                readerStalled = true;
                lines.abort();
                wakeFromLoop(latch);
            });
        }
    });
    out.setRoomWatcher([&] {
        stallWatch.cancel();
        lines.resume();
    });
    // Let go before this frame ends, whichever way it ends: a later take finds no watcher.
    struct RoomWatch {
        EventStream &stream;
        ~RoomWatch() { stream.setRoomWatcher({}); }
    };
    const RoomWatch roomWatch{out};
    reply.reply->setReadBufferSize(EndpointReadAhead);
    platform::TimerHandle deadline = platform::Clock::current().singleShot(call->limits.total, [&] {
        overTime = true;
        lines.abort();
    });
    QObject::connect(&lines, &LineStream::finished, &lines, [latch] { wakeFromLoop(latch); });
    QObject::connect(reply.reply.get(), &QNetworkReply::downloadProgress, &lines, [&](qint64 received, qint64) {
        if (received <= MaxStreamBytes || oversize) return;
        oversize = true;
        lines.abort();
    });
    platform::TimerHandle keepAlive = platform::Clock::current().periodic(
        call->limits.keepAlive, [stream = call->stream] { stream->write(QByteArrayLiteral(": keep-alive\n\n")); });
    // The app hung up (or the server stops): the endpoint's request ends now, not at the next chunk.
    platform::Subscription stop = platform::onCancel(cancel, [&lines, latch] {
        lines.abort();
        wakeFromLoop(latch);
    });
    lines.attach(reply.reply.get());
    co_await SignalLatch::wait(latch);
    stop.cancel();
    keepAlive.cancel();
    deadline.cancel();
    stallWatch.cancel();

    if (cancel->isCancelled()) {
        lines.abort();
        qCInfo(lcModelProxy).noquote() << "[model-proxy] the app hung up; the endpoint's request was ended";
        co_return;
    }
    if (mapper.error()) {
        out.writeEvent(ProviderFailure::ofStreamError(*mapper.error(), call->settings, call->model).event());
    } else if (overlong) {
        out.writeEvent(ProviderFailure::broken(QStringLiteral("one event line grew past 8 MiB"), call->settings).event());
    } else if (oversize) {
        out.writeEvent(ProviderFailure::broken(QStringLiteral("the reply grew past 32 MiB"), call->settings).event());
    } else if (overTime) {
        out.writeEvent(ProviderFailure::overTime(call->limits.total.count(), call->settings).event());
    } else if (readerStalled) {
        out.writeEvent(ProviderFailure::broken(QStringLiteral("the app read nothing of the reply for %1 s").arg(call->limits.idle.count()),
                                               call->settings)
                           .event());
    } else if (mapper.sawDoneMarker()) {
        writeAll(out, mapper.finish());
    } else {
        switch (lines.end()) {
        case LineStream::End::Idle:
            out.writeEvent(ProviderFailure::stalled(call->limits.idle.count(), call->settings).event());
            break;
        case LineStream::End::InvalidUtf8:
        case LineStream::End::Transport:
            out.writeEvent(ProviderFailure::broken(lines.errorString(), call->settings).event());
            break;
        case LineStream::End::Running:
        case LineStream::End::Aborted:
        case LineStream::End::Finished:
            // A reply that just stops, without [DONE] or a finish reason, was cut off: its last
            // tool call may be half written, so none of it is handed on as a finished reply.
            if (mapper.complete()) writeAll(out, mapper.finish());
            else out.writeEvent(ProviderFailure::broken(QStringLiteral("the reply ended before it was complete"), call->settings).event());
            break;
        }
    }
    out.close();
    // Left to end on its own, the endpoint's connection is kept for the next call.
    if (over && lines.isRunning()) platform::net::letEnd(std::move(reply.reply), EndOfFramingWait, MaxFramingBytes);
}

QCoro::Task<> runCall(std::shared_ptr<InferenceCall> call, QByteArray body) {
    const CancelRef cancel = call->stream->cancelled();
    platform::net::Headers headers{{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    if (!call->settings.apiKey.isEmpty()) headers.append({"Authorization", "Bearer " + call->settings.apiKey.toUtf8()});
    platform::net::Request send =
        platform::net::Request::of("POST", call->settings.endpoint(QStringLiteral("/chat/completions")), headers, std::move(body));
    send.timeout = call->limits.headWait;
    send.cancel = cancel;
    // A model served on this computer: the first event should cost what the endpoint does.
    send.loopbackSocket = true;
    auto opening = platform::net::openStream(std::move(send));
    platform::net::StreamReply reply = co_await std::move(opening);
    call->headIn = true;
    call->waitingKeepAlive.cancel();
    if (cancel->isCancelled()) {
        call->stream->close();
        co_return;
    }
    if (!reply.head.ok()) {
        endWithError(*call, reply.head.error == platform::net::ErrorKind::Timeout
                                ? ProviderFailure::noHead(call->limits.headWait.count(), call->settings)
                                : ProviderFailure::unreachable(call->settings.scrub(reply.head.errorString), call->settings));
        co_return;
    }
    const int status = reply.head.status;
    if (status == 401) ModelSettings::forgetKey();
    if (status != 200) {
        auto reading = readBounded(reply.reply.get(), cancel, MaxErrorBodyBytes, std::chrono::seconds(15));
        const QByteArray text = co_await std::move(reading);
        ProviderFailure failure = ProviderFailure::ofStatus(status, text, reply.head.header("retry-after"), call->settings, call->model);
        if (failure.proxyStatus && !call->committed) {
            qCInfo(lcModelProxy).noquote() << "[model-proxy] the endpoint answered" << status << "; the app retries";
            call->early = failure.reply();
            call->decided->fire();
            co_return;
        }
        endWithError(*call, failure);
        co_return;
    }
    call->decided->fire();
    auto relaying = relayStream(call, std::move(reply));
    co_await std::move(relaying);
}

QCoro::Task<Reply> answerInference(QString dataDirectory, ModelProxy::Limits limits, std::shared_ptr<TurnRegistry> turns,
                                   Request request) {
    std::optional<Json> callBody = request.jsonObject();
    if (!callBody || !ChatRequest::isValidCall(*callBody))
        co_return Reply::detail(400, QStringLiteral("The call needs a JSON object with a list of messages."));
    auto loading = ModelSettings::load(std::move(dataDirectory));
    auto call = std::make_shared<InferenceCall>();
    call->settings = co_await std::move(loading);
    call->limits = limits;

    if (!call->settings.usable()) {
        endWithError(*call, ProviderFailure::notConfigured(call->settings.problem));
        co_return Reply::streamed(call->stream);
    }
    call->model = ChatRequest::modelFor(*callBody, call->settings.model);
    if (call->model.isEmpty()) {
        endWithError(*call, ProviderFailure::notConfigured(
                                QStringLiteral("No model is named for the endpoint at %1. Set %2 (or \"model\" in the server's %3) "
                                               "to one of the models it serves, then try again.")
                                    .arg(call->settings.providerName(), QString::fromLatin1(ModelSettings::ModelVariable),
                                         QString::fromLatin1(ModelSettings::FileName))));
        co_return Reply::streamed(call->stream);
    }
    qCDebug(lcModelProxy).noquote() << "[model-proxy] call of" << request.uid << "to" << call->settings.providerName() << "model" << call->model;

    // A turn stopped between two of its model calls starts no other; a stop while this one
    // runs ends it like a hang-up.
    const QString turnRun = json::string(*callBody, "turn_run");
    if (!turnRun.isEmpty() && turns->isStopped(request.uid, turnRun))
        co_return Reply::detail(409, QStringLiteral("This turn was stopped."));
    call->turn = turns->begin(request.uid, turnRun, json::string(*callBody, "activity_id"),
                              [stream = call->stream] { stream->abandon(); });
    // A client that hangs up before the head is decided ends the endpoint's request too.
    const platform::Subscription hangUp = platform::onCancel(request.hungUp, [stream = call->stream] { stream->abandon(); });
    platform::fireAndForget(runCall(call, dumpJson(ChatRequest::body(std::move(*callBody), call->model))), QStringLiteral("[model-proxy]"));
    if (!call->decided->fired()) {
        const std::shared_ptr<SignalLatch> decided = call->decided;
        platform::TimerHandle grace = platform::Clock::current().singleShot(limits.headGrace, [decided] { decided->fire(); });
        co_await SignalLatch::wait(decided);
        grace.cancel();
    }
    call->committed = true;
    if (call->early) co_return std::move(*call->early);
    if (!call->headIn)
        call->waitingKeepAlive = platform::Clock::current().periodic(
            limits.keepAlive, [stream = call->stream] { stream->write(QByteArrayLiteral(": keep-alive\n\n")); });
    co_return Reply::streamed(call->stream);
}

// One entry of the catalogue the app's model picker reads.
Json catalogueEntry(const QString &id, const Json &listed, const ModelSettings &settings) {
    Json entry{{"id", toStd(id)},
               {"label", toStd(id)},
               {"category", "agent"},
               {"description", toStd(QStringLiteral("Served by ") + settings.providerName())},
               {"priceLabel", "no credits"}};
    if (const auto length = json::optInt(json::firstPresent(listed, {"context_length", "context_window", "max_context_length"}));
        length && *length > 0)
        entry["context_length"] = *length;
    return entry;
}

QCoro::Task<Reply> answerModels(QString dataDirectory, ModelProxy::Limits limits) {
    auto loading = ModelSettings::load(std::move(dataDirectory));
    const ModelSettings settings = co_await std::move(loading);
    Json models = Json::array();
    if (!settings.usable())
        co_return Reply::json(Json{{"models", models}, {"default", ""}, {"defaults", Json::object()}});

    platform::net::Headers headers{{"Accept", "application/json"}};
    if (!settings.apiKey.isEmpty()) headers.append({"Authorization", "Bearer " + settings.apiKey.toUtf8()});
    auto fetching = platform::net::request("GET", settings.endpoint(QStringLiteral("/models")), headers, {}, limits.modelsWait);
    const platform::net::Response response = co_await std::move(fetching);
    if (response.status == 401) ModelSettings::forgetKey();
    QStringList ids;
    if (response.isSuccess()) {
        const Json body = parseJson(response.body);
        // OpenAI-style servers list under "data"; some local servers under "models".
        const Json *list = json::array(json::firstPresent(body, {"data", "models"}));
        if (list) {
            for (const Json &item : *list) {
                const QString id = item.is_object() ? json::scalarText(json::firstPresent(item, {"id", "model", "name"})).trimmed() : QString();
                if (id.isEmpty() || ids.contains(id) || ids.size() >= MaxListedModels) continue;
                ids << id;
                models.push_back(catalogueEntry(id, item, settings));
            }
        }
    } else {
        qCInfo(lcModelProxy).noquote() << "[model-proxy] the endpoint's model list is unavailable:" << response.status << response.error;
    }
    if (!settings.model.isEmpty() && !ids.contains(settings.model))
        models.insert(models.begin(), catalogueEntry(settings.model, Json::object(), settings));
    const QString fallback = settings.model.isEmpty() && !models.empty() ? json::string(models.front(), "id") : settings.model;
    co_return Reply::json(Json{{"models", std::move(models)}, {"default", toStd(fallback)}, {"defaults", Json{{"agent", toStd(fallback)}}}});
}

} // namespace

ModelProxy::ModelProxy(ServerContext &context, QObject *parent) : QObject(parent), _context(context) {}
ModelProxy::~ModelProxy() = default;

void ModelProxy::addRoutes(RouteTable &routes) {
    // Each handler copies what it needs before its first wait: the proxy may be gone after it.
    routes.add("POST", QString::fromLatin1(InferencePath), Access::Person,
               [this](Request request) {
                   return answerInference(_context.dataDirectory, _limits, TurnRegistry::of(_context), std::move(request));
               });
    routes.add("GET", QString::fromLatin1(ModelsPath), Access::Person,
               [this](Request) { return answerModels(_context.dataDirectory, _limits); });
    routes.add("GET", QString::fromLatin1(StudioModelsPath), Access::Person,
               [this](Request) { return answerModels(_context.dataDirectory, _limits); });
}

} // namespace qh::server
