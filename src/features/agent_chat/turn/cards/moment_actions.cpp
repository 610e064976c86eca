/*
 * Turns a message's metadata into at most three tappable actions, and carries out a tap either by
 * opening an https link or by posting to the day-act path. The flow runs from setMetadata and
 * setMessageId through buttons to tap or notUseful, which both end in post. A successful post
 * stores its answer text in the snap cache under the message id, and setMessageId reads it back
 * when that message is shown again. Network, browser and toast access go through hooks that can be
 * replaced.
 */
#include "features/agent_chat/turn/cards/moment_actions.h"

#include <QDesktopServices>
#include <QStringDecoder>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/cache/snap_cache.h"
#include "platform/registry/snack.h"

namespace qh {

namespace {

constexpr std::chrono::seconds PostTimeout{20};
const QString Failed = QStringLiteral("That did not go through. Try again.");

QString textAt(const Json &map, std::string_view key) { return json::text(map, key); }

// The link an action opens: an encrypted web address with a host, nothing else.
std::optional<QString> linkOf(const Json &action) {
    // Plain http, a relative address or a missing host all yield nullopt, and callers then try the
    // action's submit_endpoint instead.
    const QString text = json::string(action, "url").trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

// Installing empty hooks fills in the defaults, so post and openUrl are callable from the start.
MomentActions::MomentActions(QObject *parent) : QObject(parent) { setHooks({}); }

// Replaces the whole set: a post or openUrl left empty gets its default back rather than keeping
// the earlier hook. An empty toast stays empty, and post() then falls back to showSnack.
void MomentActions::setHooks(Hooks hooks) {
    _hooks = std::move(hooks);
    if (!_hooks.post)
        _hooks.post = [](QString path, Json body) -> QCoro::Task<std::pair<int, QByteArray>> {
            const ApiClient::Timeout timeout = std::chrono::milliseconds(PostTimeout);
            auto sending = ApiClient::post(std::move(path), std::move(body), {}, timeout);
            const auto response = co_await std::move(sending);
            co_return std::pair<int, QByteArray>(response.status, response.body);
        };
    if (!_hooks.openUrl) _hooks.openUrl = [](QString url) { return QDesktopServices::openUrl(QUrl(url)); };
}

void MomentActions::setMetadata(Json metadata) {
    // Anything but an object becomes an empty object, so later lookups need no type check of their
    // own.
    _metadata = metadata.is_object() ? std::move(metadata) : Json::object();
    emit changed();
}

void MomentActions::setMetadataText(const QString &text) {
    // With exceptions turned off, malformed text parses to a discarded value, which setMetadata
    // turns into an empty object.
    setMetadata(Json::parse(text.toStdString(), nullptr, false));
}

void MomentActions::setMessageId(const QString &id) {
    if (_messageId == id) return;
    _messageId = id;
    // Replaces the previous message's answer, also with nothing when the new id has no stored one.
    _answer = remembered(id);
    emit changed();
}

// The index given out is the position in actionsOf, not in the returned list, because tap() looks
// it up there. If action 0 has neither a valid link nor a valid endpoint, the first button carries
// index 1.
QVariantList MomentActions::buttons() const {
    QVariantList out;
    const QList<Json> actions = actionsOf(_metadata);
    for (int i = 0; i < actions.size(); ++i)
        if (linkOf(actions[i]) || dayActPath(textAt(actions[i], "submit_endpoint")))
            out << QVariantMap{{QStringLiteral("index"), i}, {QStringLiteral("label"), textAt(actions[i], "label")}};
    return out;
}

// ---- rules

bool MomentActions::applies(const Json &metadata, platform::Timestamp sentAt, platform::Timestamp now) {
    if (!metadata.is_object()) return false;
    // An age of exactly DayMillis still applies, and so does a sentAt later than now, since the
    // difference is negative.
    if (now.millis() - sentAt.millis() > DayMillis) return false;
    const QString moment = textAt(metadata, "moment");
    return !moment.isEmpty() && !textAt(metadata, "ref").isEmpty() && !moment.startsWith(QLatin1String("mirror:"));
}

QList<Json> MomentActions::actionsOf(const Json &metadata) {
    QList<Json> out;
    const Json *list = json::array(json::member(metadata, "actions"));
    if (!list) return out;
    for (const Json &a : *list) {
        // Skipped entries don't count towards the limit of three: an input followed by four
        // buttons yields the first three buttons. An action without a usable target does take a
        // place, and buttons() leaves it out later.
        if (!a.is_object() || textAt(a, "type") == QLatin1String("input")) continue;
        out << a;
        if (out.size() == 3) break;
    }
    return out;
}

// Accepts only a relative address whose decoded path equals DayActPath, and returns a newly built
// one. Only the path and query items are carried over, so a fragment is dropped.
std::optional<QString> MomentActions::dayActPath(const QString &endpoint) {
    if (!endpoint.startsWith(DayActPath)) return std::nullopt;
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || !url.scheme().isEmpty() || !url.host().isEmpty()) return std::nullopt;
    // Exactly the day-act path once decoded: "%2e%2e", "/../" and a longer path all fail.
    if (url.path(QUrl::FullyDecoded) != DayActPath) return std::nullopt;
    QUrlQuery rebuilt;
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) rebuilt.addQueryItem(key, value);
    QUrl out;
    out.setPath(DayActPath);
    if (!rebuilt.isEmpty()) out.setQuery(rebuilt);
    return out.toString(QUrl::FullyEncoded);
}

// Builds the same kind of path as an action's endpoint, so post() and answerFor() handle it alike;
// its "a" value leads to "Thanks, noted."
QString MomentActions::notUsefulPath(const QString &moment, const QString &ref) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("m"), moment);
    query.addQueryItem(QStringLiteral("ref"), ref);
    query.addQueryItem(QStringLiteral("a"), QStringLiteral("not_useful"));
    QUrl out;
    out.setPath(DayActPath);
    out.setQuery(query);
    // "&" and "=" inside a value stay encoded: one query component each.
    QString text = out.toString(QUrl::FullyEncoded);
    return text;
}

// The confirmation comes from the request's own "a" parameter, not from the server's reply:
// "a=tomorrow" gives "Moved to tomorrow.", while a missing or unknown value gives "Done."
QString MomentActions::answerFor(const QString &path) {
    const QString a = QUrlQuery(QUrl(path)).queryItemValue(QStringLiteral("a"), QUrl::FullyDecoded);
    static const QHash<QString, QString> answers{{"done", "Marked done."},      {"tomorrow", "Moved to tomorrow."},
                                                 {"drop", "Dropped."},          {"later", "Okay, later."},
                                                 {"snooze", "Okay, in 1 hour."}, {"ok", "Good."},
                                                 {"nothing", "Okay."},          {"do", "On it."},
                                                 {"less", "Okay, less of this."}, {"not_useful", "Thanks, noted."},
                                                 {"fold_yes", "Okay."},         {"fold_no", "Okay."}};
    return answers.value(a, QStringLiteral("Done."));
}

// Yields the reply's "detail" only when it is a non-blank string in an object. Invalid UTF-8,
// malformed JSON or a structured detail gives nullopt, so post() shows its general failure text.
std::optional<QString> MomentActions::detailOf(const QByteArray &body) {
    QString decoded;
    {
        auto toUtf16 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        decoded = toUtf16(body);
        if (toUtf16.hasError()) return std::nullopt;
    }
    const Json parsed = Json::parse(decoded.toStdString(), nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    const Json *detail = json::member(parsed, "detail");
    if (!detail || !detail->is_string()) return std::nullopt;
    const QString text = fromStd(detail->get<std::string>()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Age isn't checked on reading; old entries go when remember() next writes.
std::optional<QString> MomentActions::remembered(const QString &messageId) {
    if (messageId.isEmpty()) return std::nullopt;
    const std::optional<Json> stored = SnapCache::read(CacheKey);
    if (!stored) return std::nullopt;
    const Json *entry = json::object(json::member(*stored, toStd(messageId)));
    if (!entry || !json::present(*entry, "said")) return std::nullopt;
    return json::text(*entry, "said");
}

void MomentActions::remember(const QString &messageId, const QString &answer, std::int64_t nowMillis) {
    if (messageId.isEmpty()) return;
    Json kept = Json::object();
    if (const std::optional<Json> stored = SnapCache::read(CacheKey); stored && stored->is_object()) {
        for (const auto &[id, entry] : stored->items()) {
            if (!entry.is_object()) continue;
            const Json *at = json::member(entry, "at");
            // An entry without a numeric time counts as written at 0, so with a current clock it
            // is dropped as too old.
            const std::int64_t when = at && at->is_number() ? at->get<std::int64_t>() : 0;
            if (nowMillis - when < DayMillis) kept[id] = entry;
        }
    }
    // Set after the pruning loop, so a new answer replaces an older one for the same message.
    kept[toStd(messageId)] = Json{{"said", toStd(answer)}, {"at", nowMillis}};
    SnapCache::write(CacheKey, kept);
}

// ---- actions

void MomentActions::tap(int index) {
    // The list is rebuilt from the current metadata, so the index is checked again. A valid link
    // wins over an endpoint, and opening one sends no post and records no answer.
    const QList<Json> actions = actionsOf(_metadata);
    if (index < 0 || index >= actions.size()) return;
    if (const std::optional<QString> link = linkOf(actions[index])) {
        _hooks.openUrl(*link);
        return;
    }
    if (const std::optional<QString> path = dayActPath(textAt(actions[index], "submit_endpoint")))
        platform::fireAndForget(post(*path), QStringLiteral("[moment] act"));
}

void MomentActions::notUseful() {
    platform::fireAndForget(post(notUsefulPath(textAt(_metadata, "moment"), textAt(_metadata, "ref"))), QStringLiteral("[moment] act"));
}

QCoro::Task<> MomentActions::post(QString path) {
    // One post at a time: a second tap while one is under way is dropped, not queued.
    if (_busy) co_return;
    _busy = true;
    emit changed();
    // The object may be destroyed or given another message while the request is awaited, so its
    // lifetime is tracked and the id is copied beforehand.
    QPointer self(this);
    const QString messageId = _messageId;
    const Json body{{"moment", toStd(textAt(_metadata, "moment"))}, {"ref", toStd(textAt(_metadata, "ref"))}};
    std::optional<std::pair<int, QByteArray>> answered;
    try {
        auto sending = _hooks.post(path, body);
        answered = co_await std::move(sending);
    } catch (const std::exception &) {
    }
    const QString answer = answerFor(path);
    // Only status 200 counts as success; an exception leaves the reply empty and ends in the
    // failure branch.
    const bool ok = answered && answered->first == 200;
    // Stored before the check on self, so the answer is kept even if the card has gone meanwhile.
    // It needs only the copied id and local values; everything after the check touches members.
    if (ok) remember(messageId, answer, platform::now().millis());
    if (!self) co_return;
    if (ok) {
        _answer = answer;
    } else {
        // The server's own detail is preferred; without a reply or a usable detail the person sees
        // the Failed text.
        const std::optional<QString> detail = answered ? detailOf(answered->second) : std::nullopt;
        const QString text = detail.value_or(Failed);
        if (_hooks.toast) _hooks.toast(text);
        else {
            platform::showSnack(text);
        }
    }
    _busy = false;
    emit changed();
}

} // namespace qh
