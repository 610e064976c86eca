#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "features/agent_chat/composer/search_agent_input_source.h"
#include "features/agent_chat/thread/thread_rows_model.h"

namespace qh {

class SearchAgentController;
struct AgentChatConversation;
struct AgentChatMessage;
struct ChatMediaAttachment;
class RequestCardController;
class ChatHistoryRowsModel;

// The chat drawer as the agent page embeds it: binds the thread rows, the composer and the
// tail of the thread to the registry's chat controller and hands every action back to it.
// The view lays out; what shows and what a tap does is decided here.
class DesktopAgentChat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("features/agent_chat/controller/search_agent_controller.h")
    Q_PROPERTY(qh::SearchAgentController *controller READ controller CONSTANT)
    Q_PROPERTY(qh::SearchAgentInputSource *input READ input CONSTANT)
    Q_PROPERTY(qh::ThreadRowsModel *thread READ thread CONSTANT)
    Q_PROPERTY(QString mainArea READ mainArea NOTIFY changed)
    Q_PROPERTY(bool turnLive READ turnLive NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(QString failureDetail READ failureDetail NOTIFY changed)
    Q_PROPERTY(QString retryLabel READ retryLabel NOTIFY changed)
    Q_PROPERTY(QStringList queuedSteers READ queuedSteers NOTIFY changed)
    Q_PROPERTY(QStringList heldTexts READ heldTexts NOTIFY changed)
    Q_PROPERTY(bool showAgentStrip READ showAgentStrip NOTIFY changed)
    Q_PROPERTY(QString openingTitle READ openingTitle NOTIFY changed)
    Q_PROPERTY(QString contextTitle READ contextTitle NOTIFY changed)
    Q_PROPERTY(QString remoteBanner READ remoteBanner NOTIFY changed)
    // ---- chatscreen: the thread's asks, the pause and refusal rows, the header's actions
    Q_MOC_INCLUDE("features/requests/request_card_controller.h")
    Q_MOC_INCLUDE("features/agent_chat/history/chat_history_rows_model.h")
    Q_PROPERTY(QString askThreadId READ askThreadId NOTIFY changed)
    Q_PROPERTY(bool showOpenTurnAsks READ showOpenTurnAsks NOTIFY changed)
    Q_PROPERTY(QVariant openTurnStart READ openTurnStart NOTIFY changed)
    Q_PROPERTY(bool showOlderAsks READ showOlderAsks NOTIFY changed)
    Q_PROPERTY(QStringList drawnApprovalIds READ drawnApprovalIds NOTIFY changed)
    // Cards whose question a flow gate of the thread already shows.
    Q_PROPERTY(QStringList drawnActivityIds READ drawnActivityIds NOTIFY changed)
    // The open thread's standing-permission cards, pending and answered elsewhere.
    Q_PROPERTY(QVariantList permissionRecords READ permissionRecords NOTIFY changed)
    // Who speaks in the open thread, for the face at the head of each turn: the thread's
    // agent's picture (empty: the mascot) and its editor surface (badged when it is one).
    Q_PROPERTY(QString turnFaceUrl READ turnFaceUrl NOTIFY changed)
    Q_PROPERTY(QString turnSurface READ turnSurface NOTIFY changed)
    Q_PROPERTY(QVariant olderAsksBefore READ olderAsksBefore NOTIFY changed)
    Q_PROPERTY(bool showBrake READ showBrake NOTIFY changed)
    Q_PROPERTY(QVariant brakeCount READ brakeCount NOTIFY changed)
    Q_PROPERTY(qh::RequestCardController *creditRefusalCard READ creditRefusalCard NOTIFY changed)
    Q_PROPERTY(bool showUnanswered READ showUnanswered NOTIFY changed)
    Q_PROPERTY(QString unansweredText READ unansweredText CONSTANT)
    Q_PROPERTY(qh::ChatHistoryRowsModel *history READ history CONSTANT)
    Q_PROPERTY(bool historyHasMore READ historyHasMore NOTIFY changed)
    Q_PROPERTY(bool historyLoadingMore READ historyLoadingMore NOTIFY changed)
    // ---- end chatscreen
public:
    // Uses the registry's controller; registers a permanent one when none is there yet.
    explicit DesktopAgentChat(QObject *parent = nullptr);
    ~DesktopAgentChat() override;

    SearchAgentController *controller() const;
    SearchAgentInputSource *input() const { return _input; }
    ThreadRowsModel *thread() const { return _thread; }

    // "opening", "start", "live" or "thread": the first that applies.
    QString mainArea() const;
    // A turn of this computer is in flight (the running turn is drawn under the thread).
    bool turnLive() const;
    QString errorMessage() const;
    bool canRetry() const;
    // Under the failure's sentence: the endpoint's own reason, and what the button offers.
    QString failureDetail() const;
    QString retryLabel() const;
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
    // The agent strip's pick: talk to that agent in a new chat (nothing when it is already active).
    Q_INVOKABLE void switchAgent(const QString &agentId);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void continueTurn();
    // The edit sheet of a sent message: {"text", "attachments"} where "attachments" says what
    // is sent again with it ("1 attachment will be sent again", "N attachments …", or empty);
    // an empty map for a row that is not the person's message.
    Q_INVOKABLE QVariantMap editDraft(int index) const;
    // Sends the edited words in place of the message and everything after it.
    Q_INVOKABLE void editAndResend(int index, const QString &text);
    static QString resentAttachmentsLine(qsizetype count);
    Q_INVOKABLE void ask(const QString &question);

    // ---- chatscreen: the thread's asks, the pause and refusal rows, the header's actions
    // The thread whose device and server asks the tail shows: the one being opened, else the open one.
    QString askThreadId() const;
    // The thread's last message is the person's: the asks of the turn answering it show in the tail.
    bool showOpenTurnAsks() const;
    // The time of the thread's last message of the person (system ones count); null without one.
    QVariant openTurnStart() const;
    // Approvals the thread already draws as cards: not drawn again among its server cards.
    QStringList drawnApprovalIds() const;
    QStringList drawnActivityIds() const;
    QVariantList permissionRecords() const;
    QString turnFaceUrl() const;
    QString turnSurface() const;
    // Older messages are not loaded: asks still waiting from before them show above the tail.
    bool showOlderAsks() const;
    // The first loaded message's time while older ones exist; null otherwise.
    QVariant olderAsksBefore() const;
    // A braked turn's pause row shows once the turn stops streaming, with its round count.
    bool showBrake() const;
    QVariant brakeCount() const;
    // The card of a credit refusal while no turn streams; null otherwise.
    RequestCardController *creditRefusalCard() const;
    // The person's last message got no answer and no run of the thread goes on elsewhere.
    bool showUnanswered() const;
    static QString unansweredText() { return QStringLiteral("This was interrupted before it was answered."); }
    Q_INVOKABLE void continueAfterBrake();
    Q_INVOKABLE void retryUnanswered();
    // The header's history button: true when the history dialog should open (dock mode).
    Q_INVOKABLE bool historyButton(bool windowInDock);

    // The history dialog: the controller's thread list as keyed rows.
    ChatHistoryRowsModel *history() const { return _history; }
    bool historyHasMore() const;
    bool historyLoadingMore() const;
    // The dialog opens: the first page reloads while what is loaded shows.
    Q_INVOKABLE void openHistory();
    // A tapped row: the open thread reloads only when the store holds newer messages.
    Q_INVOKABLE void openHistoryRow(const QString &threadId, bool isOpen);
    Q_INVOKABLE void refreshHistory();
    Q_INVOKABLE void moreHistory();
    // The stored title of a thread the controller lists, else `fallback`.
    Q_INVOKABLE QString threadTitle(const QString &threadId, const QString &fallback = {}) const;
    // The rename dialog's answer (no answer, blank or the same name change nothing).
    Q_INVOKABLE void renameThread(const QString &threadId, const QString &oldTitle, const QString &name, bool hasAnswer);
    // After the person confirmed the deletion.
    Q_INVOKABLE void deleteThread(const QString &threadId);
    QCoro::Task<bool> renameThreadNow(QString threadId, QString oldTitle, std::optional<QString> answer);
    // The sheet form's arguments: a message to send, a thread to open, or a seeded pair.
    Q_INVOKABLE void startWith(const QString &initialQuery, const QString &initialConversationId,
                               const QString &initialUserMessage, const QString &initialAssistantMessage);
    // A chat about one journal analysis: the start screen takes the title and offers questions
    // about it. contextJson: the analysis context's travelling form.
    Q_INVOKABLE void askAboutAnalysis(const QString &contextJson, const QString &title);
    QString contextTitle() const { return _contextTitle; }
    QCoro::Task<bool> deleteThreadNow(QString threadId);
    // ---- end chatscreen

signals:
    void changed();
    // ---- chatscreen: a thread renamed or deleted from this page, for the sidebar.
    void threadRenamed(const QString &threadId, const QString &title);
    void threadDeleted(const QString &threadId);
    // ---- end chatscreen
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
    // ---- chatscreen
    void startAsks();
    void syncGuards();
    void syncHistory();
    ChatHistoryRowsModel *_history = nullptr;
    RequestCardController *_creditCard = nullptr;
    QString _creditCardKey;
    QString _contextTitle;
    // ---- end chatscreen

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
    // A failed picture, song or video: settled when it finished or still runs, else the
    // prompt goes to the regenerate sheet and, edited, back to the chat as a new turn.
    Q_INVOKABLE void retryMedia(const QString &executionId, const QString &toolName);

private:
    void wireTurns();
    void syncLiveTurn();
    TurnBoxModel *_liveTurn = nullptr;
    // The rows wait for the next pass of the event loop while the ended turn's running drawing goes.
    bool _rowsAfterLiveDrawing = false;
};

} // namespace qh
