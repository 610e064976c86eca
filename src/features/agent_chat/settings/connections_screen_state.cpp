/*
 * Lists the server's connectors and starts or ends a link to one of them over three HTTP routes.
 * _load() replaces the list, _connect() fetches a page address and opens it in the browser, and
 * _disconnect() deletes the link and loads again. Connecting ends outside the application, so
 * _awaitingReturn remembers that a page was handed over and resumed() reloads once on return.
 * _busyId names the connector being worked on from the start of a request until its outcome is
 * settled. Requests and the browser go through replaceable functions, which the constructor sets
 * to the real ones.
 */
#include "features/agent_chat/settings/connections_screen_state.h"

#include <QDesktopServices>
#include <QPointer>
#include <stdexcept>
#include "base/api/api_request.h"
#include "base/http/api_client.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"

namespace qh {

namespace {
constexpr auto ConnectionsScreenTag = "[connections]";
const QString LoadError = QStringLiteral("Could not load your connections.");
const QString ConnectError = QStringLiteral("Couldn't start that connection.");

// A missing key and an explicit null both give an empty string, so the optional texts need no
// checks by the caller.
QString textOrEmpty(const Json &j, const char *key) {
    const Json *v = json::member(j, key);
    return !v || v->is_null() ? QString() : json::scalarText(v);
}
} // namespace

Connector Connector::fromJson(const Json &j) {
    if (!j.is_object()) throw std::invalid_argument("connector is not an object");
    Connector c;
    c.id = textOrEmpty(j, "id");
    c.label = textOrEmpty(j, "label");
    const Json *where = json::member(j, "where");
    // A connector that does not say where it lives counts as "cloud", so connectors() does not
    // mark it as needing the desktop.
    c.where = !where || where->is_null() ? QStringLiteral("cloud") : json::scalarText(where);
    c.summary = textOrEmpty(j, "summary");
    c.connected = json::isTrue(j, "connected");
    if (const Json *account = json::member(j, "account"); account && !account->is_null()) {
        // One bad entry fails the whole list: the exception reaches _load(), which then keeps the
        // earlier connectors and sets the error.
        if (!account->is_string()) throw std::invalid_argument("account is not text");
        c.account = QString::fromStdString(account->get<std::string>());
    }
    c.caveat = textOrEmpty(j, "caveat");
    return c;
}

ConnectionsScreenState::ConnectionsScreenState(QObject *parent) : QObject(parent) {
    // The lambda captures nothing and takes its arguments by value, so the coroutine depends on no
    // outside object while it waits.
    request = [](QByteArray method, QString path) -> QCoro::Task<std::pair<int, QByteArray>> {
        const QUrl url = ApiRequest::url(ApiClient::baseUrl(), path);
        auto sending = ApiRequest::send(std::move(method), url, std::nullopt, std::chrono::seconds(15));
        const ApiRequest::Response response = co_await std::move(sending);
        co_return std::pair{response.status, response.body};
    };
    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

QString ConnectionsScreenState::connectorPath(const QString &id, const QString &tail) {
    // Id "mail" with tail "/connect" gives "/api/v1/connectors/mail/connect". The tail is appended
    // as it is, so its slash stays a separator.
    return QStringLiteral("/api/v1/connectors/") + ApiRequest::pathSegment(id) + tail;
}

bool ConnectionsScreenState::isOpenable(const QUrl &url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

QVariantList ConnectionsScreenState::connectors() const {
    QVariantList out;
    for (const Connector &c : _connectors) {
        // The account replaces the summary only while connected; an empty account name falls back
        // to the summary rather than a blank line.
        const bool showAccount = c.connected && c.account && !c.account->isEmpty();
        const QString icon = c.id == QLatin1String("calendar") ? QStringLiteral("calendar_today")
                             : c.id == QLatin1String("mail")   ? QStringLiteral("mail_outline")
                                                               : QStringLiteral("extension");
        out << QVariantMap{{"id", c.id}, {"label", c.label}, {"needsDesktop", c.where == QLatin1String("device")},
                           {"line", showAccount ? *c.account : c.summary}, {"caveat", c.caveat},
                           {"connected", c.connected}, {"icon", icon}};
    }
    return out;
}

void ConnectionsScreenState::load() { platform::fireAndForget(_load(), QString::fromLatin1(ConnectionsScreenTag)); }

QCoro::Task<> ConnectionsScreenState::_load() {
    QPointer<ConnectionsScreenState> self(this);
    // Stays empty on any failure, which keeps "could not load" apart from a successful answer with
    // no connectors.
    std::optional<QList<Connector>> loaded;
    try {
        auto asking = request("GET", QStringLiteral("/api/v1/connectors"));
        const auto [status, body] = co_await std::move(asking);
        if (status == 200) {
            const Json object = ApiRequest::decodeObject(body);
            QList<Connector> list;
            // A missing or null "connectors" counts as an empty list, while another type that is
            // not a list is an error.
            if (const Json *items = json::member(object, "connectors"); items && !items->is_null()) {
                if (!items->is_array()) throw std::invalid_argument("connectors is not a list");
                for (const Json &item : *items) list << Connector::fromJson(item);
            }
            loaded = list;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << ConnectionsScreenTag << "not loaded:" << e.what();
    }
    if (!self) co_return;
    self->_loading = false;
    if (loaded) {
        self->_connectors = *loaded;
        self->_error.clear();
    } else {
        // The earlier connectors stay in place, so a failed reload shows the error without
        // emptying the screen.
        self->_error = LoadError;
    }
    emit self->changed();
}

void ConnectionsScreenState::connectTo(const QString &id) { platform::fireAndForget(_connect(id), QString::fromLatin1(ConnectionsScreenTag)); }

QCoro::Task<> ConnectionsScreenState::_connect(QString id) {
    QPointer<ConnectionsScreenState> self(this);
    // The label is copied before the wait because a reload may replace _connectors meanwhile. An
    // unknown id serves as its own label.
    QString label = id;
    for (const Connector &c : _connectors)
        if (c.id == id) label = c.label;
    _busyId = id;
    emit changed();
    QString say;
    try {
        auto asking = request("GET", connectorPath(id, QStringLiteral("/connect")));
        const auto [status, body] = co_await std::move(asking);
        if (status == 503) {
            say = label + QStringLiteral(" isn't available yet.");
        } else if (status != 200) {
            say = ConnectError;
        } else {
            // StrictMode makes a malformed address invalid instead of repairing it, so
            // isOpenable() refuses it.
            const QUrl page(json::text(ApiRequest::decodeObject(body), "url"), QUrl::StrictMode);
            // A page from the server is opened only as a web page.
            if (!isOpenable(page)) {
                say = ConnectError;
            } else if (self) {
                // Set before the browser opens, so the return to the application finds the flag
                // already there.
                self->_awaitingReturn = true;
                self->openUrl(page);
            }
        }
    } catch (const std::exception &) {
        say = ConnectError;
    }
    if (!self) co_return;
    if (!say.isEmpty()) emit self->message(say);
    self->_busyId.clear();
    emit self->changed();
}

void ConnectionsScreenState::disconnectFrom(const QString &id) {
    platform::fireAndForget(_disconnect(id), QString::fromLatin1(ConnectionsScreenTag));
}

QCoro::Task<> ConnectionsScreenState::_disconnect(QString id) {
    QPointer<ConnectionsScreenState> self(this);
    _busyId = id;
    emit changed();
    bool reached = true;
    try {
        auto asking = request("DELETE", connectorPath(id));
        co_await std::move(asking);
    } catch (const std::exception &) {
        reached = false;
    }
    if (!self) co_return;
    // Reading the list again shows what the server now holds, rather than assuming the connector
    // is gone.
    if (reached) co_await self->_load();
    else emit self->message(QStringLiteral("Couldn't disconnect just now."));
    // _load() waits as well, so the screen may have been destroyed since the check above.
    if (!self) co_return;
    self->_busyId.clear();
    emit self->changed();
}

void ConnectionsScreenState::resumed() {
    // Other returns to the front cause no request; clearing the flag makes one opened page cause
    // one reload.
    if (!_awaitingReturn) return;
    _awaitingReturn = false;
    load();
}

} // namespace qh
