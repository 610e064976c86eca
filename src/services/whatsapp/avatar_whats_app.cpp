#include "services/whatsapp/avatar_whats_app.h"

#include <QRegularExpression>
#include "base/api/api_request.h"
#include "base/http/api_client.h"
#include "platform/async/when_all.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/device/browser/posting_services.h"
#include "services/local/node_auto_join.h"

namespace qh {

namespace {

// The text form of the first of two keys that is there.
QString textOfEither(const Json &map, const char *first, const char *second) {
    for (const char *key : {first, second}) {
        const Json *v = json::member(map, key);
        if (v && !v->is_null()) return json::text(v);
    }
    return {};
}

bool isTrue(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    return v && v->is_boolean() && v->get<bool>();
}

std::optional<QString> nonBlank(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    if (!v || !v->is_string()) return std::nullopt;
    const QString s = json::string(v).trimmed();
    if (s.isEmpty()) return std::nullopt;
    return s;
}

std::optional<QString> errorOf(const Json &result) {
    const Json *e = json::member(result, "_error");
    if (!e || e->is_null()) return std::nullopt;
    return json::text(e);
}

bool containsAny(const QString &s, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (s.contains(QLatin1String(w), Qt::CaseInsensitive)) return true;
    return false;
}

} // namespace

WhatsAppAccount WhatsAppAccount::fromJson(const Json &map) {
    WhatsAppAccount a;
    a.id = textOfEither(map, "account", "id");
    a.label = textOfEither(map, "label", "account");
    a.number = nonBlank(map, "number");
    a.linked = isTrue(map, "linked");
    a.connected = isTrue(map, "connected");
    a.loggedOut = isTrue(map, "loggedOut");
    a.unreadable = isTrue(map, "unreadable");
    a.awareness = isTrue(map, "awareness");
    a.avatar = nonBlank(map, "avatar");
    return a;
}

AvatarWhatsAppView AvatarWhatsAppView::decide(const QString &avatarId, const std::optional<Json> &linkStatus,
                                              const std::optional<Json> &whatsAppStatus) {
    AvatarWhatsAppView v;
    if (!whatsAppStatus) {
        v.state = WhatsAppRowState::unknown;
        return v;
    }
    QList<WhatsAppAccount> accounts;
    if (const Json *list = json::member(*whatsAppStatus, "accounts"); list && list->is_array())
        for (const Json &element : *list)
            if (element.is_object()) accounts << WhatsAppAccount::fromJson(element);
    QList<WhatsAppAccount> free;
    for (const WhatsAppAccount &a : accounts)
        if (a.linked && !a.avatar) free << a;
    const WhatsAppAccount *mine = nullptr;
    for (const WhatsAppAccount &a : accounts)
        if (a.avatar && *a.avatar == avatarId) {
            mine = &a;
            break;
        }
    if (!mine) {
        v.state = WhatsAppRowState::notConnected;
        v.free = free;
        return v;
    }
    v.account = *mine;
    if (mine->loggedOut || mine->unreadable) {
        v.state = WhatsAppRowState::loggedOut;
        v.free = free;
    } else if (!mine->linked) {
        v.state = WhatsAppRowState::notConnected;
        v.free = free;
    } else if (linkStatus && !offTheMesh(*linkStatus)) {
        v.state = mine->connected ? WhatsAppRowState::connected : WhatsAppRowState::connecting;
    } else {
        v.state = WhatsAppRowState::computerOffline;
    }
    return v;
}

bool AvatarWhatsAppView::offTheMesh(const Json &linkStatus) {
    if (json::text(linkStatus, "state") != QLatin1String("online")) return true;
    return AvatarWhatsApp::needsRepair()(linkStatus);
}

QString AvatarWhatsAppView::words() const {
    const QString phone = account ? formatPhone(account->number) : QString();
    QString word;
    switch (state) {
    case WhatsAppRowState::checking: word = QStringLiteral("Checking..."); break;
    case WhatsAppRowState::connected: break;
    case WhatsAppRowState::connecting: word = QStringLiteral("Waiting for WhatsApp"); break;
    case WhatsAppRowState::computerOffline: word = QStringLiteral("Not connected to Quarnhold"); break;
    case WhatsAppRowState::loggedOut: word = QStringLiteral("Logged out on phone"); break;
    case WhatsAppRowState::notConnected: word = QStringLiteral("Not connected"); break;
    case WhatsAppRowState::unknown: word = QStringLiteral("Couldn't check"); break;
    }
    if (word.isEmpty()) return phone.isEmpty() ? QStringLiteral("Connected") : phone;
    return phone.isEmpty() ? word : phone + QStringLiteral(" · ") + word;
}

QString AvatarWhatsAppView::formatPhone(const std::optional<QString> &number) {
    const QString raw = number.value_or(QString());
    QString digits;
    for (const QChar c : raw)
        if (c.isDigit() && c.unicode() < 128) digits += c;
    const qsizetype n = digits.size();
    if (n < 8) return raw.trimmed();
    if (n == 12 && digits.startsWith(QLatin1String("91")))
        return QStringLiteral("+91 ") + digits.mid(2, 5) + QLatin1Char(' ') + digits.mid(7, 5);
    if (n == 11 && digits.startsWith(QLatin1Char('1')))
        return QStringLiteral("+1 ") + digits.mid(1, 3) + QLatin1Char(' ') + digits.mid(4, 3) + QLatin1Char(' ') + digits.mid(7, 4);
    if (n <= 10) return QStringLiteral("+") + digits;
    const QString national = digits.right(10);
    return QStringLiteral("+") + digits.left(n - 10) + QLatin1Char(' ') + national.left(5) + QLatin1Char(' ') + national.right(5);
}

AvatarWhatsApp::Invoke &AvatarWhatsApp::invoke() {
    static Invoke call = [](QString method, Json params, std::chrono::seconds timeout) -> QCoro::Task<Json> {
        const auto services = platform::Registry::instance().tryFind<PostingServices>();
        if (!services || !services->localService)
            throw std::runtime_error("The Quarnhold local service is not running on this computer.");
        auto calling = services->localService(std::move(method), std::move(params), timeout);
        co_return co_await std::move(calling);
    };
    return call;
}

AvatarWhatsApp::Post &AvatarWhatsApp::post() {
    static Post send = [](QString path, Json body, std::chrono::seconds timeout) -> QCoro::Task<std::pair<int, QByteArray>> {
        const QUrl url = ApiRequest::url(ApiClient::baseUrl(), path);
        auto sending = ApiRequest::send("POST", url, std::move(body), timeout);
        const ApiRequest::Response response = co_await std::move(sending);
        co_return std::pair{response.status, response.body};
    };
    return send;
}

std::function<QCoro::Task<bool>()> &AvatarWhatsApp::repair() {
    static std::function<QCoro::Task<bool>()> fix = []() { return NodeAutoJoin::instance().repair(); };
    return fix;
}

std::function<bool(const Json &)> &AvatarWhatsApp::needsRepair() {
    static std::function<bool(const Json &)> check = &NodeAutoJoin::needsRepair;
    return check;
}

QCoro::Task<Json> AvatarWhatsApp::_local(QString method, Json params, std::chrono::seconds timeout) {
    try {
        auto calling = invoke()(std::move(method), std::move(params), timeout);
        Json result = co_await std::move(calling);
        co_return result.is_object() ? result : Json{{"value", result}};
    } catch (const std::exception &e) {
        co_return Json{{"_error", e.what()}};
    } catch (...) {
        co_return Json{{"_error", "The local service failed."}};
    }
}

QCoro::Task<AvatarWhatsAppView> AvatarWhatsApp::view(QString avatarId) {
    std::vector<QCoro::Task<Json>> calls;
    calls.push_back(_local(QStringLiteral("whatsapp.status")));
    calls.push_back(_local(QStringLiteral("link.status")));
    auto both = platform::whenAll(std::move(calls));
    const std::vector<Json> answers = co_await std::move(both);
    std::optional<Json> whatsApp;
    if (answers[0].is_object() && !errorOf(answers[0])) whatsApp = answers[0];
    std::optional<Json> link;
    if (answers[1].is_object() && !errorOf(answers[1])) link = answers[1];
    co_return AvatarWhatsAppView::decide(avatarId, link, whatsApp);
}

QCoro::Task<Json> AvatarWhatsApp::link(QString avatarId, QString avatarName, QString phone) {
    QString digits;
    for (const QChar c : phone)
        if (c.isDigit() && c.unicode() < 128) digits += c;
    auto calling = _local(QStringLiteral("whatsapp.link"),
                          Json{{"avatar", avatarId.toStdString()}, {"avatarName", avatarName.toStdString()},
                               {"phone", digits.toStdString()}},
                          std::chrono::seconds(60));
    Json result = co_await std::move(calling);
    const Json *ok = json::member(result, "_ok");
    const bool refused = ok && ok->is_boolean() && !ok->get<bool>();
    if (!errorOf(result) && !refused) co_return result;
    const Json *raw = json::member(result, "_error");
    if (!raw || raw->is_null()) raw = json::member(result, "error");
    result["_error"] = linkErrorWords(raw ? *raw : Json()).toStdString();
    co_return result;
}

QCoro::Task<std::optional<QString>> AvatarWhatsApp::assign(QString accountId, QString avatarId, QString avatarName) {
    auto calling = _local(QStringLiteral("whatsapp.assign"), Json{{"account", accountId.toStdString()},
                                                                  {"avatar", avatarId.toStdString()},
                                                                  {"avatarName", avatarName.toStdString()}});
    co_return errorOf(co_await std::move(calling));
}

QCoro::Task<std::optional<QString>> AvatarWhatsApp::unlink(QString accountId) {
    auto calling = _local(QStringLiteral("whatsapp.unlink"), Json{{"account", accountId.toStdString()}}, std::chrono::seconds(30));
    co_return errorOf(co_await std::move(calling));
}

QCoro::Task<std::optional<QString>> AvatarWhatsApp::unassign(QString accountId) {
    auto calling = _local(QStringLiteral("whatsapp.unassign"), Json{{"account", accountId.toStdString()}});
    co_return errorOf(co_await std::move(calling));
}

QCoro::Task<std::optional<QString>> AvatarWhatsApp::setAwareness(QString accountId, bool awareness) {
    auto calling = _local(QStringLiteral("whatsapp.settings"), Json{{"account", accountId.toStdString()}, {"awareness", awareness}});
    co_return errorOf(co_await std::move(calling));
}

Json AvatarWhatsApp::toolBody(const QString &avatarId) {
    Json body = Json::object();
    body["arguments"] = Json::object();
    body["origin"] = "user_ui";
    if (!avatarId.isEmpty()) body["avatar_id"] = avatarId.toStdString();
    return body;
}

QCoro::Task<std::optional<Json>> AvatarWhatsApp::tool(QString avatarId) {
    std::pair<int, QByteArray> answer;
    try {
        auto sending = post()(QStringLiteral("/api/agent/tools/whatsapp_learn/execute"), toolBody(avatarId), std::chrono::seconds(90));
        answer = co_await std::move(sending);
    } catch (...) {
        co_return std::nullopt;
    }
    if (answer.first != 200) co_return std::nullopt;
    const Json body = Json::parse(answer.second.toStdString(), nullptr, false);
    if (body.is_discarded() || !body.is_object()) co_return std::nullopt;
    const Json *inner = json::member(body, "result");
    Json result = inner && inner->is_object() ? *inner : Json::object();
    result["_ok"] = isTrue(body, "success");
    co_return result;
}

QCoro::Task<QString> AvatarWhatsApp::learn(QString avatarId) {
    auto running = tool(std::move(avatarId));
    const std::optional<Json> result = co_await std::move(running);
    if (!result) co_return QStringLiteral("Couldn't start that just now.");
    for (const char *key : {"message", "error"}) {
        const Json *v = json::member(*result, key);
        if (v && !v->is_null()) co_return json::text(v);
    }
    co_return QStringLiteral("Started.");
}

QCoro::Task<bool> AvatarWhatsApp::reconnect() {
    try {
        auto fixing = repair()();
        co_return co_await std::move(fixing);
    } catch (...) {
        co_return false;
    }
}

QString AvatarWhatsApp::linkErrorWords(const Json &raw) {
    QString s = raw.is_null() ? QString() : json::text(&raw).trimmed();
    static const QRegularExpression prefix(QStringLiteral("^(RpcError|LocalServiceException):\\s*"));
    s.remove(prefix);
    if (s.isEmpty()) return QStringLiteral("Could not get a code. Is Quarnhold open on your computer?");
    static const QRegularExpression deviceTool(QStringLiteral("\\bdevice tool\\b"), QRegularExpression::CaseInsensitiveOption);
    const bool readable = containsAny(s, {"country code", "Too many link attempts", "did not answer", "Try again",
                                          "already linked", "belongs to", "already has"});
    const bool technical = containsAny(s, {"Exception", "Error:", "timed out after"}) || deviceTool.match(s).hasMatch();
    if (readable && !technical) return s;
    if (containsAny(s, {"no device connected", "not connected", "offline", "unavailable", "timed out", "not running"}))
        return QStringLiteral("Your computer did not answer. Open Quarnhold on it, then try again.");
    return QStringLiteral("Could not get a code right now. Try again in a minute.");
}

} // namespace qh
