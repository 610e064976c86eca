#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/chat/agent_openers.h"
#include "services/chat/turn_stop_result.h"

namespace qh {

// The agent chat's calls to the product server outside the streamed turn: steer and stop a
// server turn, stop its delegated tasks, list the models, and suggest questions (openers from
// the recent journal, questions about one analysis). Each call builds its own headers and
// time-out and never fails to its caller.
//
// The person's journal text is only ever sent with an ID token: without one the question
// calls send nothing and answer their fallback questions.
class SearchAgentService {
public:
    static constexpr std::chrono::seconds TurnTimeout{6};
    static constexpr std::chrono::seconds ModelsTimeout{12};
    static constexpr std::chrono::seconds QuestionsTimeout{45};
    static constexpr int OpenerEntryLimit = 5;

    // The two reads of the current avatar's journal entries (cache only, then the cloud).
    struct JournalReads {
        std::function<QCoro::Task<QList<Json>>()> cacheOnly;
        std::function<QCoro::Task<QList<Json>>()> cloud;
    };

    // baseUrl: the product server's base address; EnvConfig's when empty.
    explicit SearchAgentService(QString baseUrl = {});

    const QString &baseUrl() const { return _baseUrl; }

    QCoro::Task<bool> steerRunningTurn(QString conversationId, QString text);
    QCoro::Task<TurnStopResult> requestTurnStop(std::optional<QString> conversationId = std::nullopt,
                                                std::optional<QString> runId = std::nullopt);
    QCoro::Task<bool> cancelRunningTurn(QString conversationId);
    static Json cancelBody(const std::optional<QString> &conversationId, const std::optional<QString> &runId);
    QCoro::Task<int> stopDelegatedTasks(QString conversationId);
    QCoro::Task<std::optional<Json>> fetchModels();

    // none when the journal has not changed since knownFingerprint.
    QCoro::Task<std::optional<AgentOpeners>> generateJournalQuestions(std::optional<QString> agentBrief, QString agentName,
                                                                      std::optional<QString> knownFingerprint,
                                                                      QString scope);
    QCoro::Task<QStringList> generateAnalysisQuestions(QString analysis, std::optional<Json> chakras,
                                                       std::optional<QStringList> emotions, QString journalEntry,
                                                       std::optional<Json> tags, QString title,
                                                       std::optional<QString> userId = std::nullopt);

    static std::optional<AgentOpeners> readCachedOpeners(const QString &scope, const QString &agentId);
    static void writeCachedOpeners(const QString &scope, const QString &agentId, const AgentOpeners &openers);
    static void clearCachedOpeners();

    static QString journalFingerprint(const QList<Json> &recentEntries);
    static bool _isGenericSet(const QStringList &questions);
    static QStringList _getAnalysisFallbackQuestions(const std::optional<QStringList> &emotions,
                                                     const std::optional<Json> &chakras);
    static QString _openersKey(const QString &scope, const QString &agentId);
    static std::int64_t _entryEpoch(const Json &entry);
    // Newest first, at most five, none encrypted.
    static QCoro::Task<QList<Json>> _recentJournalForOpeners();

    static const QStringList &genericOpeners();

    // Tests: replace the journal reads (nullptr functions put StoragePrefs back) and forget
    // the process-wide mark of the one cloud read.
    static void setJournalReadsForTesting(JournalReads reads);

private:
    QUrl address(const QString &path) const;

    QString _baseUrl;
};

} // namespace qh
