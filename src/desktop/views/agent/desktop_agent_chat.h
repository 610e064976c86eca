#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include "features/main/view/search_agent/search_agent_input_source.h"
#include "features/main/view/search_agent/thread_rows_model.h"

namespace qh {

class SearchAgentController;
struct AgentChatConversation;
struct AgentChatMessage;
struct ChatMediaAttachment;

// The chat drawer as the agent page embeds it: binds the thread rows, the composer and the
// tail of the thread to the registry's chat controller and hands every action back to it.
// The view lays out; what shows and what a tap does is decided here.
class DesktopAgentChat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("features/main/controller/search_agent_controller.h")
    Q_PROPERTY(qh::SearchAgentController *controller READ controller CONSTANT)
    Q_PROPERTY(qh::SearchAgentInputSource *input READ input CONSTANT)
    Q_PROPERTY(qh::ThreadRowsModel *thread READ thread CONSTANT)
    Q_PROPERTY(QString mainArea READ mainArea NOTIFY changed)
    Q_PROPERTY(QString liveQuery READ liveQuery NOTIFY changed)
    Q_PROPERTY(QString liveText READ liveText NOTIFY changed)
    Q_PROPERTY(bool turnLive READ turnLive NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString stopLine READ stopLine NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(QStringList queuedSteers READ queuedSteers NOTIFY changed)
    Q_PROPERTY(QStringList heldTexts READ heldTexts NOTIFY changed)
    Q_PROPERTY(bool showAgentStrip READ showAgentStrip NOTIFY changed)
    Q_PROPERTY(QString openingTitle READ openingTitle NOTIFY changed)
    Q_PROPERTY(QString remoteBanner READ remoteBanner NOTIFY changed)
public:
    // Uses the registry's controller; registers a permanent one when none is there yet.
    explicit DesktopAgentChat(QObject *parent = nullptr);
    ~DesktopAgentChat() override;

    SearchAgentController *controller() const;
    SearchAgentInputSource *input() const { return _input; }
    ThreadRowsModel *thread() const { return _thread; }

    // "opening", "start", "live" or "thread": the first that applies.
    QString mainArea() const;
    QString liveQuery() const;
    // The running turn's words: the streamed text, else the response shown.
    QString liveText() const;
    // A turn of this computer is in flight (the running turn is drawn under the thread).
    bool turnLive() const;
    // Actions that change the thread wait while a turn is busy.
    bool busy() const;
    QString stopLine() const;
    QString errorMessage() const;
    bool canRetry() const;
    QStringList queuedSteers() const;
    // Messages typed during a turn that wait for the next one, of the open thread only.
    QStringList heldTexts() const;
    bool showAgentStrip() const;
    QString openingTitle() const;
    // "Running on <device>" while a run of the open thread goes on elsewhere; else empty.
    QString remoteBanner() const;

    // The thread rows' view of stored messages.
    static QList<ChatRowMessage> rowMessages(const QList<AgentChatMessage> &messages);
    static QVariantMap attachmentMap(const ChatMediaAttachment &a);
    static ChatMediaAttachment attachmentFrom(const QVariantMap &map);

    Q_INVOKABLE void openThread(const QString &threadId, const QString &title = {});
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void continueTurn();
    Q_INVOKABLE void ask(const QString &question);

signals:
    void changed();
    // A turn error the thread does not show inline.
    void errorToast(const QString &message);
    void infoToast(const QString &message);
    // The person sent a message: the thread view goes back to its end.
    void followEnd();

private:
    void start();
    void ensureResponseReconstructed();
    void syncThread();
    void syncInput();
    void pushPendingToController();
    void submit(const QString &text, const QVariantList &attachments);

    std::shared_ptr<SearchAgentController> _controller;
    SearchAgentInputSource *_input;
    ThreadRowsModel *_thread;
    bool _syncing = false;

    // ---- turn boxes: the live turn, and what the thread's turns read of the running one ----
    Q_PROPERTY(qh::TurnBoxModel *liveTurn READ liveTurn CONSTANT)
public:
    TurnBoxModel *liveTurn() const { return _liveTurn; }
    // The running turn as the thread's turn boxes read it.
    ThreadTurnState turnState() const;
    // The text a stored agent turn draws when it is not the content: nothing when the content
    // only repeats a review gate's brief or a flow gate's brief next to a video script, the
    // content without the script's lines when the turn carries one.
    static std::optional<QString> storedTurnText(const AgentChatMessage &m);
    // A follow-up question chosen under the last answer.
    Q_INVOKABLE void chooseFollowUp(const QString &question) { ask(question); }

private:
    void wireTurns();
    void syncLiveTurn();
    TurnBoxModel *_liveTurn = nullptr;
};

} // namespace qh
