#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// What one night's agent run gave.
struct NightResult {
    std::optional<Json> answer;
    QStringList sources;
    int rounds = 0;
    int toolCalls = 0;
    double credits = 0;
    int searches = 0;
    int reads = 0;
    QString error;

    // A usage amount or a tool start, counted.
    void fold(const QString &type, std::optional<double> amount, const QString &tool);
    // Every web address in a tool result's JSON text, kept once in first-seen order.
    void collectSources(const QString &jsonText);
};

// The nightly research run: once a night between 04:00 and 06:59 on the computer that holds
// the companion lease, it asks the server for the night's material, lets an agent loop that
// may only search and read pages look into it, and stores the result as the night's record.
// One per process; the "While you slept" panel reads its live line and revision.
class NightShift : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString liveLine READ liveLine NOTIFY liveChanged)
    Q_PROPERTY(bool running READ running NOTIFY liveChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static constexpr const char *LastDateKey = "night_shift_last_date";

    static NightShift &instance();
    NightShift();

    bool due(const QDateTime &localNow);
    QCoro::Task<> run(bool force = false);

    static std::optional<Json> parseAnswer(const QString &reply);
    static QString liveLineFor(const QString &tool, const Json &arguments);
    static QString dateText(const QDate &date);

    QString liveLine() const { return _live.value_or(QString()); }
    bool running() const { return _running; }
    int revision() const { return _revision; }

    // The agent loop (14 rounds, "web_search" and "fetch_page"); events go to the callback as
    // (type, text, tool name, arguments or result, usage amount).
    using EventSink = std::function<void(const QString &type, const QString &text, const QString &tool, const Json &data,
                                         std::optional<double> amount)>;
    std::function<QCoro::Task<>(QString system, QString user, EventSink sink)> work;

signals:
    void liveChanged();
    void revisionChanged();

private:
    QCoro::Task<NightResult> doWork(QString system, QString user);
    void markDone(const QString &date);
    void setLive(std::optional<QString> line);
    void log(const QString &text);

    bool _running = false;
    std::optional<QString> _lastDone;
    // The last done date reached the preference store (so an empty store means it was cleared).
    bool _lastDoneStored = false;
    std::optional<QString> _live;
    int _revision = 0;
};

} // namespace qh
