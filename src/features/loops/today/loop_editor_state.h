#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include "platform/json.h"

namespace qh {

class LoopsController;
class Loop;
struct Assignee;

// The labels of the card kinds; "Think" for any kind outside the table.
class LoopKinds {
public:
    LoopKinds() = delete;
    static QString label(const QString &kind);
};

// The card editor: the fields of a new card, or of the card it was opened on, while the dialog
// is open, and the save that hands them to the controller. Writes nothing itself. Cards made
// from a request ("ar_…") are never edited here: the page routes them to their request.
class LoopEditorState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isEdit READ isEdit NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString repeatFreq READ repeatFreq NOTIFY changed)
    Q_PROPERTY(QVariantList weekdays READ weekdaysList NOTIFY changed)
    Q_PROPERTY(bool hasDue READ hasDue NOTIFY changed)
    Q_PROPERTY(bool hasTime READ hasTime NOTIFY changed)
    Q_PROPERTY(QDateTime due READ dueOrNull NOTIFY changed)
    Q_PROPERTY(QString dateLabel READ dateLabel NOTIFY changed)
    Q_PROPERTY(QString timeLabel READ timeLabel NOTIFY changed)
    Q_PROPERTY(QVariantList quickTimes READ quickTimes NOTIFY changed)
    Q_PROPERTY(QVariantList kinds READ kinds CONSTANT)
    Q_PROPERTY(QVariantList repeats READ repeats CONSTANT)
    Q_PROPERTY(QString assigneeValue READ assigneeValue NOTIFY changed)
    Q_PROPERTY(QVariantList assigneeEntries READ assigneeEntries NOTIFY changed)
    Q_PROPERTY(QVariantList avatarChips READ avatarChips NOTIFY changed)
    Q_PROPERTY(QStringList jobLines READ jobLines NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY changed)
    Q_PROPERTY(QString statusTone READ statusTone NOTIFY changed)
    Q_PROPERTY(QString provenance READ provenance NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
public:
    explicit LoopEditorState(QObject *parent = nullptr);
    ~LoopEditorState() override;

    static constexpr int TitleLimit = 280;
    static constexpr int NoteLimit = 2000;
    static QString agentNote();

    // Starts the fields from the card with this id on the registered board ("" for a new card).
    // False, and nothing changes, for a card this editor must not open (an "ar_" card).
    Q_INVOKABLE bool openOn(const QString &cardId);
    // Starts the fields from the card, or empty for none. False for an "ar_" card.
    bool start(std::shared_ptr<const Loop> card);
    // Test seam: the controller to call instead of the registered one.
    void setController(LoopsController *c);

    bool isEdit() const { return bool(_card); }
    QString text() const { return _text; }
    void setText(const QString &t);
    QString note() const { return _note; }
    void setNote(const QString &n);
    QString kind() const { return _kind; }
    QString repeatFreq() const { return _freq; }
    QList<int> weekdays() const { return _weekdays; }
    QVariantList weekdaysList() const;
    bool hasDue() const { return _due.has_value(); }
    bool hasTime() const { return _hasTime; }
    std::optional<QDateTime> due() const { return _due; }
    QDateTime dueOrNull() const { return _due.value_or(QDateTime()); }
    QString dateLabel() const;
    QString timeLabel() const;
    QVariantList quickTimes() const;
    static QVariantList kinds();
    static QVariantList repeats();
    std::optional<QString> assignee() const { return _assignee; }
    QString assigneeValue() const;
    QVariantList assigneeEntries() const;
    QStringList avatarIds() const { return _avatarIds; }
    QVariantList avatarChips() const;
    QStringList jobLines() const;
    QString statusLine() const;
    QString statusIcon() const;
    QString statusTone() const;
    QString provenance() const;
    bool saving() const { return _saving; }
    QString error() const { return _error; }
    QString primaryLabel() const;

    // The quick-time chips at now (local time): label and time, none for "No date".
    struct QuickTime {
        QString label;
        std::optional<QDateTime> at;
    };
    static QList<QuickTime> quickTimesAt(const QDateTime &now);
    // The status banner of a card: {icon, line, tone}, all empty without one.
    struct Status {
        QString icon;
        QString line;
        QString tone;
    };
    static Status statusOf(const Loop &card);
    static QString provenanceOf(const Loop &card);
    // The assignee list's entries {value, name}: "Current assignee" first for an id nobody has.
    static QVariantList assigneeEntriesFor(const QList<Assignee> &everyone, const std::optional<QString> &assignee);
    // The card context a save writes: the card's own context with "avatars" replaced.
    static Json contextFor(const Loop *card, const QStringList &avatarIds);

    Q_INVOKABLE void pickQuick(int index);
    Q_INVOKABLE void pickRepeat(const QString &freq);
    Q_INVOKABLE void toggleWeekday(int day);
    Q_INVOKABLE void pickKind(const QString &kind);
    Q_INVOKABLE void pickAssignee(const QString &value);
    Q_INVOKABLE void toggleAvatar(const QString &id);
    // The date picker's choice (local date).
    Q_INVOKABLE void pickDate(const QDate &day);
    Q_INVOKABLE void pickTime(int hour, int minute);
    // Where the pickers open: the due date or today; the due time with a time of day, else 09:00.
    Q_INVOKABLE QDate pickerDate() const;
    Q_INVOKABLE int pickerHour() const;
    Q_INVOKABLE int pickerMinute() const;
    Q_INVOKABLE void save();
    Q_INVOKABLE void drop();
    // The dialog went away: later answers change nothing on screen.
    Q_INVOKABLE void dismissed();

    // The end of a save: the failure's words, or success; the end of a drop.
    void saveEnded(const QString &failure, bool ok);
    void dropEnded();

signals:
    void changed();
    // The save or drop finished: the dialog closes.
    void closeRequested();

private:
    LoopsController *controller() const;

    QPointer<LoopsController> _c;
    bool _ownController = false;
    std::shared_ptr<const Loop> _card;
    QString _text;
    QString _note;
    QString _kind = QStringLiteral("reflect");
    std::optional<QDateTime> _due;
    bool _hasTime = false;
    QString _freq = QStringLiteral("none");
    QList<int> _weekdays;
    std::optional<QString> _assignee;
    QStringList _avatarIds;
    bool _saving = false;
    bool _open = true;
    QString _error;
};

} // namespace qh
