#pragma once
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/models/keyed_list_model.h"
#include "platform/time/clock.h"
#include "services/notification/notification_action_model.h"

namespace qh {

// One card of the history list.
struct NotificationHistoryRow {
    QString id;  // the body key, made unique by position when two entries share it
    QString title;
    QString body;
    QString statusLabel;
    QString statusIcon;
    QString statusColor;
    QString age;
    bool expanded = false;
    QVariantList actions;  // {label, icon, index}

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int position) const;
};

// The notification history screen's state: the list and its cards, the companion's status
// card and the companion's notification settings. The view binds to it and calls it for
// every tap; it loads when the view says it is shown.
class NotificationHistoryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractListModel *entries READ entries CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool preferencesLoading READ preferencesLoading NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool sectionOpen READ sectionOpen NOTIFY changed)
    Q_PROPERTY(int dailyLimit READ dailyLimit NOTIFY changed)
    Q_PROPERTY(int sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString limitPill READ limitPill NOTIFY changed)
    Q_PROPERTY(QString checkInPreference READ checkInPreference NOTIFY changed)
    Q_PROPERTY(QString focusArea READ focusArea WRITE setFocusArea NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString locationConsent READ locationConsent NOTIFY changed)
    Q_PROPERTY(QString locationDescription READ locationDescription NOTIFY changed)
    Q_PROPERTY(QString quietHoursDescription READ quietHoursDescription CONSTANT)
    Q_PROPERTY(QString setPlace READ setPlace NOTIFY changed)
    Q_PROPERTY(bool wiping READ wiping NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY statusChanged)
    Q_PROPERTY(QString statusDetail READ statusDetail NOTIFY statusChanged)
    Q_PROPERTY(QString statusReason READ statusReason NOTIFY statusChanged)
    Q_PROPERTY(QString statusPill READ statusPill NOTIFY statusChanged)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY statusChanged)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY statusChanged)
public:
    explicit NotificationHistoryController(QObject *parent = nullptr);
    ~NotificationHistoryController() override;

    QAbstractListModel *entries() { return &_entries; }
    bool loading() const { return _loading; }
    bool preferencesLoading() const { return _preferencesLoading; }
    // A pull to refresh runs until its three loads have all ended.
    bool refreshing() const { return _pulls > 0; }
    QString errorText() const { return _errorText; }
    bool sectionOpen() const { return _sectionOpen; }
    int dailyLimit() const { return _dailyLimit; }
    int sliderValue() const;
    QString limitPill() const;
    QString checkInPreference() const { return _checkIn; }
    QString focusArea() const { return _focusArea; }
    void setFocusArea(const QString &text);
    bool saving() const { return _saving; }
    QString locationConsent() const { return _locationConsent; }
    QString locationDescription() const { return locationDescriptionFor(_locationConsent); }
    static QString locationDescriptionFor(const QString &consent);
    // The server's fixed quiet hours, said where the person sets how often it writes.
    static QString quietHoursDescription();
    QString setPlace() const { return _setPlace; }
    bool wiping() const { return _wiping; }
    bool hasStatus() const { return _status.has_value(); }
    QString statusTitle() const;
    QString statusDetail() const;
    QString statusReason() const;
    QString statusPill() const;
    QString statusIcon() const;
    QString statusColor() const;

    // Loads the history, the preferences and the status, and starts the two timers.
    Q_INVOKABLE void start();
    // The person pulled the list: the history, the preferences and the status at once.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleBody(const QString &key);
    Q_INVOKABLE void openChat(const QString &key);
    Q_INVOKABLE void tapAction(const QString &key, int index);
    Q_INVOKABLE void toggleSection();
    Q_INVOKABLE void moveSlider(double value);
    Q_INVOKABLE void chooseCheckIn(const QString &value);
    Q_INVOKABLE void save();
    // "precise", "approximate" or "off": stored at once.
    Q_INVOKABLE void chooseLocation(const QString &consent);
    // The place used when the computer's location service gives no position; empty clears it.
    Q_INVOKABLE void chooseSetPlace(const QString &place);
    // After the person confirmed it.
    Q_INVOKABLE void wipeLocationHistory();
    QCoro::Task<> wipeTrail();

    QCoro::Task<> loadHistory();
    QCoro::Task<> loadPreferences();
    QCoro::Task<> loadAgentStatus();
    QCoro::Task<> savePreferences();

    // The entry behind a card, as the server sent it.
    std::optional<Json> entryOf(const QString &key) const;

signals:
    void changed();
    void statusChanged();

private:
    void applyHistory(const QList<Json> &entries);
    void loadAll();
    QCoro::Task<> pull();
    void scheduleStatus();
    void scheduleTick();
    qint64 elapsedSinceStatus() const;
    // Shown, or behind another window: the status is asked for and counts down only then.
    bool inForeground() const { return _foreground; }

    platform::KeyedListModel<NotificationHistoryRow> _entries;
    QHash<QString, Json> _entryOfKey;
    QSet<QString> _expanded;
    bool _loading = true;
    bool _preferencesLoading = true;
    QString _errorText;
    bool _sectionOpen = false;
    int _dailyLimit = 1;
    QString _checkIn = QStringLiteral("sometimes");
    QString _focusArea;
    bool _saving = false;
    QString _locationConsent = QStringLiteral("approximate");
    QString _setPlace;
    bool _wiping = false;
    std::optional<Json> _status;
    platform::Timestamp _statusArrived;
    platform::TimerHandle _statusTimer;
    platform::TimerHandle _tickTimer;
    bool _foreground = true;
    int _pulls = 0;
    int _loadGeneration = 0;
};

} // namespace qh
