#pragma once
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/chat/analysis_chat_context.h"
#include "platform/async/shared_task.h"
#include "platform/time/clock.h"
#include "services/agent/runs/agent_profile.h"
#include "services/chat/agent_openers.h"
#include "services/chat/search_agent_service.h"

namespace qh {

class AgentRegistry;

// The start screen's suggested questions: cached per person and agent, made fresh by the
// product server from the recent journal, the built-in ones when nothing better arrives in a
// second, or questions about one journal analysis. The chat controller owns one and shows
// its state.
class ChatOpeners : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList suggestedQuestions READ suggestedQuestions NOTIFY changed)
    Q_PROPERTY(bool isLoadingSuggestedQuestions READ isLoadingSuggestedQuestions NOTIFY changed)
    Q_PROPERTY(bool openersAreFallback READ openersAreFallback NOTIFY changed)
    Q_PROPERTY(bool isPrimingOpeners READ isPrimingOpeners NOTIFY changed)
    Q_PROPERTY(QString analysisContextKey READ analysisContextKey NOTIFY changed)

public:
    static constexpr platform::Micros GraceDelay = std::chrono::seconds(1);
    static constexpr platform::Micros PrimeCap = std::chrono::seconds(1);

    // What the chat does around the questions: start a new chat when the agent changes, and
    // close the open thread before questions about an analysis are shown.
    struct Hooks {
        std::function<void()> startNewConversation;
        std::function<void()> closeOpenThread;
    };

    ChatOpeners(AgentRegistry &agents, SearchAgentService service, Hooks hooks, QObject *parent = nullptr);
    ~ChatOpeners() override;

    const QStringList &suggestedQuestions() const { return _questions; }
    bool isLoadingSuggestedQuestions() const { return _loading; }
    bool openersAreFallback() const { return _fallback; }
    bool isPrimingOpeners() const { return _priming; }
    const QString &analysisContextKey() const { return _analysisKey; }

    QCoro::Task<> primeSuggestedQuestionsFromCache();
    QCoro::Task<> loadSuggestedQuestions();
    QCoro::Task<> loadOpenersForStartScreen();
    QCoro::Task<std::optional<AgentOpeners>> generateOpeners(std::optional<QString> brief, QString name,
                                                             std::optional<QString> fingerprint, QString scope);
    void switchAgent(const AgentProfile &profile);
    QCoro::Task<> loadAnalysisQuestions(AnalysisChatContext context, QString key);
    void leaveContextOpeners();
    // Called by the chat's sign-in watcher with the signed-in uid, or none when signed out.
    void _armOpenersOnAuthReady(const std::optional<QString> &uid);

    static QStringList _sanitizeQuestions(const QStringList &questions);
    static QString _sanitizeQuestionText(const QString &text);
    static const QStringList &builtInQuestions();

signals:
    void changed();

private:
    void _startOpenerGrace();
    void _waitForAgentThenLoadOpeners();
    std::optional<QString> _openersScope() const;
    std::optional<AgentProfile> activeAgent() const;
    bool isActive(const QString &agentId) const;
    void show(QStringList questions);
    void showBuiltIn();
    void setLoading(bool on);
    void setPriming(bool on);
    void setFallback(bool on);

    AgentRegistry &_agents;
    SearchAgentService _service;
    Hooks _hooks;

    QStringList _questions;
    bool _loading = false;
    bool _fallback = false;
    bool _priming = false;
    QString _analysisKey;

    platform::TimerHandle _openerGraceTimer;
    platform::TimerHandle _openerPrimeTimer;
    QHash<QString, QStringList> _openersByAgent;
    // One request in flight per agent and journal: start-up asks from several places at once.
    QHash<QString, platform::SharedTask<std::optional<AgentOpeners>>> _openersAsked;
    QHash<QString, QString> _openerFingerprints;
    QSet<QString> _primedOpenerAgents;
    bool _openersFromAnalysis = false;
    std::optional<QString> _openersUid;
    QList<QMetaObject::Connection> _agentWaitWorker;
};

} // namespace qh
