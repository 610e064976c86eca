#include "server/product_server.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/database_outage.h"
#include "platform/cloud/db/document_store_choice.h"
#include "platform/net/loopback_http.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <deque>
#include <set>
#include <utility>

#include "server/cloud/db_stream_service.h"
#include "server/cloud/auth_endpoints.h"
#include "server/cloud/public_share.h"
#include "server/cloud/storage_object_endpoints.h"
#include "server/content_plans/content_plan_endpoints.h"
#include "server/scheduler/calendar_endpoints.h"
#include "server/scheduler/hosted_jobs.h"
#include "server/scheduler/job_claims.h"
#include "server/scheduler/scheduler_endpoints.h"
#include "server/connections/connection_endpoints.h"
#include "server/journal/journal_endpoints.h"
#include "server/meditation/meditation_endpoints.h"
#include "server/life_track/life_track_endpoints.h"
#include "server/media/media_endpoints.h"
#include "server/feed/feed_endpoints.h"
#include "server/sign_in/sign_up_quota.h"
#include "server/feed/feed_post_endpoints.h"
#include "server/feed/feed_post_keys.h"
#include "server/social/outside_post_endpoints.h"
#include "server/social/post_list_endpoints.h"
#include "server/social/post_text_endpoints.h"
#include "server/tools/browser_llm_endpoints.h"
#include "server/story/story_entity_endpoints.h"
#include "server/story/story_turn_endpoints.h"
#include "server/characters/character_recommendation_endpoints.h"
#include "server/characters/journal_idea_endpoints.h"
#include "server/avatars/avatar_recommendation_endpoints.h"
#include "server/avatars/avatar_account_endpoints.h"
#include "server/avatars/avatar_automation_endpoints.h"
#include "server/chat/avatar_conversation_endpoints.h"
#include "server/feed/journal_questions_endpoints.h"
#include "server/music/music_endpoints.h"
#include "server/notifications/review_endpoints.h"
#include "server/notifications/action_required_endpoints.h"
#include "server/notifications/notification_endpoints.h"
#include "server/agent/agent_endpoints.h"
#include "server/agent/companion_endpoints.h"
#include "server/device/device_channel_server.h"
#include "server/event_stream.h"
#include "server/http_connection.h"
#include "server/loops/ask_endpoints.h"
#include "server/loops/download_page.h"
#include "server/loops/loop_run_endpoints.h"
#include "server/loops/loop_tool_endpoints.h"
#include "server/model/model_proxy.h"
#include "server/person_check.h"
#include "server/verified_tokens.h"
#include "server/sign_in/sign_in_service.h"
#include "server/tools/tool_endpoints.h"
#include "server/account/account_endpoints.h"
#include "server/account/storage_endpoints.h"
#include "server/workers/worker_script_endpoints.h"
#include "server/recordings/recording_endpoints.h"
#include "server/studio/social_draft_endpoints.h"
#include "server/videos/video_endpoints.h"
#include "server/tools/recall_endpoints.h"
#include "server/tools/board_endpoints.h"
#include "server/tools/decision_endpoints.h"
#include "server/tools/playbook_endpoints.h"
#include "server/device/screen_tool_endpoints.h"
#include "server/tools/make_tool_endpoints.h"
#include "server/tools/make_generation_tools.h"
#include "server/tools/make_astrology.h"
#include "server/life_model/context_signal_endpoints.h"
#include "server/life_model/life_model_endpoints.h"

namespace qh::server {

namespace {

// "127.0.0.1:8787", "[::1]:8787".
QString hostAndPort(const QHostAddress &address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                                                                               : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

} // namespace

struct ProductServer::Impl {
    Options options;
    ServerContext context;
    RouteTable routes;
    std::unique_ptr<QTcpServer> tcp;
    // Completes the upgrades of the WebSocket routes, on sockets the main port accepted.
    QWebSocketServer sockets{QStringLiteral("quarnhold-server"), QWebSocketServer::NonSecureMode};
    std::set<HttpConnection *> connections;
    // Connections taken from an address that had its fill waiting, unread, in the order they
    // came: each is let in as one of the address's waiting connections goes on (or makes room).
    struct Held {
        QPointer<QTcpSocket> socket;
        platform::Timestamp since;
    };
    QHash<QHostAddress, std::deque<Held>> held;
    platform::TimerHandle heldWatch;
    bool admitting = false;
    ~Impl() { heldWatch.cancel(); }
    bool running = false;
    QString error;
    QObject *owner = nullptr;

    std::unique_ptr<SignInService> signIn;
    std::unique_ptr<ModelProxy> modelProxy;
    std::unique_ptr<AgentEndpoints> agent;
    std::unique_ptr<DeviceChannelServer> deviceChannel;
    std::unique_ptr<ToolEndpoints> tools;
    std::unique_ptr<RecallEndpoints> recall;
    std::unique_ptr<FeedPostKeys> feedKeys;
    std::unique_ptr<HostedJobs> jobs;

    void accept();
    void admit(QTcpSocket *socket);
    void hold(QTcpSocket *socket);
    int waitingFrom(const QHostAddress &peer) const;
    // Lets in what an address holds as far as its waiting connections leave room; those waiting
    // past their grace make room while any are held, and a held one past its time is refused.
    void admitHeld(const QHostAddress &peer);
    void watchHeld();
    static void refuseBusy(QTcpSocket *socket);
    bool isSocketRoute(const Request &request) const;
    void takeSocket(QTcpSocket *socket, Request request);
    void acceptSockets();
    std::optional<Reply> screen(Request &request);
    std::optional<Reply> screenChecked(Request &request);
    QCoro::Task<Reply> dispatch(Request request);
};

void ProductServer::Impl::accept() {
    while (QTcpSocket *socket = tcp->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        // After those the address already holds, in turn.
        if (held.contains(peer) || waitingFrom(peer) >= options.limits.maxWaitingPerPeer) hold(socket);
        else admit(socket);
    }
}

void ProductServer::Impl::admit(QTcpSocket *socket) {
    HttpConnection::Hooks hooks;
    hooks.screen = [this](Request &r) { return screen(r); };
    hooks.dispatch = [this](Request r) { return dispatch(std::move(r)); };
    hooks.waiting = [this](HttpConnection *c) { admitHeld(c->peer()); };
    hooks.takesSocket = [this](const Request &r) { return isSocketRoute(r); };
    hooks.takeSocket = [this](QTcpSocket *s, Request r) { takeSocket(s, std::move(r)); };
    auto *connection = new HttpConnection(socket, options.limits, std::move(hooks), owner);
    connections.insert(connection);
    QObject::connect(connection, &HttpConnection::closed, owner, [this](HttpConnection *c) {
        connections.erase(c);
        c->deleteLater();
        admitHeld(c->peer());
    });
}

int ProductServer::Impl::waitingFrom(const QHostAddress &peer) const {
    return int(std::count_if(connections.begin(), connections.end(), [&](HttpConnection *c) { return c->isWaiting() && c->peer() == peer; }));
}

// People behind one address (an office's router) connect at once: those past the address's
// waiting connections wait their turn unread, costing a socket each, up to a bound.
void ProductServer::Impl::hold(QTcpSocket *socket) {
    std::deque<Held> &queue = held[socket->peerAddress()];
    if (int(queue.size()) >= options.limits.maxHeldPerPeer) {
        qInfo().noquote() << "[server] an address has" << queue.size() << "connections waiting their turn: one more refused";
        refuseBusy(socket);
        return;
    }
    socket->setParent(owner);
    // What it sends waits in the system's buffers, not the server's.
    socket->setReadBufferSize(1);
    queue.push_back({socket, platform::Clock::current().now()});
    if (!heldWatch.isActive())
        heldWatch = platform::Clock::current().periodic(std::chrono::milliseconds(100), [this] { watchHeld(); });
}

void ProductServer::Impl::admitHeld(const QHostAddress &peer) {
    // A connection let in or closed here tells of it again: that is taken by the loop below.
    if (admitting) return;
    admitting = true;
    const auto done = qScopeGuard([this] { admitting = false; });
    const auto it = held.find(peer);
    if (it == held.end()) return;
    std::deque<Held> &queue = *it;
    const platform::Timestamp now = platform::Clock::current().now();
    const std::int64_t grace = std::chrono::duration_cast<std::chrono::microseconds>(options.limits.waitingGrace).count();
    const std::int64_t patience = std::chrono::duration_cast<std::chrono::microseconds>(options.limits.head).count();
    while (!queue.empty()) {
        if (!queue.front().socket || queue.front().socket->state() != QAbstractSocket::ConnectedState) {
            if (queue.front().socket) queue.front().socket->deleteLater();
            queue.pop_front();
            continue;
        }
        if (now.micros() - queue.front().since.micros() >= patience) {
            refuseBusy(queue.front().socket);
            queue.pop_front();
            continue;
        }
        if (waitingFrom(peer) >= options.limits.maxWaitingPerPeer) {
            // One that has waited past its grace (idle, or a head that does not come) makes room.
            HttpConnection *longest = nullptr;
            for (HttpConnection *c : connections)
                if (c->isWaiting() && c->peer() == peer && (!longest || c->waitingSince() < longest->waitingSince())) longest = c;
            if (!longest || now.micros() - longest->waitingSince().micros() < grace) break;
            longest->abort();
            continue;
        }
        QTcpSocket *socket = queue.front().socket;
        queue.pop_front();
        admit(socket);
    }
    if (queue.empty()) held.erase(it);
    if (held.isEmpty()) heldWatch.cancel();
}

void ProductServer::Impl::watchHeld() {
    const QList<QHostAddress> peers = held.keys();
    for (const QHostAddress &peer : peers) admitHeld(peer);
}

void ProductServer::Impl::refuseBusy(QTcpSocket *socket) {
    // Answered unread, in words a person is shown: an app's stream reads the status line's.
    const QByteArray words = "Too many connections from this address are waiting to be served; try again in a moment.";
    const QByteArray body = "{\"detail\":\"" + words + "\"}";
    socket->write("HTTP/1.1 503 " + words + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

namespace {

bool isUpgrade(const Request &request) {
    return request.method == "GET" && request.header("Upgrade").trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
}

} // namespace

bool ProductServer::Impl::isSocketRoute(const Request &request) const {
    return isUpgrade(request) && (request.path == QLatin1String(DeviceChannelServer::Path) || routes.findSocket(request.path));
}

void ProductServer::Impl::takeSocket(QTcpSocket *socket, Request request) {
    if (request.path == QLatin1String(DeviceChannelServer::Path)) {
        deviceChannel->adopt(socket, request.uid);
        return;
    }
    // Until the upgrade completes; the WebSocket then holds it.
    socket->setParent(&sockets);
    sockets.handleConnection(socket);
}

void ProductServer::Impl::acceptSockets() {
    while (QWebSocket *socket = sockets.nextPendingConnection()) {
        socket->setParent(nullptr);
        // A message may be as large as a request's body, unless its handler says otherwise.
        socket->setMaxAllowedIncomingMessageSize(quint64(options.limits.maxBodyBytes));
        const SocketHandler *handler = routes.findSocket(socket->requestUrl().path());
        if (!handler) {
            socket->close(QWebSocketProtocol::CloseCodeBadOperation);
            socket->deleteLater();
            continue;
        }
        // Its connection goes with it: the handler reads what is still to be sent (under TLS,
        // the encrypted bytes the WebSocket does not count).
        for (QAbstractSocket *c : sockets.findChildren<QAbstractSocket *>(Qt::FindDirectChildrenOnly))
            if (c->peerPort() == socket->peerPort() && c->localPort() == socket->localPort() && c->peerAddress() == socket->peerAddress()) {
                c->setParent(socket);
                break;
            }
        (*handler)(socket);
    }
}

namespace {

// Thrown through the screen's checks, a database that is away for a moment answers as 503.
Reply databaseAway() { return Reply::detail(503, QStringLiteral("The database cannot be reached just now; try again shortly.")); }

} // namespace

std::optional<Reply> ProductServer::Impl::screen(Request &request) {
    try {
        return screenChecked(request);
    } catch (const std::exception &e) {
        if (!platform::cloud::isPassingOutage(e)) throw;
        qWarning().noquote() << "[server]" << request.method << request.path << "failed: the database cannot be reached";
        return databaseAway();
    }
}

std::optional<Reply> ProductServer::Impl::screenChecked(Request &request) {
    if (!context.isOwnHost(request.header("Host")))
        return Reply::detail(421, QStringLiteral("This server answers only at its own address, %1.").arg(context.origin));
    if (isUpgrade(request) && !isSocketRoute(request))
        return Reply::detail(404, QStringLiteral("There is no WebSocket at %1.").arg(request.path));
    if (isSocketRoute(request)) {
        // Programs send no Origin; a browser names the page, which must be the server's own.
        const QByteArray origin = request.header("Origin");
        if (!origin.isEmpty() && !context.isOwnOrigin(QString::fromLatin1(origin)))
            return Reply::detail(403, QStringLiteral("This WebSocket takes no page but the server's own."));
        if (request.path != QLatin1String(DeviceChannelServer::Path)) return std::nullopt;
        const PersonCheck person = checkPerson(context, request.header("Authorization"));
        if (!person.valid()) return Reply::detail(401, QStringLiteral("Sign in first: the device channel needs your ID token."));
        request.uid = person.uid;
        return std::nullopt;
    }
    std::optional<RouteTable::Match> match = routes.find(request.method, request.path);
    if (!match) return std::nullopt;
    request.route = match->route;
    request.params = std::move(match->params);
    if (match->route->jsonBody) {
        const QByteArray type = request.header("Content-Type").split(';').value(0).trimmed().toLower();
        if (type != "application/json") return Reply::detail(415, QStringLiteral("Send this request as application/json."));
    }
    if (match->route->access == Access::Person) {
        // Before the body: a caller without a valid token gets nothing read.
        PersonCheck person = checkPerson(context, request.header("Authorization"));
        switch (person.result) {
        case PersonCheck::Result::Missing:
            return Reply::detail(401, QStringLiteral("Sign in first: this call needs your ID token."));
        case PersonCheck::Result::Invalid:
            return Reply::detail(401, QStringLiteral("Sign in again: your ID token is not valid or has expired."));
        case PersonCheck::Result::UnknownAccount:
            return Reply::detail(401, QStringLiteral("Sign in again: this account is no longer known here."));
        case PersonCheck::Result::Valid:
            break;
        }
        request.uid = person.uid;
        request.claims = std::move(person.claims);
        if (match->route->writesForOthers)
            if (auto refused = PublicShare::of(context).refusalFor(request.uid)) return refused;
    }
    return std::nullopt;
}

QCoro::Task<Reply> ProductServer::Impl::dispatch(Request request) {
    if (!request.route) {
        std::optional<RouteTable::Match> match = routes.find(request.method, request.path);
        if (!match) co_return RouteTable::notOffered(request.path);
        request.route = match->route;
        request.params = std::move(match->params);
    }
    const Handler &handler = request.route->handler;
    Reply reply = co_await handler(std::move(request));
    co_return reply;
}

// ---- ProductServer

ProductServer::ProductServer(Options options, QObject *parent) : QObject(parent), _d(std::make_unique<Impl>()) {
    _d->options = std::move(options);
    _d->owner = this;
    if (_d->options.tls) {
        auto ssl = std::make_unique<QSslServer>();
        ssl->setSslConfiguration(*_d->options.tls);
        ssl->setHandshakeTimeout(int(_d->options.limits.head.count()));
        // Sockets still in their handshake count as pending: a few stalled ones must not stop
        // the server taking new connections.
        ssl->setMaxPendingConnections(1024);
        _d->tcp = std::move(ssl);
    } else {
        _d->tcp = std::make_unique<QTcpServer>();
    }
    // Once a socket is ready for requests: for TLS, after its handshake.
    QObject::connect(_d->tcp.get(), &QTcpServer::pendingConnectionAvailable, this, [d = _d.get()] { d->accept(); });
    QObject::connect(&_d->sockets, &QWebSocketServer::newConnection, this, [d = _d.get()] { d->acceptSockets(); });
    _d->context.cloud = _d->options.cloud;
    _d->context.dataDirectory = _d->options.dataDirectory;
    if (_d->options.cloud)
        _d->context.store = platform::cloud::DocumentStoreChoice::postgresUriFor(
            platform::cloud::DocumentStoreChoice::databaseFolderOf(_d->options.cloud->dataDirectory()));
    _d->context.jobClaims = std::make_shared<JobClaims>(_d->context.store);
    _d->context.verifiedTokens = std::make_shared<VerifiedTokens>();
    _d->context.signUps = std::make_shared<SignUpQuota>();
    _d->context.resolveHost = _d->options.resolveHost ? _d->options.resolveHost : HostResolver(PageFetch::systemResolve);
    _d->signIn = std::make_unique<SignInService>(_d->context);
    _d->modelProxy = std::make_unique<ModelProxy>(_d->context);
    _d->agent = std::make_unique<AgentEndpoints>(_d->context);
    _d->deviceChannel = std::make_unique<DeviceChannelServer>(_d->context);
    _d->signIn->addRoutes(_d->routes);
    _d->modelProxy->addRoutes(_d->routes);
    _d->agent->addRoutes(_d->routes);
    _d->deviceChannel->addRoutes(_d->routes);
    DbStreamService::addRoutes(_d->routes, _d->context);
    _d->tools = std::make_unique<ToolEndpoints>(_d->context);
    _d->tools->addRoutes(_d->routes);
    _d->recall = std::make_unique<RecallEndpoints>(_d->context);
    _d->recall->addRoutes(_d->routes);
    BoardEndpoints::addRoutes(_d->routes, _d->context);
    PlaybookEndpoints::addRoutes(_d->routes, _d->context);
    DecisionEndpoints::addRoutes(_d->routes, _d->context);
    NotificationEndpoints::addRoutes(_d->routes, _d->context);
    CompanionEndpoints::addRoutes(_d->routes, _d->context);
    ActionRequiredEndpoints::addRoutes(_d->routes, _d->context);
    ReviewEndpoints::addRoutes(_d->routes, _d->context);
    ContentPlanEndpoints::addRoutes(_d->routes, _d->context);
    ConnectionEndpoints::addRoutes(_d->routes);
    MusicEndpoints::addRoutes(_d->routes, _d->context);
    JournalEndpoints::addRoutes(_d->routes, _d->context);
    MeditationEndpoints::addRoutes(_d->routes, _d->context);
    LifeTrackEndpoints::addRoutes(_d->routes, _d->context);
    MediaEndpoints::addRoutes(_d->routes, _d->context);
    if (_d->context.cloud) _d->feedKeys = std::make_unique<FeedPostKeys>(_d->context.adminDb());
    FeedEndpoints::addRoutes(_d->routes, _d->context);
    FeedPostEndpoints::addRoutes(_d->routes, _d->context);
    PostTextEndpoints::addRoutes(_d->routes, _d->context);
    BrowserLlmEndpoints::addRoutes(_d->routes, _d->context);
    OutsidePostEndpoints::addRoutes(_d->routes, _d->context);
    PostListEndpoints::addRoutes(_d->routes, _d->context);
    StoryEntityEndpoints::addRoutes(_d->routes, _d->context);
    StoryTurnEndpoints::addRoutes(_d->routes, _d->context);
    JournalQuestionsEndpoints::addRoutes(_d->routes, _d->context);
    LoopRunEndpoints::addRoutes(_d->routes, _d->context);
    AskEndpoints::addRoutes(_d->routes, _d->context);
    DownloadPage::addRoutes(_d->routes);
    LoopToolEndpoints::addRoutes(_d->routes, _d->context);
    CalendarEndpoints::addRoutes(_d->routes, _d->context);
    SchedulerEndpoints::addRoutes(_d->routes, _d->context);
    StorageEndpoints::addRoutes(_d->routes, _d->context);
    AccountEndpoints::addRoutes(_d->routes, _d->context);
    WorkerScriptEndpoints::addRoutes(_d->routes);
    AvatarAccountEndpoints::addRoutes(_d->routes, _d->context);
    AvatarAutomationEndpoints::addRoutes(_d->routes, _d->context);
    AvatarConversationEndpoints::addRoutes(_d->routes, _d->context);
    CharacterRecommendationEndpoints::addRoutes(_d->routes, _d->context);
    JournalIdeaEndpoints::addRoutes(_d->routes, _d->context);
    AvatarRecommendationEndpoints::addRoutes(_d->routes, _d->context);
    SocialDraftEndpoints::addRoutes(_d->routes, _d->context);
    RecordingEndpoints::addRoutes(_d->routes, _d->context);
    VideoEndpoints::addRoutes(_d->routes, _d->context);
    ScreenToolEndpoints::addRoutes(_d->routes, _d->context);
    MakeToolEndpoints::addRoutes(_d->routes, _d->context);
    MakeGenerationTools::addRoutes(_d->routes, _d->context);
    MakeAstrology::addRoutes(_d->routes, _d->context);
    ContextSignalEndpoints::addRoutes(_d->routes, _d->context);
    LifeModelEndpoints::addRoutes(_d->routes, _d->context);
    AuthEndpoints::addRoutes(_d->routes, _d->context);
    StorageObjectEndpoints::addRoutes(_d->routes, _d->context);
}

ProductServer::~ProductServer() { stop(); }

bool ProductServer::start() {
    Impl &d = *_d;
    if (d.running) return true;
    if (!d.context.cloud) {
        d.error = QStringLiteral("no cloud project to serve");
        return false;
    }
    const Options &o = d.options;
    const bool loopback = o.address.isLoopback();
    if (!loopback && !o.tls) {
        d.error = QStringLiteral("refusing to listen on %1 without TLS: beyond loopback it needs a certificate").arg(o.address.toString());
        return false;
    }
    if (!loopback && o.publicOrigin.isEmpty()) {
        d.error = QStringLiteral("listening on %1 needs the public origin the apps reach it at").arg(o.address.toString());
        return false;
    }
    if (!d.context.dataDirectory.isEmpty()) {
        QDir().mkpath(d.context.dataDirectory);
        QFile::setPermissions(d.context.dataDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!d.tcp->listen(o.address, o.port)) {
        d.error = QStringLiteral("cannot listen on %1: %2").arg(hostAndPort(o.address, o.port), d.tcp->errorString());
        return false;
    }
    d.running = true;
    // What the process needs of the database is opened now: a connection opened later may find
    // every slot taken.
    if (d.context.jobClaims) d.context.jobClaims->open();
    if (d.signIn) d.signIn->openStores();
    const quint16 port = d.tcp->serverPort();
    d.context.origin = o.publicOrigin.isEmpty()
                         ? (o.tls ? QStringLiteral("https://") : QStringLiteral("http://")) + hostAndPort(o.address, port)
                         : QUrl(o.publicOrigin).adjusted(QUrl::StripTrailingSlash).toString();
    d.context.certificateFingerprint = o.tls ? fingerprintOf(o.tls->localCertificate()) : QString();
    // The app's own calls to a plain loopback server skip the access manager.
    if (plainLoopback()) platform::net::loopback::registerServer(port);
    if (o.deviceChannelPort && !d.deviceChannel->listen()) qWarning().noquote() << "[server] the device channel could not listen";
    if (!d.jobs) d.jobs = std::make_unique<HostedJobs>(d.context);
    d.jobs->start();
    qInfo().noquote() << "[server] serving on" << d.context.origin;
    if (!d.context.certificateFingerprint.isEmpty())
        qInfo().noquote() << "[server] certificate SHA-256" << d.context.certificateFingerprint;
    return true;
}

void ProductServer::stop() {
    Impl &d = *_d;
    if (!d.running) return;
    d.running = false;
    if (plainLoopback()) platform::net::loopback::unregisterServer(d.tcp->serverPort());
    d.tcp->close();
    d.deviceChannel->close();
    if (d.jobs) d.jobs->stop();
    // Open streams are abandoned with their connections, so their handlers stop feeding them.
    const std::set<HttpConnection *> open = std::exchange(d.connections, {});
    for (HttpConnection *connection : open) {
        QObject::disconnect(connection, nullptr, this, nullptr);
        QObject::disconnect(connection, nullptr, d.owner, nullptr);
        connection->abort();
        connection->deleteLater();
    }
    d.heldWatch.cancel();
    for (auto &queue : std::exchange(d.held, {}))
        for (Impl::Held &h : queue)
            if (h.socket) {
                h.socket->abort();
                h.socket->deleteLater();
            }
}

bool ProductServer::plainLoopback() const {
    return !_d->options.tls && _d->options.publicOrigin.isEmpty() && _d->options.address.isLoopback();
}

bool ProductServer::isRunning() const { return _d->running; }
quint16 ProductServer::port() const { return _d->tcp->isListening() ? _d->tcp->serverPort() : 0; }
QString ProductServer::origin() const { return port() ? _d->context.origin : QString(); }
QString ProductServer::errorString() const { return _d->error; }
QString ProductServer::certificateFingerprint() const { return _d->context.certificateFingerprint; }

QString ProductServer::fingerprintOf(const QSslCertificate &certificate) {
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}
RouteTable &ProductServer::routes() { return _d->routes; }
ServerContext &ProductServer::context() { return _d->context; }
DeviceChannelServer &ProductServer::deviceChannel() { return *_d->deviceChannel; }

} // namespace qh::server
