#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>

#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// The verdict of a claim or a reclaim.
enum class RunAsk { granted, refused, unreachable };

// A granted claim: the server's answer as received, read on demand.
struct RunClaim {
    Json data;
    QString accountId;
    QString claimId() const;
    QString prompt() const;
    QString conversationId() const;
    // The card as the server holds it (an empty object when absent or not an object).
    Json loop() const;
    // {"role", "content"} pairs; entries that are not objects are skipped.
    QList<std::pair<QString, QString>> history() const;
    bool editorResults() const;
};

struct ClaimResult {
    RunAsk ask = RunAsk::unreachable;
    std::optional<RunClaim> claim;
    QString reason;
    // Refused for a reason that means the server will never give this computer the run.
    bool isNotForMe() const;
};

struct RunBeat {
    bool current = false;
    bool stop = false;
    QStringList notes;
    QString status;
};

struct RunReport {
    bool transitioned = false;
    QString status;
};

// This computer's client of the server's run protocol (claim, beat, report, reclaim). Never
// throws for a network or server failure. Every report is kept on disk (the outbox, one
// owner-only file per account) from before its first try until the server takes it or
// refuses it for good, so an outcome survives a lost connection or a quit. One per process.
class RunProtocolClient {
public:
    static RunProtocolClient &instance();
    RunProtocolClient();

    static constexpr std::chrono::seconds RequestTimeout{30};
    static constexpr std::chrono::seconds CardReadTimeout{10};

    // ---- seams ----
    std::function<std::optional<QString>()> account;
    std::function<QCoro::Task<QString>()> token;
    std::function<QString()> directory;
    std::function<QString()> base;
    std::chrono::microseconds retryBase = std::chrono::seconds(2);

    QCoro::Task<ClaimResult> claim(QString loopId, Json executor);
    // Null when nothing is known (no answer or a status answer).
    QCoro::Task<std::optional<RunBeat>> beat(QString loopId, QString claimId, std::optional<QString> accountId);
    QCoro::Task<std::optional<RunReport>> report(QString loopId, Json body, std::optional<QString> accountId = {});
    QCoro::Task<RunAsk> reclaim(QString loopId, QString claimId);

    // Sends the signed-in account's kept reports, oldest first.
    QCoro::Task<> flushOutbox();
    // The file work is done synchronously on the UI thread, so nothing is left pending at quit.
    static QCoro::Task<> settleOutbox() { co_return; }

    // ---- the outbox files ----
    QString outboxFile(const QString &accountId) const;
    QString legacyFile() const;
    static QList<Json> readOutbox(const QString &file);
    // Replaces the file's contents whole (a temporary file moved over it), owner-only.
    static void writeOutbox(const QString &file, const QList<Json> &entries);
    QString enqueue(const QString &accountId, const QString &loopId, const Json &body);
    void acknowledge(const QString &accountId, const QString &reportId);
    static bool transientStatus(int code);

    // What _post gives back.
    struct Answer {
        enum class Kind { None, Object, Status, Timeout };
        Kind kind = Kind::None;
        Json object;
        int status = 0;
    };
    static RunAsk noAnswerOrRefusal(const Answer &answer);

private:
    QCoro::Task<Answer> post(QString loopId, QString verb, Json body, std::optional<QString> accountId, bool markTimeout);
    QCoro::Task<> releaseLostClaim(QString loopId, QString deviceId, std::optional<QString> accountId);
    QCoro::Task<> migrateLegacy(QString accountId);
    // Never throws.
    QCoro::Task<> flushEntries();
    QString nextReportId();

    bool _flushing = false;
    QHash<QString, platform::Timestamp> _legacyAttempts;
    qint64 _sequence = 0;
};

} // namespace qh
