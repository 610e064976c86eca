#pragma once
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include "platform/json.h"

namespace qh::platform {

// Local notifications through the desktop's notification server (the freedesktop interface
// on the session bus). A notification shown again under the same key replaces the earlier
// one; clicking it or one of its buttons, or replying in its field, hands the response to the
// tap handler. UI thread.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    struct Action {
        QString id;
        QString title;
        bool textInput = false;
        QString buttonTitle;  // text-input actions only
        QString placeholder;  // text-input actions only
        bool operator==(const Action &) const = default;
    };
    // What Notify takes for a set of actions.
    struct Expanded {
        QStringList actions;  // key, label, key, label, …
        QVariantMap hints;
        QString replyActionId;        // the action behind the server's reply field
        QSet<QString> fieldlessReplies;  // text-input actions shown as plain buttons
    };
    // The freedesktop urgency levels: critical stays on screen until answered.
    enum class Urgency : uchar { low = 0, normal = 1, critical = 2 };
    // The app's icon in the icon theme and its desktop entry's name, so that the server shows
    // and groups the notifications as the app's.
    static constexpr const char *AppIcon = "quarnhold";
    static constexpr const char *DesktopEntry = "quarnhold";

    struct Notification {
        quint32 key = 0;  // ours; the server numbers its notifications itself
        QString title;
        QString body;
        Json payload = Json::object();
        QList<Action> actions;
        // A registered category, expanded into its actions (after `actions`).
        QString category;
        // A local picture file.
        QString imagePath;
        // Shown without a sound (a status that replaces itself often).
        bool silent = false;
        Urgency urgency = Urgency::normal;
    };
    struct Response {
        quint32 key = 0;
        QString actionId;  // empty for a click on the body
        QString input;     // the typed reply
        Json payload;
        // A reply action pressed as a plain button: this server has no reply field.
        bool replyWithoutField = false;
    };
    using TapHandler = std::function<void(const Response &response)>;
    using CategoryResolver = std::function<std::optional<QList<Action>>(const QString &id)>;

    // service: the bus name of the notification server (tests run their own); bus: the
    // connection to reach it through (the session bus when empty).
    explicit DesktopNotifier(QString service = QStringLiteral("org.freedesktop.Notifications"), QObject *parent = nullptr,
                             QString busName = {});
    ~DesktopNotifier() override;

    // The process's notifier on the standard server.
    static DesktopNotifier &instance();

    // A reply field needs a server that lists "inline-reply"; elsewhere the first text-input
    // action becomes a button, and further ones always do.
    static Expanded expand(const QList<Action> &actions, bool serverHasInlineReply);
    // The Notify hints of one notification with its expanded actions.
    static QVariantMap hintsFor(const Notification &notification, const Expanded &expanded);

    void setTapHandler(TapHandler handler) { _onTap = std::move(handler); }
    // Where category ids are looked up (the executable's table).
    void setCategoryResolver(CategoryResolver resolver) { _categories = std::move(resolver); }
    // Started, not awaited; a missing server or a refusal is logged. Asks the server's
    // capabilities once, before the first notification.
    void show(const Notification &notification);
    // Takes the key's notification off the screen (one the server keeps until closed, such as
    // an urgent one, would stay after it was answered elsewhere). Nothing when none shows.
    void close(quint32 key);
    // The server's id of a key's notification, 0 when none is showing.
    quint32 serverIdOf(quint32 key) const { return _serverIdOfKey.value(key, 0); }

signals:
    // Each Notify answered (for tests and logs).
    void posted(quint32 key, quint32 serverId);

private slots:
    void onActionInvoked(quint32 id, const QString &action);
    void onReplied(quint32 id, const QString &text);
    void onClosed(quint32 id, quint32 reason);

private:
    // Asks the server to close its notification `id`.
    void closeServerId(quint32 id);
    struct Posted {
        quint32 key = 0;
        Json payload;
        Expanded expanded;
    };
    void post(const Notification &notification);
    QDBusConnection bus() const;
    void followServer(QDBusConnection &connection);

    QString _service;
    QString _busName;
    TapHandler _onTap;
    CategoryResolver _categories;
    std::optional<bool> _inlineReply;  // unknown until asked
    bool _asking = false;
    bool _following = false;
    QList<Notification> _waiting;
    QHash<quint32, quint32> _serverIdOfKey;
    QHash<quint32, Posted> _posted;
};

} // namespace qh::platform
