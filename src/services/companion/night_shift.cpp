/*
 * Carries out the night's research: fetches the material over HTTP, hands its two prompts to the
 * agent loop in work, and posts what came back. run() drives this and awaits doWork(), whose sink
 * folds the loop's events into a NightResult as they arrive. _running blocks a second run and
 * gates the live line, while the done date, held in preferences and in memory, is what due()
 * compares with today. run() does not ask due() itself, so a caller that wants the time window
 * kept has to check it first.
 */
#include "services/companion/night_shift.h"
#include "platform/json_in_text.h"

#include <QDebug>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/process_instance.h"
#include "platform/time/clock.h"
#include "services/companion/companion_log.h"
#include "services/device/channel/zq_device.h"

namespace qh {

namespace {
using std::chrono::milliseconds;
QDateTime localNow() { return platform::now().toDateTime().toLocalTime(); }
}

void NightResult::fold(const QString &type, std::optional<double> amount, const QString &tool) {
    // A NaN or infinite amount is skipped, because adding one would spoil the credits sum for the
    // rest of the run.
    if (type == QLatin1String("usage") && amount && std::isfinite(*amount)) credits += *amount;
    if (type == QLatin1String("tool_start")) {
        if (tool == QLatin1String("web_search")) ++searches;
        else if (tool == QLatin1String("fetch_page")) ++reads;
    }
}

void NightResult::collectSources(const QString &jsonText) {
    // The match stops at whitespace, quotes, closing brackets and backslashes, so an address
    // inside escaped JSON text ends before the escape that follows it.
    static const QRegularExpression address(QStringLiteral(R"(https?://[^\s"'<>)\]}\\]*)"));
    for (auto it = address.globalMatch(jsonText); it.hasNext();) {
        const QString found = it.next().captured(0);
        if (!sources.contains(found)) sources << found;
    }
}

NightShift &NightShift::instance() { return platform::processInstance<NightShift>(); }

NightShift::NightShift() = default;

QString NightShift::dateText(const QDate &date) {
    // Month 3 becomes 03. due() compares these texts for equality, so a stored date has to have
    // exactly this form to count.
    return QStringLiteral("%1-%2-%3").arg(date.year(), 4, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'));
}

void NightShift::log(const QString &text) {
    qDebug().noquote() << QStringLiteral("[night] ") + text;
    CompanionLog::instance().write(QStringLiteral("night: ") + text);
}

bool NightShift::due(const QDateTime &now) {
    if (_running) return false;
    const int hour = now.time().hour();
    if (hour < 4 || hour > 6) return false;
    // The preference is read each time (it is held in memory): signing out clears it, and the
    // next person's night is then due. The cache only covers a write that failed.
    const QString stored = platform::prefs::Prefs::instance().getString(QString::fromLatin1(LastDateKey), {});
    // When the store is empty, _lastDoneStored decides: after a successful write the cached date
    // is dropped, after a failed one it stays and still marks the night as done.
    if (!stored.isEmpty()) _lastDone = stored;
    else if (_lastDoneStored) _lastDone.reset();
    return _lastDone != dateText(now.date());
}

void NightShift::markDone(const QString &date) {
    // Memory is set first and the flag stays false until setString returns, so an exception leaves
    // the date known to this process but marked as unsaved.
    _lastDone = date;
    _lastDoneStored = false;
    try {
        platform::prefs::Prefs::instance().setString(QString::fromLatin1(LastDateKey), date);
        _lastDoneStored = true;
    } catch (...) {
    }
}

void NightShift::setLive(std::optional<QString> line) {
    // liveChanged also notifies for running, so run() changes _running before it calls this. An
    // equal line emits nothing.
    if (_live == line) return;
    _live = std::move(line);
    emit liveChanged();
}

std::optional<Json> NightShift::parseAnswer(const QString &reply) {
    const Json decoded = jsonObjectIn(reply);
    // An empty items list still counts as an answer; what matters is that the key is there.
    if (!decoded.is_object() || !decoded.contains("items")) return std::nullopt;
    return decoded;
}

QString NightShift::liveLineFor(const QString &tool, const Json &arguments) {
    if (tool == QLatin1String("web_search")) {
        const QString query = arguments.is_object() ? json::text(arguments, "query").trimmed() : QString();
        if (query.isEmpty()) return QStringLiteral("Searching the web");
        return QStringLiteral("Searching: ") + (query.size() > 80 ? query.left(80) + QStringLiteral("...") : query);
    }
    if (tool == QLatin1String("fetch_page")) {
        QString host = QUrl(arguments.is_object() ? json::text(arguments, "url").trimmed() : QString()).host();
        if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
        return host.isEmpty() ? QStringLiteral("Reading a page") : QStringLiteral("Reading: ") + host;
    }
    return QStringLiteral("Working");
}

QCoro::Task<NightResult> NightShift::doWork(QString system, QString user) {
    // Shared with the sink: a run given up on may still report events after this returns.
    struct Collected {
        NightResult result;
        QString reply;
    };
    auto collected = std::make_shared<Collected>();
    try {
        // An unset loop ends up as the result's error, like an exception thrown by the loop, so
        // run() still posts a record for the night.
        if (!work) throw std::runtime_error("no agent loop on this computer");
        EventSink sink = [this, collected](const QString &type, const QString &text, const QString &tool, const Json &data,
                                           std::optional<double> amount) {
            NightResult &result = collected->result;
            result.fold(type, amount, tool);
            if (type == QLatin1String("tool_start")) {
                // Once run() has cleared _running, a late event no longer brings the live line
                // back.
                if (_running) setLive(liveLineFor(tool, data));
                ++result.toolCalls;
            } else if (type == QLatin1String("text")) {
                collected->reply += text;
            } else if (type == QLatin1String("done")) {
                // The final text is a fallback for a loop that sent no text events; appending it
                // to text already collected could double the answer and break the parse.
                if (collected->reply.isEmpty()) collected->reply += text;
            } else if (type == QLatin1String("tool_result")) {
                ++result.rounds;
                if (!data.is_null()) result.collectSources(QString::fromUtf8(dumpJson(data)));
            } else if (type == QLatin1String("error") || type == QLatin1String("stopped")) {
                result.error = (type + u' ' + text).trimmed();
            }
        };
        QCoro::Task<> running = work(std::move(system), std::move(user), sink);
        co_await std::move(running);
    } catch (const std::exception &e) {
        collected->result.error = QString::fromUtf8(e.what());
    }
    // These are copies, because the sink may still write to collected while run() is using the
    // returned result.
    NightResult result = collected->result;
    const QString reply = collected->reply;
    result.answer = parseAnswer(reply);
    // An error the loop already reported is kept, since it says more than the failed parse that
    // follows from it.
    if (!result.answer && result.error.isEmpty())
        result.error = QStringLiteral("no usable answer: ") + (reply.size() > 200 ? reply.left(200) : reply);
    co_return result;
}

QCoro::Task<> NightShift::run(bool force) {
    // force changes the request path and nothing else: while a run is going, a forced call returns
    // here too.
    if (_running) co_return;
    _running = true;
    const platform::Timestamp started = platform::now();
    const QDateTime startLocal = localNow();
    setLive(QStringLiteral("Getting started"));
    try {
        const QString path = QStringLiteral("/api/agent/companion/night") + (force ? QStringLiteral("?force=true") : QString());
        QCoro::Task<ApiClient::Response> asking = ApiClient::get(path, {}, milliseconds(30'000));
        const ApiClient::Response material = co_await std::move(asking);
        if (material.status != 200) {
            // The date stays unmarked, so due() can be true again within the same window.
            log(QStringLiteral("material refused HTTP ") + QString::number(material.status));
        } else {
            const Json body = parseJson(material.body);
            if (!body.is_object()) throw std::runtime_error("the material is not an object");
            const Json *d = json::member(body, "date");
            // The server's date wins. The local fallback comes from the start time, so the wait
            // for the material cannot carry it past midnight.
            const QString date = d && !d->is_null() ? json::text(d) : dateText(startLocal.date());
            const QString system = json::text(body, "system");
            const QString user = json::text(body, "user");
            if (!json::isTrue(body, "run")) {
                log(QStringLiteral("nothing to run tonight: ") + json::text(body, "reason"));
                // A night with nothing to do counts as done; otherwise due() would stay true and
                // the same question would be asked again.
                markDone(date);
            } else if (system.isEmpty() || user.isEmpty()) {
                log(QStringLiteral("material carried no prompt"));
                markDone(date);
            } else {
                log(QStringLiteral("starting for ") + date);
                QCoro::Task<NightResult> working = doWork(system, user);
                const NightResult r = co_await std::move(working);
                Json sources = Json::array();
                for (const QString &s : r.sources) sources.push_back(toStd(s));
                // r.answer is empty after a failed run. The post still goes out then, with no
                // items and the error text.
                const Json *items = r.answer ? json::member(*r.answer, "items") : nullptr;
                const Json *skipped = r.answer ? json::member(*r.answer, "skipped") : nullptr;
                // Credits are rounded to four decimals, so 0.123456 is sent as 0.1235, and seconds
                // are cut to whole ones, so 95.7 becomes 95.
                const Json stored{{"date", toStd(date)},
                                  {"items", items ? *items : Json::array()},
                                  {"skipped", skipped ? *skipped : Json("")},
                                  {"sources", sources},
                                  {"host", kThisPlatform},
                                  {"rounds", r.rounds},
                                  {"tool_calls", r.toolCalls},
                                  {"credits", std::round(r.credits * 10000.0) / 10000.0},
                                  {"searches", r.searches},
                                  {"reads", r.reads},
                                  {"seconds", (platform::now().micros() - started.micros()) / 1'000'000},
                                  {"error", toStd(r.error)}};
                QCoro::Task<ApiClient::Response> storing = ApiClient::post(QStringLiteral("/api/agent/companion/night"), stored, {}, milliseconds(30'000));
                const ApiClient::Response answer = co_await std::move(storing);
                // The store's answer is the person's findings: only its size goes to the log.
                log(QStringLiteral("stored HTTP %1: %2 bytes (%3s, %4 tool calls)")
                        .arg(answer.status)
                        .arg(answer.body.size())
                        .arg((platform::now().micros() - started.micros()) / 1'000'000)
                        .arg(r.toolCalls));
                // Another status leaves the night unmarked and the revision as it was, so readers
                // are not told to reload a record that was not stored.
                if (answer.status == 200) {
                    markDone(date);
                    ++_revision;
                    emit revisionChanged();
                }
            }
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached after a caught failure as well. The flag goes first, so that whoever reacts to
    // liveChanged already reads running as false.
    _running = false;
    setLive(std::nullopt);
}

} // namespace qh
