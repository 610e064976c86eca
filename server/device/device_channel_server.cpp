#include "server/agent/companion_endpoints.h"
#include "server/device/device_channel_server.h"

#include <QDebug>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>

#include "platform/cloud/db/db_core.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "server/device/channel_socket.h"
#include "server/device/device_roster.h"
#include "server/person_check.h"

namespace qh::server {

namespace {

constexpr qsizetype MaxHandshakeBytes = 16 * 1024;
constexpr auto HandshakeLimit = std::chrono::seconds(10);
// Frames are small announcements and answers; a tool result with a picture stays well below.
constexpr quint64 MaxFrameBytes = 8 * 1024 * 1024;
// A computer whose network went away says nothing, and its channel would stay listed for as
// long as the socket lingers: each channel is pinged, and one silent past the limit is ended.
constexpr auto KeepAliveEvery = std::chrono::seconds(30);
// Pings left unanswered in a row before the channel is ended.
constexpr int SilentChecks = 2;

QByteArray refusal(int status, const char *reason) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

struct Handshake {
    QByteArray method;
    QString path;
    QByteArray authorization;
    QByteArray host;
    QByteArray origin;
    QByteArray upgrade;
    QByteArray key;
    QByteArray version;
};

std::optional<Handshake> parseHandshake(const QByteArray &head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 3) return std::nullopt;
    Handshake h;
    h.method = first.value(0);
    h.path = QUrl(QString::fromLatin1(first.value(1))).path();
    const std::pair<const char *, QByteArray Handshake::*> wanted[] = {
        {"authorization", &Handshake::authorization}, {"host", &Handshake::host},
        {"origin", &Handshake::origin},               {"upgrade", &Handshake::upgrade},
        {"sec-websocket-key", &Handshake::key},       {"sec-websocket-version", &Handshake::version},
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        for (const auto &[key, field] : wanted)
            if (name.compare(key, Qt::CaseInsensitive) == 0) h.*field = lines[i].mid(colon + 1).trimmed();
    }
    return h;
}

// The channel's own loopback name and port, as the Host of a client that meant this server.
bool isOwnHost(const QByteArray &host, quint16 port) {
    const QByteArray value = host.toLower();
    const QByteArray suffix = ':' + QByteArray::number(port);
    return value == "127.0.0.1" + suffix || value == "localhost" + suffix;
}

} // namespace

struct DeviceChannelServer::Impl {
    ServerContext &context;
    std::shared_ptr<DeviceRoster> roster;
    QTcpServer tcp;
    std::map<ChannelSocket *, DeviceRoster::LinkId> links;
    QObject owner;
    platform::TimerHandle keepAlive;
    std::map<ChannelSocket *, int> quietChecks;

    explicit Impl(ServerContext &c) : context(c), roster(DeviceRoster::of(c)) {}

    void onTcpConnection();
    void onHandshakeBytes(QTcpSocket *socket);
    QString personOf(const QByteArray &authorization) const;
    void adopt(QTcpSocket *socket, const QString &uid);
    void upgrade(QTcpSocket *socket, const QByteArray &key, QByteArray early, const QString &uid);
    void onFrame(ChannelSocket *socket, const QString &text);
    void onGone(ChannelSocket *socket);
    void checkLife();
};

void DeviceChannelServer::Impl::checkLife() {
    // Counted in checks rather than time: a clock that jumps (a computer waking from sleep)
    // ends no channel that still answers.
    std::vector<QPointer<ChannelSocket>> silent, alive;
    for (const auto &[socket, link] : links) {
        int &quiet = quietChecks[socket];
        quiet = socket->takeHeard() ? 0 : quiet + 1;
        (quiet >= SilentChecks ? silent : alive).emplace_back(socket);
    }
    for (const QPointer<ChannelSocket> &socket : silent)
        if (socket) socket->abort();
    for (const QPointer<ChannelSocket> &socket : alive)
        if (socket) socket->ping();
    if (links.empty()) keepAlive.cancel();
}

void DeviceChannelServer::Impl::onTcpConnection() {
    while (QTcpSocket *socket = tcp.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onHandshakeBytes(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never completes its handshake does not hold the socket.
        QPointer<QTcpSocket> guard(socket);
        platform::Clock::current().singleShot(HandshakeLimit, [guard] {
            if (guard && guard->property("qh_upgraded").isNull()) guard->abort();
        });
    }
}

QString DeviceChannelServer::Impl::personOf(const QByteArray &authorization) const {
    try {
        const PersonCheck person = checkPerson(context, authorization);
        return person.valid() ? person.uid : QString();
    } catch (const std::exception &e) {
        // The accounts' database is away: this handshake is refused, and the computer tries again.
        qWarning().noquote() << "[server] device channel: the person could not be checked:" << e.what();
        return {};
    }
}

void DeviceChannelServer::Impl::onHandshakeBytes(QTcpSocket *socket) {
    // Peek until the whole head is there; nothing is taken from a head that is still coming.
    const QByteArray head = socket->peek(MaxHandshakeBytes + 4);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > MaxHandshakeBytes) socket->abort();
        return;
    }
    QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
    socket->read(end + 4);
    const std::optional<Handshake> h = parseHandshake(head.left(end));
    QByteArray refused;
    QString uid;
    if (!h || h->method != "GET" || h->path != QLatin1String(Path)) refused = refusal(404, "Not Found");
    else if (!isOwnHost(h->host, tcp.serverPort())) refused = refusal(421, "Misdirected Request");
    else if (!h->origin.isEmpty() && !context.isOwnOrigin(QString::fromLatin1(h->origin))) refused = refusal(403, "Forbidden");
    else if (h->upgrade.toLower() != "websocket" || h->key.isEmpty() || h->version != "13") refused = refusal(400, "Bad Request");
    else if ((uid = personOf(h->authorization)).isEmpty()) refused = refusal(401, "Unauthorized");
    if (!refused.isEmpty()) {
        socket->write(refused);
        socket->disconnectFromHost();
        return;
    }
    upgrade(socket, h->key, socket->readAll(), uid);
}

void DeviceChannelServer::Impl::adopt(QTcpSocket *socket, const QString &uid) {
    socket->setParent(&owner);
    const QByteArray head = socket->peek(MaxHandshakeBytes + 4);
    const qsizetype end = head.indexOf("\r\n\r\n");
    const std::optional<Handshake> h = end < 0 ? std::nullopt : parseHandshake(head.left(end));
    if (!h || h->upgrade.toLower() != "websocket" || h->key.isEmpty() || h->version != "13") {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(refusal(400, "Bad Request"));
        socket->disconnectFromHost();
        return;
    }
    socket->skip(end + 4);
    upgrade(socket, h->key, socket->readAll(), uid);
}

void DeviceChannelServer::Impl::upgrade(QTcpSocket *socket, const QByteArray &key, QByteArray early, const QString &uid) {
    socket->setProperty("qh_upgraded", true);
    QObject::disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
    socket->write(ChannelSocket::upgradeAnswer(key));
    auto *channel = new ChannelSocket(socket, std::move(early), qint64(MaxFrameBytes), &owner);
    QPointer<ChannelSocket> guard(channel);
    links[channel] = roster->open(uid, [guard](const Json &frame) {
        if (guard && guard->isOpen()) guard->sendText(QString::fromUtf8(dumpJson(frame)));
    });
    QObject::connect(channel, &ChannelSocket::textMessage, channel, [this, channel](const QString &text) { onFrame(channel, text); });
    QObject::connect(channel, &ChannelSocket::gone, channel, [this, channel] { onGone(channel); });
    if (!keepAlive.isActive())
        keepAlive = platform::Clock::current().periodic(KeepAliveEvery, [this] { checkLife(); });
}

void DeviceChannelServer::Impl::onFrame(ChannelSocket *socket, const QString &text) {
    const auto link = links.find(socket);
    if (link == links.end()) return;
    const DeviceRoster::LinkId id = link->second;
    const Json frame = parseJson(text.toUtf8());
    if (!frame.is_object()) return;
    const QString type = json::string(frame, "type");
    const QString uid = roster->uidOf(id);
    if (type == QLatin1String("register")) {
        // A channel speaks for the person whose token opened it, and for no one else.
        const QString claimed = json::string(frame, "uid");
        if (!claimed.isEmpty() && claimed != uid) {
            socket->close(ChannelSocket::ClosePolicyViolated, QStringLiteral("register names another person"));
            return;
        }
        if (!roster->registerDevice(id, frame)) return;
        // Only the computer where the person chose holds the choice; after a restart of this
        // server the other computers may come back first, so the account's copy stands in.
        if (roster->targetOf(uid).isEmpty())
            if (const auto user = context.adminDb().adminRead(QStringLiteral("users/") + uid)) {
                const Json account = user->data.toJson();
                if (const Json *chosen = json::object(json::member(account, "preferredComputer")))
                    roster->adoptStoredTarget(uid, json::scalarText(*chosen, "id"));
            }
        roster->sendRoster(uid);
    } else if (type == QLatin1String("capabilities_changed")) {
        if (roster->updateCapabilities(id, frame)) roster->sendRoster(uid, id);
    } else if (type == QLatin1String("user_activity")) {
        if (roster->updateActivity(id, frame)) roster->sendRoster(uid, id);
    } else if (type == QLatin1String("set_target")) {
        roster->setTarget(id, frame);
        roster->sendRoster(uid);
    } else if (type == QLatin1String("tool_response")) {
        roster->answer(id, frame);
    } else if (type == QLatin1String("companion_lease")) {
        const Json held = CompanionEndpoints::claimLease(context, uid, json::text(frame, "host_id").trimmed());
        Json answer{{"type", "companion_lease"}};
        for (const auto &[key, value] : held.items()) answer[key] = value;
        socket->sendText(QString::fromUtf8(dumpJson(answer)));
    } else if (type == QLatin1String("ping")) {
        // Control-frame pings are answered by the socket; this is for a client that pings with a frame.
        socket->sendText(QStringLiteral(R"({"type":"pong"})"));
    }
    // tool_progress and anything else: nothing here listens for them yet.
}

void DeviceChannelServer::Impl::onGone(ChannelSocket *socket) {
    const auto link = links.find(socket);
    if (link == links.end()) return;
    const DeviceRoster::LinkId id = link->second;
    links.erase(link);
    quietChecks.erase(socket);
    const QString uid = roster->uidOf(id);
    const bool listed = roster->isRegistered(id);
    roster->close(id);
    if (listed) roster->sendRoster(uid);
    socket->deleteLater();
}

DeviceChannelServer::DeviceChannelServer(ServerContext &context, QObject *parent)
    : QObject(parent), _d(std::make_unique<Impl>(context)) {
    QObject::connect(&_d->tcp, &QTcpServer::newConnection, this, [d = _d.get()] { d->onTcpConnection(); });
}

DeviceChannelServer::~DeviceChannelServer() { close(); }

bool DeviceChannelServer::listen() {
    if (_d->tcp.isListening()) return true;
    return _d->tcp.listen(QHostAddress::LocalHost, 0);
}

void DeviceChannelServer::adopt(QTcpSocket *socket, const QString &uid) { _d->adopt(socket, uid); }

void DeviceChannelServer::close() {
    _d->tcp.close();
    _d->keepAlive.cancel();
    // Each channel leaves the roster as it goes, so the people's lists stay true.
    std::vector<QPointer<ChannelSocket>> open;
    for (const auto &[socket, link] : _d->links) open.emplace_back(socket);
    for (const QPointer<ChannelSocket> &socket : open) {
        if (!socket) continue;
        _d->onGone(socket);
        // Nothing of this server may hear from it again, even while it is torn down.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
    }
}

QUrl DeviceChannelServer::url() const {
    if (!_d->tcp.isListening()) return {};
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(_d->tcp.serverPort()).arg(QLatin1String(Path)));
}

namespace {

QCoro::Task<Reply> runDeviceTool(std::shared_ptr<DeviceRoster> roster, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return Reply::detail(400, QStringLiteral("Send the tool request as a JSON object."));
    const Json *tool = json::member(*body, "tool");
    if (!tool || !tool->is_string() || json::string(*body, "tool").trimmed().isEmpty())
        co_return Reply::detail(400, QStringLiteral("A tool request needs a tool."));
    const Json *args = json::present(*body, "args");
    if (args && !args->is_object()) co_return Reply::detail(400, QStringLiteral("The tool's args must be a JSON object."));
    QString device = json::string(*body, "device_id").trimmed();
    if (device.isEmpty()) device = roster->targetOf(r.uid);
    if (device.isEmpty()) co_return Reply::detail(400, QStringLiteral("Name the computer with device_id."));
    if (!roster->isConnected(r.uid, device)) co_return Reply::detail(404, QStringLiteral("That computer is not connected."));

    Json frame{{"type", "tool_request"}, {"tool", toStd(json::string(*body, "tool").trimmed())}, {"args", args ? *args : Json::object()}};
    if (const QString agent = json::string(*body, "agent_id").trimmed(); !agent.isEmpty()) frame["agent_id"] = toStd(agent);
    auto asking = roster->ask(r.uid, std::move(frame), DeviceChannelServer::ToolAnswerLimit, device);
    const std::vector<DeviceAnswer> answers = co_await std::move(asking);
    if (answers.empty()) co_return Reply::detail(504, QStringLiteral("The computer did not answer in time."));
    const Json &answer = answers.front().frame;
    Json reply{{"ok", json::isTrue(answer, "ok")}};
    if (json::isTrue(answer, "ok")) reply["result"] = json::valueOf(answer, "result");
    else reply["error"] = toStd(json::text(answer, "error"));
    reply["device"] = toStd(answers.front().deviceId);
    co_return Reply::json(reply);
}

} // namespace

// The channel has its own port; the route that puts tools to a computer is an HTTP one.
void DeviceChannelServer::addRoutes(RouteTable &routes) {
    routes.add("POST", QStringLiteral("/api/devices/tool-request"), Access::Person,
               [roster = _d->roster](Request r) { return runDeviceTool(roster, std::move(r)); });
}

int DeviceChannelServer::openChannels() const { return int(_d->links.size()); }

} // namespace qh::server
