#pragma once
#include <QString>
#include <QStringList>
#include <QList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// One WhatsApp account as the local service reports it.
struct WhatsAppAccount {
    QString id;
    QString label;
    std::optional<QString> number;
    bool linked = false;
    bool connected = false;
    bool loggedOut = false;
    bool unreadable = false;
    bool awareness = false;
    std::optional<QString> avatar;

    static WhatsAppAccount fromJson(const Json &map);
    // The person's own WhatsApp: only it reads new messages and learns.
    bool isPersonal() const { return id == QLatin1String("personal"); }
};

enum class WhatsAppRowState { checking, connected, connecting, computerOffline, loggedOut, notConnected, unknown };

// The decided link of one avatar.
struct AvatarWhatsAppView {
    WhatsAppRowState state = WhatsAppRowState::checking;
    std::optional<WhatsAppAccount> account;
    QList<WhatsAppAccount> free;

    static AvatarWhatsAppView checking() { return {}; }
    static AvatarWhatsAppView decide(const QString &avatarId, const std::optional<Json> &linkStatus,
                                     const std::optional<Json> &whatsAppStatus);
    static bool offTheMesh(const Json &linkStatus);
    QString words() const;
    static QString formatPhone(const std::optional<QString> &number);
};

// This application's side of an avatar's WhatsApp link: every call answers, none throws.
class AvatarWhatsApp {
public:
    AvatarWhatsApp() = delete;
    using Invoke = std::function<QCoro::Task<Json>(QString method, Json params, std::chrono::seconds timeout)>;
    using Post = std::function<QCoro::Task<std::pair<int, QByteArray>>(QString path, Json body, std::chrono::seconds timeout)>;

    // The result map, or {"_error": text} when the call failed.
    static QCoro::Task<Json> _local(QString method, Json params = Json::object(),
                                    std::chrono::seconds timeout = std::chrono::seconds(20));

    static QCoro::Task<AvatarWhatsAppView> view(QString avatarId);
    static QCoro::Task<Json> link(QString avatarId, QString avatarName, QString phone);
    static QCoro::Task<std::optional<QString>> assign(QString accountId, QString avatarId, QString avatarName);
    static QCoro::Task<std::optional<QString>> unlink(QString accountId);
    static QCoro::Task<std::optional<QString>> unassign(QString accountId);
    static QCoro::Task<std::optional<QString>> setAwareness(QString accountId, bool awareness);
    static QCoro::Task<QString> learn(QString avatarId);
    static QCoro::Task<std::optional<Json>> tool(QString avatarId);
    static QCoro::Task<bool> reconnect();

    // The text the connect sheet shows when no pairing code came.
    static QString linkErrorWords(const Json &raw);
    // The body of the learn tool's request.
    static Json toolBody(const QString &avatarId);

    // Seams: the local service, the product server and the mesh repair. Tests set them;
    // without a local service on this computer every call answers that it is not running.
    static Invoke &invoke();
    static Post &post();
    static std::function<QCoro::Task<bool>()> &repair();
    static std::function<bool(const Json &)> &needsRepair();
};

} // namespace qh
