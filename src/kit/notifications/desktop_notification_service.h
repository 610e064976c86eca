#pragma once
#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <optional>
#include <qcorotask.h>
#include <QSet>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "platform/os/desktop_notifier.h"
#include "services/notification/bounded_ordered_map.h"

namespace qh {

// Posts the desktop's notifications for what the server pushes over the device channel,
// for the companion's thinking status and for cards that fall due on this computer. A
// pushed notification may carry up to two buttons from its envelope and a reply field.
// Taps go to NotificationService, which reads the data kept here for quick answers.
class DesktopNotificationService : public QObject {
    Q_OBJECT
public:
    struct QuickAction {
        QString title;
        QString id;
        std::optional<QString> textInputId;  // "reply_input" for the reply field
        bool operator==(const QuickAction &) const = default;
    };
    static constexpr quint32 ThinkingId = 7000001;
    static constexpr qint64 MaxIconBytes = 4 * 1024 * 1024;

    // iconFolder: where downloaded pictures are kept (made owner-only); empty for the cache.
    explicit DesktopNotificationService(QString iconFolder = {}, QObject *parent = nullptr);

    // The registered instance, else the process-wide one.
    static DesktopNotificationService &instance();

    void initialize();
    bool isReady() const { return _ready; }

    QCoro::Task<> handleChannelFrame(Json frame);
    QCoro::Task<> show(QString title, QString body, Json payload, QList<QuickAction> actions,
                       std::optional<QString> pictureUrl = {}, std::optional<QString> senderName = {});
    QCoro::Task<> showThinking(std::optional<QString> pictureUrl, QString text, std::optional<QString> agentName);
    QCoro::Task<> showLoopDue(QString loopId, QString title, QString body);

    // The data a pushed notification carried, by its frame id.
    std::optional<Json> dataForToast(const QString &frameId) const { return _payloads.value(frameId); }

    static std::optional<Json> interactiveEnvelopeOf(const Json &data);
    static QList<QuickAction> quickReplyActions(const QString &frameId, const Json &data);
    static QVariantList macActionsFor(const QList<QuickAction> &actions);
    static QString macCategoryIdFor(const QList<QuickAction> &actions);
    // A local file for the sender's picture (https only, capped), else the mascot, else none.
    QCoro::Task<std::optional<QString>> assistantIconFile(std::optional<QString> pictureUrl);
    QString iconFolder() const { return _iconFolder; }
    // A device ask waits on the person until answered or lapsed: its notification stays on
    // screen (critical) and is taken down once the ask is settled; others are normal.
    static platform::DesktopNotifier::Urgency urgencyFor(const Json &payload);
    // The device asks pending now: the notification of an ask seen pending before and no
    // longer (answered here, on another computer, or lapsed) is closed.
    void asksPending(const QSet<QString> &pending);
    // The companion's status as posted: one replacing notification, an alert without sound.
    static platform::DesktopNotifier::Notification thinkingNotification(const QString &text, const std::optional<QString> &agentName,
                                                                        const std::optional<QString> &icon);

private:
    QCoro::Task<std::optional<QString>> categoryFor(QList<QuickAction> actions);
    QCoro::Task<> post(quint32 key, QString title, QString body, Json payload, std::optional<QString> category,
                       std::optional<QString> icon);
    void post(const platform::DesktopNotifier::Notification &notification);
    bool ensureIconFolder();
    void followAsk(const QString &askId, quint32 key);

    bool _ready = false;
    quint32 _nextId = 9000;
    BoundedOrderedSet _seen{200};
    BoundedOrderedMap<Json> _payloads{50};
    QHash<QString, QString> _iconOfUrl;
    // Device asks with a notification on screen: ask id -> key, and those seen pending.
    QHash<QString, quint32> _askKeys;
    QSet<QString> _askSeen;
    platform::Subscription _asksSub;
    QString _iconFolder;
    QString _mascot;
};

} // namespace qh
