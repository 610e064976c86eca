/*
 * Declares the records of a night's run and the object that QML binds to for showing them.
 * NightHistory holds no state: its static functions turn JSON into records and records into words.
 * NightShiftPanelState keeps the records and serves them as maps and lists. Its properties share
 * one signal, changed(), so each change may make QML read every bound getter again, and the
 * getters should stay cheap and free of side effects.
 */
#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// A link made by NightHistory::parse() has neither field empty.
struct NightLink {
    QString url;
    QString label;
    static QString hostOf(const QString &url);
};
struct NightDraft {
    QString text;
    QString to;
};
struct NightItem {
    QString thread, title, line;
    QList<NightLink> links;
    std::optional<NightDraft> draft;
    QString feedback;  // "useful", "not_useful" or empty
};
struct NightRecord {
    QString date;
    QList<NightItem> items;
    QString skipped;
    double credits = 0;
    int searches = 0, reads = 0, seconds = 0;
    QString error;
    // An error alone is not a failure: a run that broke off after finding two items still shows
    // them.
    bool failed() const { return items.isEmpty() && !error.isEmpty(); }
};

// The night history as the panel reads and words it.
class NightHistory {
public:
    static QList<NightRecord> parse(const Json &answer);
    static QString footer(const NightRecord &r);
    static QString skippedLine(const NightRecord &r);
    static QString dayLabel(const QString &date);
    static QString nextFeedback(const QString &current, const QString &pressed);
    // Only http and https addresses with a host leave the app.
    static bool isOpenable(const QString &url);
};

// The "While you slept" card in the companion thread: last night's findings, earlier nights,
// the live line of a run in progress, and the person's marks on each finding.
class NightShiftPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString threadId READ threadId WRITE setThreadId NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString liveLine READ liveLine NOTIFY changed)
    Q_PROPERTY(QVariantMap newest READ newest NOTIFY changed)
    Q_PROPERTY(bool hasEarlier READ hasEarlier NOTIFY changed)
    Q_PROPERTY(bool earlierOpen READ earlierOpen NOTIFY changed)
    Q_PROPERTY(QVariantList earlier READ earlier NOTIFY changed)
public:
    explicit NightShiftPanelState(QObject *parent = nullptr);
    ~NightShiftPanelState() override;

    static bool isCompanionThread(const QString &threadId);

    QString threadId() const { return _threadId; }
    void setThreadId(const QString &id);
    bool shown() const;
    bool collapsed() const;
    QString title() const;
    QString liveLine() const;
    QVariantMap newest() const;
    // The first record is the newest night, so earlier ones exist only from two records on.
    bool hasEarlier() const { return _records.size() > 1; }
    bool earlierOpen() const { return _earlierOpen; }
    QVariantList earlier() const;

    Q_INVOKABLE void toggleCollapsed();
    Q_INVOKABLE void toggleEarlier();
    Q_INVOKABLE void toggleNight(const QString &date);
    // The value is the button pressed, not the mark that results; pressing the current mark again
    // clears it.
    Q_INVOKABLE void mark(const QString &date, int index, const QString &value);
    Q_INVOKABLE bool openLink(const QString &url);
    Q_INVOKABLE void copyDraft(const QString &text);
    // Errors end inside the coroutine and are not passed to the caller.
    QCoro::Task<> load();
    const QList<NightRecord> &records() const { return _records; }

signals:
    void changed();

private:
    QVariantMap nightView(const NightRecord &r) const;
    void setFeedback(const QString &date, int index, const QString &value);
    QCoro::Task<> sendMark(QString date, int index, QString value, QString previous);

    QString _threadId;
    QList<NightRecord> _records;
    // Stays true once a history has been read, even if later loads fail.
    bool _loaded = false;
    bool _earlierOpen = false;
    // Holds dates rather than positions, so the same nights stay open when a reload adds a newer
    // one.
    QSet<QString> _expanded;
};

} // namespace qh
