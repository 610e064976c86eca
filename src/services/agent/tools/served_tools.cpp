#include "services/agent/tools/served_tools.h"

#include <QDebug>
#include <QPointer>
#include <memory>
#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/json_fields.h"
#include "platform/registry/registry.h"
#include "services/agent/tools/local_tools.h"
#include "services/agent/tools/web_client.h"

namespace qh {

namespace {

std::optional<QString> serverToolOfRow(const auto &row) {
    if (!row.route) return std::nullopt;
    const ToolRoute route = row.route(Json::object());
    const QString &tag = route.tag;
    if (tag == route_tag::kServer || tag == route_tag::kServerUser || tag == route_tag::kWebsite) {
        const QString tool = json::string(route.arguments, "_tool").trimmed();
        return tool.isEmpty() ? std::nullopt : std::optional<QString>(tool);
    }
    static const QHash<QString, QString> fixed{
        {route_tag::kWebSearch, QStringLiteral("web_search")},
        {route_tag::kRecall, QStringLiteral("recall")},
        {route_tag::kAstrology, QStringLiteral("astrology")},
        {route_tag::kAvatars, QStringLiteral("avatars")},
        {route_tag::kInspect, QStringLiteral("inspect_media")},
        {route_tag::kSong, QStringLiteral("music_generation")},
    };
    const auto found = fixed.constFind(tag);
    if (found == fixed.cend()) return std::nullopt;
    return *found;
}

// Table name to the server tool it calls, for the rows that call one. The table never changes.
const QHash<QString, QString> &serverNames() {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> out;
        for (const auto &row : kLocalTools())
            if (const auto server = serverToolOfRow(row)) out.insert(row.name, *server);
        // Runs on this computer, but with the worker script the server hands out.
        out.insert(QStringLiteral("export_project"), QStringLiteral("export_worker"));
        return out;
    }();
    return names;
}

} // namespace

ServedTools::ServedTools(QObject *parent) : QObject(parent) {}
ServedTools::~ServedTools() = default;

ServedTools &ServedTools::instance() {
    auto &registry = platform::Registry::instance();
    if (auto found = registry.tryFind<ServedTools>()) return *found;
    return *registry.put(std::make_shared<ServedTools>(), {.permanent = true});
}

void ServedTools::install() {
    if (_authSub.isActive()) return;
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth) return;
    QPointer<ServedTools> self(this);
    // Called with the current state first, so a person already signed in is read at once.
    _authSub = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
        if (!self) return;
        const QString uid = user ? user->uid : QString();
        if (uid == self->_uid && self->_origin == EnvConfig::serverOrigin()) return;
        self->forget();
        self->_uid = uid;
        if (!uid.isEmpty()) platform::fireAndForget(self->refresh(), QStringLiteral("[tools]"));
    });
}

void ServedTools::forget() {
    const bool had = _served.has_value();
    _served.reset();
    _origin.clear();
    if (had) emit servedChanged();
}

QCoro::Task<> ServedTools::refresh() {
    const QString uid = SignedInUser::uid();
    const QString origin = EnvConfig::serverOrigin();
    // Called at once, while this object is alive; read() guards itself across its wait.
    return _reading.run([this, uid, origin] { return read(uid, origin); });
}

QCoro::Task<> ServedTools::read(QString uid, QString origin) {
    QPointer<ServedTools> self(this);
    auto client = std::make_shared<WebClient>(false, origin);
    auto asking = client->servedTools();
    const WebClient::ServedToolList list = co_await std::move(asking);
    // Another person, or another server, by now: this answer is not theirs.
    if (!self || uid.isEmpty() || SignedInUser::uid() != uid || EnvConfig::serverOrigin() != origin) co_return;
    if (list.kind == WebClient::ServedToolList::Kind::Failed) {
        qDebug().noquote() << "[tools] the server's tool list could not be read; keeping what was known";
        co_return;
    }
    self->_uid = uid;
    self->_origin = origin;
    if (list.kind == WebClient::ServedToolList::Kind::NotPublished) self->_served.reset();
    else self->_served = QSet<QString>(list.names.cbegin(), list.names.cend());
    emit self->servedChanged();
}

bool ServedTools::offers(const QString &localTool) const {
    if (!_served) return true;
    const auto server = serverNames().constFind(localTool);
    if (server == serverNames().cend()) return true;
    if (const QString origin = EnvConfig::serverOrigin(); _origin != origin) {
        // The app talks to another server now: its own list is read (once), and until then the
        // table is whole.
        if (_askedAfterChange != origin) {
            _askedAfterChange = origin;
            platform::fireAndForget(const_cast<ServedTools *>(this)->refresh(), QStringLiteral("[tools]"));
        }
        return true;
    }
    return _served->contains(*server);
}

std::optional<QString> ServedTools::serverToolOf(const QString &rowName) {
    const auto found = serverNames().constFind(rowName);
    if (found == serverNames().cend()) return std::nullopt;
    return *found;
}

} // namespace qh
