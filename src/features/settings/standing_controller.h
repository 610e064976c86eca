/*
 * Declares the QML-facing view of a person's standing: two optional snapshots, one of standing and
 * one of moderation, feed read-only properties that share a single change signal. The nested
 * structs hold the parsed server data, and the static text helpers turn a moderation snapshot into
 * display strings without needing a controller. The inline getters that read a snapshot answer
 * false or an empty string while it is missing, so a page can bind before anything has loaded.
 */
#pragma once
#include <QMap>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What the server says of the person: real-person status and the phones behind it, each
// avatar's reach, a suspension or ban, the daily allowance. Also where location sharing is
// turned on and off.
class StandingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasStanding READ hasStanding NOTIFY changed)
    Q_PROPERTY(QString realPersonStatus READ realPersonStatus NOTIFY changed)
    Q_PROPERTY(bool sharingOff READ sharingOff NOTIFY changed)
    Q_PROPERTY(QString restrictionText READ restrictionText NOTIFY changed)
    Q_PROPERTY(bool showAllowance READ showAllowance NOTIFY changed)
    Q_PROPERTY(QString allowanceLine READ allowanceLine NOTIFY changed)
    Q_PROPERTY(QString allowanceNote READ allowanceNote NOTIFY changed)
    // {label, detail}
    Q_PROPERTY(QVariantList markers READ markers NOTIFY changed)
    // {name, status, statusLabel, ticks: [{mark, state, label}], livedText}
    Q_PROPERTY(QVariantList phones READ phones NOTIFY changed)
    // {name, imageUrl, daysText, chip, chipKind}
    Q_PROPERTY(QVariantList avatars READ avatars NOTIFY changed)
public:
    explicit StandingController(QObject *parent = nullptr);

    static constexpr std::chrono::seconds Timeout{20};
    static constexpr std::chrono::seconds AvatarWait{8};

    struct Phone {
        QString platform;
        // A Phone that nothing has filled in reads as "not_yet", not as an empty status.
        QString status = QStringLiteral("not_yet");
        qint64 livedDays = 0;
        // Three states per marker: true, false, or listed without a value. Testing the optional
        // only tells whether a value is there, so dereference it to learn the answer.
        QMap<QString, std::optional<bool>> markers;
    };
    struct AvatarReach {
        QString avatarId;
        qint64 journalDays = 0;
        QString level = QStringLiteral("new");
        bool limited = false;
    };
    struct Marker {
        QString id, label, detail;
    };
    struct Standing {
        QString status = QStringLiteral("not_yet");
        QString sharing = QStringLiteral("off");
        QList<Phone> phones;
        QList<AvatarReach> avatars;
        QList<Marker> markers;
        static Standing fromJson(const Json &j);
    };
    struct Allowance {
        qint64 used = 0;
        // No value is distinct from 0: an allowance without a limit must not be read as one whose
        // limit is zero.
        std::optional<qint64> limit;
    };
    struct Moderation {
        QString state = QStringLiteral("ok");
        QString message, reasonText;
        QString level = QStringLiteral("new");
        bool limited = false;
        QMap<QString, Allowance> allowances;
        // Exactly these two strings restrict; the default "ok" and any other state count as
        // unrestricted.
        bool restricted() const { return state == QLatin1String("suspended") || state == QLatin1String("banned"); }
        bool hasAllowance() const;
        static Moderation fromJson(const Json &j);
    };

    static QString restrictionTextOf(const Moderation &m);
    static QString allowanceLineOf(const Moderation &m);
    static QString allowanceNoteOf(const Moderation &m);
    static QString levelOf(const Json *v);

    bool loading() const { return _loading; }
    bool failed() const { return _failed; }
    bool busy() const { return _busy; }
    bool hasStanding() const { return _standing.has_value(); }
    QString realPersonStatus() const { return _standing ? _standing->status : QString(); }
    // Also false while no standing is held, so read it together with hasStanding: false alone does
    // not mean that sharing is on.
    bool sharingOff() const { return _standing && _standing->sharing == QLatin1String("off"); }
    QString restrictionText() const;
    bool showAllowance() const { return _moderation && _moderation->hasAllowance(); }
    QString allowanceLine() const { return _moderation ? allowanceLineOf(*_moderation) : QString(); }
    QString allowanceNote() const { return _moderation ? allowanceNoteOf(*_moderation) : QString(); }
    QVariantList markers() const;
    QVariantList phones() const;
    QVariantList avatars() const;

    Q_INVOKABLE void load();
    Q_INVOKABLE void turnOn();
    // After the person confirmed in the dialog.
    Q_INVOKABLE void turnOff();

    QCoro::Task<> _load();
    QCoro::Task<> _turnOn();
    QCoro::Task<> _turnOff();

signals:
    void changed();
    void toast(const QString &kind, const QString &message);

private:
    void say(const QString &kind, const QString &message);

    // True from construction, so a page bound before the first load sees loading and not an empty
    // result.
    bool _loading = true;
    bool _failed = false;
    bool _busy = false;
    // Held apart from _moderation, so one can be present without the other; the allowance and its
    // texts depend on _moderation alone.
    std::optional<Standing> _standing;
    std::optional<Moderation> _moderation;
    QMap<QString, QVariantMap> _avatarOptions;
};

} // namespace qh
