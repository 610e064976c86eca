#include "features/agent_chat/settings/email_forwarding_card_state.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include "base/api/api_request.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/prefs/prefs.h"
#include "platform/async/signalled.h"

namespace qh {

namespace {
constexpr auto ForwardingTag = "[email-forwarding]";
const QString ProviderKey = QStringLiteral("zq_email_forward_provider");
const std::string PendingKey = "pending_from";
const std::string SendersKey = "senders";
const std::string SenderKey = "sender";
const std::string BlockedKey = "blocked";

struct Guide {
    bool needsComputer;
    QStringList steps;
    QString url;
    QString openLabel;
    int openStep;
    QString note;
};

const Guide &guideOf(const QString &provider) {
    static const QHash<QString, Guide> guides = {
        {QStringLiteral("gmail"),
         {true,
          {QStringLiteral("Copy your address above."),
           QStringLiteral("Open Gmail forwarding settings, click Add a forwarding address, paste it, then click Next and Proceed."),
           QStringLiteral("Gmail sends a code here. I'll confirm it for you, or show it here for you to type in Gmail."),
           QStringLiteral("Choose Forward a copy of incoming mail, then click Save Changes at the bottom.")},
          QStringLiteral("https://mail.google.com/mail/u/0/#settings/fwdandpop"),
          QStringLiteral("Open Gmail forwarding settings"),
          1,
          {}}},
        {QStringLiteral("outlook"),
         {true,
          {QStringLiteral("Copy your address above."),
           QStringLiteral("Open Outlook forwarding settings (for personal Outlook, Hotmail and Live accounts) and turn on Enable forwarding."),
           QStringLiteral("Paste your address, tick Keep a copy of forwarded messages, and click Save.")},
          QStringLiteral("https://outlook.live.com/mail/0/options/mail/forwarding"),
          QStringLiteral("Open Outlook forwarding settings"),
          1,
          QStringLiteral("Work or school Microsoft 365 accounts may block forwarding to outside addresses. If no mail arrives, ask your IT team.")}},
        {QStringLiteral("yahoo"),
         {true,
          {QStringLiteral("Copy your address above."),
           QStringLiteral("In Yahoo Mail, click Settings (the gear), then More Settings, then Mailboxes, then your Yahoo address."),
           QStringLiteral("Under Forwarding, paste your address and click Verify."),
           QStringLiteral("Yahoo sends a link here. A Finish in Yahoo button shows up on this card. Open it, then click Save in Yahoo.")},
          {},
          {},
          -1,
          QStringLiteral("Yahoo may only allow forwarding with a Yahoo Mail Plus plan.")}},
        {QStringLiteral("icloud"),
         {true,
          {QStringLiteral("Copy your address above."),
           QStringLiteral("Go to iCloud Mail on the web at icloud.com/mail and sign in."),
           QStringLiteral("Click the settings button above your mailboxes, choose Settings, then Forwarding."),
           QStringLiteral("Tick Forward my email to, paste your address, and click Save or Done.")},
          {},
          {},
          -1,
          {}}},
        {QStringLiteral("other"),
         {false,
          {QStringLiteral("Copy your address above."),
           QStringLiteral("In your email settings, look for Forwarding (sometimes under Rules or Filters)."),
           QStringLiteral("Forward a copy of all incoming mail to your address, and keep a copy in your inbox.")},
          {},
          {},
          -1,
          QStringLiteral("Work accounts may block forwarding to outside addresses. If no mail arrives, ask your IT team.")}},
    };
    auto it = guides.constFind(provider);
    if (it == guides.constEnd()) it = guides.constFind(QStringLiteral("gmail"));
    return *it;
}

QString trimmedText(const Json &map, const char *key) {
    const Json *v = json::member(map, key);
    return v && !v->is_null() ? json::text(v).trimmed() : QString();
}

// An error's words with a leading "Exception: " taken off, or the fallback.
QString messageOf(const std::exception &e, const QString &fallback) {
    QString text = QString::fromUtf8(e.what());
    if (const qsizetype at = text.indexOf(QLatin1String("Exception: ")); at >= 0) text.remove(at, 11);
    text = text.trimmed();
    return text.isEmpty() ? fallback : text;
}
} // namespace

EmailForwardingCardState::EmailForwardingCardState(QObject *parent) : QObject(parent) {
    request = [](QByteArray method, QString path, std::optional<Json> body) -> QCoro::Task<std::pair<int, QByteArray>> {
        const QUrl url = ApiRequest::url(ApiClient::baseUrl(), QStringLiteral("/api/v1/asks/") + path);
        auto sending = ApiRequest::send(std::move(method), url, std::move(body), std::chrono::seconds(30));
        const ApiRequest::Response response = co_await std::move(sending);
        co_return std::pair{response.status, response.body};
    };
    openPage = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    confirm = [this](QString text) -> QCoro::Task<bool> {
        emit question(text);
        // A double click answers twice: the wait settles once, on the first.
        auto answering = platform::signalled(this, &EmailForwardingCardState::answered);
        if (!co_await answering) co_return false;
        const bool ok = _lastAnswer;
        co_return ok;
    };
    _refreshTimer.setSingleShot(true);
    _copyTimer.setSingleShot(true);
    _copyTimer.setInterval(1800);
    connect(&_copyTimer, &QTimer::timeout, this, [this] {
        _copied.clear();
        emit changed();
    });
    connect(&_refreshTimer, &QTimer::timeout, this, [this] {
        QPointer<EmailForwardingCardState> self(this);
        platform::fireAndForget(
            [](QPointer<EmailForwardingCardState> self) -> QCoro::Task<> {
                if (self && self->hasAddress() && !self->_busy) {
                    auto loading = self->_load(true);
                    co_await std::move(loading);
                }
                if (self) self->_schedule();
            }(self),
            QString::fromLatin1(ForwardingTag));
    });
}

const QStringList &EmailForwardingCardState::providerKeys() {
    static const QStringList keys = {QStringLiteral("gmail"), QStringLiteral("outlook"), QStringLiteral("yahoo"),
                                     QStringLiteral("icloud"), QStringLiteral("other")};
    return keys;
}

bool EmailForwardingCardState::isYahooHost(const QString &host) {
    static const QRegularExpression yahoo(QStringLiteral("(^|\\.)(yahoo\\.com|yahoo\\.net|ymail\\.com|rocketmail\\.com)$"));
    return yahoo.match(host).hasMatch();
}

QString EmailForwardingCardState::address() const { return trimmedText(_status, "address"); }
QString EmailForwardingCardState::code() const { return trimmedText(_status, "confirm_code"); }

QString EmailForwardingCardState::confirmLink() const {
    const QString text = trimmedText(_status, "confirm_link");
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !isYahooHost(url.host())) return {};
    return text;
}

QString EmailForwardingCardState::state() const {
    if (address().isEmpty()) return QStringLiteral("not_set");
    const QString s = trimmedText(_status, "status");
    return s.isEmpty() ? QStringLiteral("waiting_for_gmail") : s;
}

bool EmailForwardingCardState::isWorking() const {
    const QString s = state();
    return s == QLatin1String("confirmed") || s == QLatin1String("active");
}

QStringList EmailForwardingCardState::pending() const {
    QStringList list;
    if (const Json *v = json::member(_status, "pending_from"); v && v->is_array())
        for (const Json &e : *v)
            if (!e.is_null() && !json::text(&e).trimmed().isEmpty()) list << json::text(&e);
    return list;
}

QVariantList EmailForwardingCardState::senders() const {
    QVariantList list;
    if (const Json *v = json::member(_status, "senders"); v && v->is_array())
        for (const Json &e : *v) {
            if (!e.is_object()) continue;
            const QString sender = trimmedText(e, "sender");
            if (sender.isEmpty()) continue;
            list << QVariantMap{{"sender", json::text(e, "sender")},
                                {"blocked", json::isTrue(e, "blocked")},
                                {"via", json::text(e, "kind") == QLatin1String("via")}};
        }
    return list;
}

int EmailForwardingCardState::caught() const {
    const Json *v = json::member(_status, "asks_caught_7d");
    if (!v || !v->is_number()) return 0;
    const double n = v->get<double>();
    return n > 0 && std::isfinite(n) ? static_cast<int>(std::min(n, 1e9)) : 0;
}

QString EmailForwardingCardState::caughtLine() const {
    const int n = caught();
    if (!isWorking() || n <= 0) return {};
    return (n == 1 ? QStringLiteral("1 task caught") : QString::number(n) + QStringLiteral(" tasks caught")) +
           QStringLiteral(" this week.");
}

QString EmailForwardingCardState::pillText() const {
    const QString s = state();
    if (s == QLatin1String("waiting_for_gmail"))
        return _provider == QLatin1String("gmail") ? QStringLiteral("Waiting for Gmail") : QStringLiteral("Waiting for your first email");
    if (s == QLatin1String("confirm_link")) return QStringLiteral("Finish in Yahoo");
    if (s == QLatin1String("confirm_code")) return code().isEmpty() ? QStringLiteral("Waiting for Gmail") : QStringLiteral("Type this code in Gmail");
    if (isWorking()) return QStringLiteral("Working");
    if (s == QLatin1String("paused")) return QStringLiteral("Paused");
    return QStringLiteral("Not set up");
}

QString EmailForwardingCardState::pillColor() const {
    const QString s = state();
    if (s == QLatin1String("waiting_for_gmail")) return QStringLiteral("amber");
    if (s == QLatin1String("confirm_link")) return QStringLiteral("cyan");
    if (s == QLatin1String("confirm_code")) return code().isEmpty() ? QStringLiteral("amber") : QStringLiteral("cyan");
    if (isWorking()) return QStringLiteral("green");
    return QStringLiteral("grey");
}

QVariantMap EmailForwardingCardState::guide() const {
    const Guide &g = guideOf(_provider);
    return {{"steps", g.steps},
            {"url", g.url},
            {"openLabel", g.openLabel.isEmpty() ? QStringLiteral("Open settings") : g.openLabel},
            {"openStep", g.url.isEmpty() ? -1 : g.openStep},
            {"needsComputer", g.needsComputer},
            {"note", g.note}};
}

EmailForwardingCardState::Answer EmailForwardingCardState::answerOf(int status, const QByteArray &body) {
    const Json decoded = Json::parse(body.toStdString(), nullptr, false);
    const Json value = decoded.is_discarded() ? Json() : decoded;
    if (status >= 200 && status < 300) return {value, {}};
    if (status == 401) return {std::nullopt, QStringLiteral("Sign in to set up email forwarding.")};
    const bool unavailable = status == 501;
    if (value.is_object()) {
        for (const char *key : {"statusMessage", "detail", "message"}) {
            const Json *v = json::member(value, key);
            if (v && v->is_string()) {
                const QString text = QString::fromStdString(v->get<std::string>());
                if (!text.isEmpty() && text.size() <= 240) return {std::nullopt, text, unavailable};
            }
        }
    }
    return {std::nullopt, QStringLiteral("Something went wrong. Please try again."), unavailable};
}

QCoro::Task<Json> EmailForwardingCardState::_call(QByteArray method, QString path, std::optional<Json> body) {
    if (method == "POST" && !body) body = Json::object();
    QPointer<EmailForwardingCardState> self(this);
    std::pair<int, QByteArray> reply;
    try {
        auto asking = request(std::move(method), std::move(path), std::move(body));
        reply = co_await std::move(asking);
    } catch (const std::exception &) {
        throw std::runtime_error("Couldn't reach Quarnhold. Check your connection and try again.");
    }
    Answer answer = answerOf(reply.first, reply.second);
    if (answer.unavailable && self) self->_unavailable = true;
    if (!answer.result) throw std::runtime_error(answer.error.toStdString());
    Json result = *answer.result;
    co_return result;
}

void EmailForwardingCardState::_absorb(const Json &answer) {
    if (!answer.is_object()) return;
    const Json *inner = json::member(answer, "status");
    const Json &source = inner && inner->is_object() ? *inner : answer;
    Json merged = _status;
    for (auto it = source.begin(); it != source.end(); ++it) merged[it.key()] = it.value();
    _status = std::move(merged);
}

void EmailForwardingCardState::start() { platform::fireAndForget(_start(), QString::fromLatin1(ForwardingTag)); }

QCoro::Task<> EmailForwardingCardState::_start() {
    QPointer<EmailForwardingCardState> self(this);
    _restoreProvider();
    auto loading = _load();
    co_await std::move(loading);
    if (self) self->_schedule();
}

void EmailForwardingCardState::_restoreProvider() {
    const std::optional<QString> saved = platform::prefs::Prefs::instance().getString(ProviderKey);
    if (saved && providerKeys().contains(*saved) && *saved != _provider) {
        _provider = *saved;
        emit changed();
    }
}

std::chrono::seconds EmailForwardingCardState::pollDelay() const {
    const QString s = state();
    const bool waiting = s == QLatin1String("waiting_for_gmail") || s == QLatin1String("confirm_code") || s == QLatin1String("confirm_link");
    return std::chrono::seconds(waiting ? 5 : 30);
}

void EmailForwardingCardState::_schedule() {
    _refreshTimer.stop();
    _refreshTimer.start(pollDelay());
}

void EmailForwardingCardState::load() { platform::fireAndForget(_load(), QString::fromLatin1(ForwardingTag)); }

QCoro::Task<> EmailForwardingCardState::_load(bool quiet) {
    QPointer<EmailForwardingCardState> self(this);
    if (!quiet) {
        _loading = true;
        _loadError.clear();
        emit changed();
    }
    try {
        auto asking = _call("GET", QStringLiteral("email/status"));
        const Json answer = co_await std::move(asking);
        if (!self) co_return;
        self->_status = answer.is_object() ? answer : Json::object();
        self->_loadError.clear();
    } catch (const std::exception &e) {
        if (!self) co_return;
        if (!quiet) self->_loadError = messageOf(e, QStringLiteral("Could not load email forwarding."));
    }
    self->_loading = false;
    emit self->changed();
}

QCoro::Task<> EmailForwardingCardState::_run(std::function<QCoro::Task<>()> action) {
    if (_busy) co_return;
    QPointer<EmailForwardingCardState> self(this);
    _busy = true;
    _actionError.clear();
    emit changed();
    try {
        auto acting = action();
        co_await std::move(acting);
    } catch (const std::exception &e) {
        if (self) self->_actionError = messageOf(e, QStringLiteral("Something went wrong. Please try again."));
    }
    if (!self) co_return;
    self->_busy = false;
    emit self->changed();
}

void EmailForwardingCardState::getAddress() { platform::fireAndForget(_getAddress(), QString::fromLatin1(ForwardingTag)); }
void EmailForwardingCardState::rotate() { platform::fireAndForget(_rotate(), QString::fromLatin1(ForwardingTag)); }
void EmailForwardingCardState::turnOff() { platform::fireAndForget(_turnOff(), QString::fromLatin1(ForwardingTag)); }
QString EmailForwardingCardState::pendingLine(const QString &sender) {
    return QStringLiteral("<b>") + sender.toHtmlEscaped() + QStringLiteral("</b> wants to forward here.");
}

void EmailForwardingCardState::decide(const QString &sender, bool allow) {
    platform::fireAndForget(_decide(sender, allow), QString::fromLatin1(ForwardingTag));
}
void EmailForwardingCardState::block(const QString &sender, bool block) {
    platform::fireAndForget(_block(sender, block), QString::fromLatin1(ForwardingTag));
}

QCoro::Task<> EmailForwardingCardState::_getAddress() {
    QPointer<EmailForwardingCardState> self(this);
    auto running = _run([self]() -> QCoro::Task<> {
        auto posting = self->_postAndReload(QString::fromLatin1("email/address"));
        co_await std::move(posting);
    });
    co_await std::move(running);
}

QCoro::Task<> EmailForwardingCardState::_postAndReload(QString path) {
    QPointer<EmailForwardingCardState> self(this);
    auto calling = _call("POST", path);
    const Json answer = co_await std::move(calling);
    if (!self) co_return;
    self->_absorb(answer);
    auto reloading = self->_load(true);
    co_await std::move(reloading);
}

QCoro::Task<> EmailForwardingCardState::_postShown(std::string key, Json kept, Json shown, QString path, Json body) {
    QPointer<EmailForwardingCardState> self(this);
    _status[key] = std::move(shown);
    emit changed();
    try {
        auto calling = _call("POST", path, body);
        const Json answer = co_await std::move(calling);
        if (!self) co_return;
        self->_absorb(answer);
    } catch (...) {
        if (self) self->_status[key] = kept;
        throw;
    }
}

QCoro::Task<> EmailForwardingCardState::_rotate() {
    QPointer<EmailForwardingCardState> self(this);
    auto running = _run([self]() -> QCoro::Task<> {
        auto asking = self->confirm(
            QString::fromUtf8("Get a new address? The old one stops in 7 days, so update your email forwarding with the new one."));
        const bool ok = co_await std::move(asking);
        if (!self || !ok) co_return;
        auto posting = self->_postAndReload(QString::fromLatin1("email/address/rotate"));
        co_await std::move(posting);
    });
    co_await std::move(running);
}

QCoro::Task<> EmailForwardingCardState::_turnOff() {
    QPointer<EmailForwardingCardState> self(this);
    auto running = _run([self]() -> QCoro::Task<> {
        auto asking = self->confirm(QString::fromUtf8(
            "Turn off email forwarding? Mail sent to your address will be refused. You can also remove forwarding in your email settings."));
        const bool ok = co_await std::move(asking);
        if (!self || !ok) co_return;
        auto calling = self->_call("DELETE", QString::fromLatin1("email/address"));
        co_await std::move(calling);
        if (!self) co_return;
        self->_status = Json::object();
        auto reloading = self->_load(true);
        co_await std::move(reloading);
    });
    co_await std::move(running);
}

QCoro::Task<> EmailForwardingCardState::_decide(QString sender, bool allow) {
    QPointer<EmailForwardingCardState> self(this);
    const Json body{{"sender", sender.toStdString()}, {"allow", allow}};
    auto running = _run([self, sender, body]() -> QCoro::Task<> {
        const Json kept = json::valueOf(self->_status, PendingKey);
        Json rest = Json::array();
        if (kept.is_array())
            for (const Json &e : kept)
                if (!(e.is_string() && json::text(&e) == sender)) rest.push_back(e);
        auto posting = self->_postShown(PendingKey, kept, std::move(rest), QString::fromLatin1("email/allow-sender"), body);
        co_await std::move(posting);
        if (!self) co_return;
        auto reloading = self->_load(true);
        co_await std::move(reloading);
    });
    co_await std::move(running);
}

QCoro::Task<> EmailForwardingCardState::_block(QString sender, bool block) {
    QPointer<EmailForwardingCardState> self(this);
    const Json body{{"sender", sender.toStdString()}, {"block", block}};
    auto running = _run([self, sender, block, body]() -> QCoro::Task<> {
        const Json kept = json::valueOf(self->_status, SendersKey);
        Json changedList = kept.is_array() ? kept : Json::array();
        for (Json &e : changedList)
            if (e.is_object() && json::text(e, SenderKey) == sender) e[BlockedKey] = block;
        auto posting = self->_postShown(SendersKey, kept, std::move(changedList), QString::fromLatin1("email/block-sender"), body);
        co_await std::move(posting);
    });
    co_await std::move(running);
}

void EmailForwardingCardState::copy(const QString &text, const QString &tag) {
    if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    _copied = tag;
    _copyTimer.start();
    emit changed();
}

void EmailForwardingCardState::pickProvider(const QString &key) {
    if (!providerKeys().contains(key)) return;
    _provider = key;
    emit changed();
    platform::prefs::Prefs::instance().setString(ProviderKey, key);
}

void EmailForwardingCardState::open(const QString &url) const {
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty() && openPage) openPage(parsed);
}

} // namespace qh
