#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QMap>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <algorithm>
#include <memory>
#include <optional>
#include "platform/json.h"
#include "platform/time/timestamp.h"
#include "features/loops/today/activity/watch_live.h"

namespace qh {

class LoopsController;
class Loop;

// The agent run sheet of one card: it holds the board's controller and the card's id, and
// reads the card again on every change, so it follows the run live: the status, the plan and
// its stages, the steps and who works on them, the question the run asks, and Stop.
class AgentRunSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString cardId READ cardId WRITE setCardId NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // Whose card it is, as the tiles show it.
    Q_PROPERTY(QVariantMap face READ face NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QStringList factLines READ factLines NOTIFY changed)
    // A series' planned rows: {key, date, title, status}.
    Q_PROPERTY(QVariantList jobPlan READ jobPlan NOTIFY changed)
    Q_PROPERTY(QVariantMap status READ status NOTIFY changed)
    Q_PROPERTY(QVariantList plan READ plan NOTIFY changed)
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY changed)
    Q_PROPERTY(QVariantList stepGroups READ stepGroups NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(QString noteCut READ noteCut NOTIFY changed)
    Q_PROPERTY(QString waitingLine READ waitingLine NOTIFY changed)
    Q_PROPERTY(QString pickup READ pickup NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // What the finished run answered (the run's reply), shown under "Result".
    Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
    Q_PROPERTY(int openRequests READ openRequests NOTIFY changed)
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
    Q_PROPERTY(QString question READ question NOTIFY changed)
    Q_PROPERTY(QString questionBody READ questionBody NOTIFY changed)
    Q_PROPERTY(QString askedLine READ askedLine NOTIFY changed)
    Q_PROPERTY(QString mcpStopNote READ mcpStopNote NOTIFY changed)
    Q_PROPERTY(QStringList options READ options NOTIFY changed)
    Q_PROPERTY(bool compact READ compact NOTIFY changed)
    // An interrupted run that asks to carry on here: its first compact button continues it.
    Q_PROPERTY(bool continueFirst READ continueFirst NOTIFY changed)
    Q_PROPERTY(QString continueLabel READ continueLabel NOTIFY changed)
    Q_PROPERTY(QString picked READ picked NOTIFY changed)
    Q_PROPERTY(QString answerText READ answerText WRITE setAnswerText NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool showSendRow READ showSendRow NOTIFY changed)
    Q_PROPERTY(bool severalQuestions READ severalQuestions NOTIFY changed)
    Q_PROPERTY(bool lapsed READ lapsed NOTIFY changed)
    Q_PROPERTY(QVariantList approvals READ approvals NOTIFY changed)
    Q_PROPERTY(QVariantList gates READ gates NOTIFY changed)
    Q_PROPERTY(bool canStop READ canStop NOTIFY changed)
    Q_PROPERTY(QString changeNote READ changeNote WRITE setChangeNote NOTIFY changed)
    Q_PROPERTY(bool showChangeField READ showChangeField NOTIFY changed)
    Q_PROPERTY(QString mcpNote READ mcpNote NOTIFY changed)
    Q_PROPERTY(QString resumeLabel READ resumeLabel NOTIFY changed)
    Q_PROPERTY(QString resumeKey READ resumeKey NOTIFY changed)
    Q_PROPERTY(bool canAnyDesktop READ canAnyDesktop NOTIFY changed)
    Q_PROPERTY(QString chatId READ chatId NOTIFY changed)
    // "Open music", "Open video", … while the run (or all of its steps) works in one editor.
    Q_PROPERTY(QString editorLabel READ editorLabel NOTIFY changed)
    Q_PROPERTY(QString parentId READ parentId NOTIFY changed)
    Q_PROPERTY(bool archived READ archived NOTIFY changed)
    Q_PROPERTY(bool canArchive READ canArchive NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasDetails READ hasDetails NOTIFY changed)
    Q_PROPERTY(QString detailsSummary READ detailsSummary NOTIFY changed)
    Q_PROPERTY(bool detailsOpen READ detailsOpen NOTIFY changed)
    Q_PROPERTY(QString spent READ spent NOTIFY changed)
    Q_PROPERTY(QString instructions READ instructions NOTIFY changed)
    Q_PROPERTY(QString reviewLabel READ reviewLabel NOTIFY changed)
    Q_PROPERTY(QString reviewBrief READ reviewBrief NOTIFY changed)
    Q_PROPERTY(QVariantList reviewMedia READ reviewMedia NOTIFY changed)
    Q_PROPERTY(bool hasReviewMedia READ hasReviewMedia NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString messageTone READ messageTone NOTIFY changed)
    Q_PROPERTY(bool messageRetry READ messageRetry NOTIFY changed)
    Q_PROPERTY(QVariantMap device READ device NOTIFY changed)
    Q_PROPERTY(QVariantList questionMedia READ questionMedia NOTIFY changed)
public:
    explicit AgentRunSheetState(QObject *parent = nullptr);
    ~AgentRunSheetState() override;

    // Test seam: the controller to read instead of the registered one.
    void setController(LoopsController *c);
    QString cardId() const { return _cardId; }
    void setCardId(const QString &id);

    // ---- the rules, without state ----
    // The first cut link ("/api/studio/local-asset?…") in the text, or none.
    static std::optional<QString> cutLink(const QString &text);
    // The text without its cut links (and their "Render file:" prefix), blanks collapsed.
    static QString shownDetail(const QString &text);
    // "Working" → "working"; a single letter or a word opening with two capitals stays.
    static QString lowerFirst(const QString &text);
    // The stored cards whose run's parent is this card, oldest start first.
    static QList<std::shared_ptr<const Loop>> stepsOf(const Loop &card, const QList<std::shared_ptr<const Loop>> &stored);
    // The steps grouped by plan stage: the plan's stages in order, other titles as they come,
    // the untitled group last.
    struct Branch {
        QString title;
        QList<std::shared_ptr<const Loop>> steps;
    };
    static QList<Branch> branchesOf(const Loop &card, const QList<std::shared_ptr<const Loop>> &steps, platform::Timestamp now);
    static QString whoOf(const Loop &step);
    // The card whose editor the sheet opens: the card's own run when it has an editor address,
    // else its steps' when they all share one; none otherwise.
    static std::shared_ptr<const Loop> editorCardOf(const std::shared_ptr<const Loop> &card,
                                                    const QList<std::shared_ptr<const Loop>> &stored);
    // A step's chat: its "conversation_id", else its run's.
    static QString stepChatOf(const Loop &step);
    // The rows of the plan: {text, mark: "done", "current", "failed" or "later", live}.
    static QVariantList planRows(const Loop &card);
    // `starting`: an online computer is picking the run up, so the plea to open a desktop app
    // would contradict the status above it and is left out.
    static QString pickupText(const Loop &card, bool starting = false);
    // "Spent so far: 1.50 credits", with " · up to 5 per job" when the job has an allowance.
    static QString spentLine(const Loop &card);
    static std::optional<double> allowanceOf(const Loop &card);
    static bool hasDetailsFor(const Loop &card, int stepCount);
    // "2 of 3 steps · 1.50 credits", else "Who is working" with steps, else "Task instructions".
    static QString summaryOf(const Loop &card, int stepCount);
    // Where a continued run goes on ("Sent. …").
    static QString continuesWhere(const Loop &card);
    // The run's options: at most four, and under a stop of a run driven over MCP only "Stop…".
    static QStringList optionsOf(const Loop &card);
    static bool mcpStopped(const Loop &card);
    // Whether the question box shows: the run needs a decision that is not an approval.
    static bool asksBelow(const Loop &card);
    static int openRequestsOf(const Loop &card);
    // A button word that declines: "skip…", "no…", "don…", or one with "reject" or "deny".
    static bool isDecline(const QString &word);
    // The approval buttons {index, label, decline}: the declines first, each group in option order.
    static QVariantList approvalButtons(const Loop &card, platform::Timestamp now);
    // The gate rows the sheet shows: {questionId, headline, line, lapsed, buttons: [{value, label, decline}]}.
    static QVariantList gateRows(const Loop &card, platform::Timestamp now);
    // The first option index of the gate whose value is this one, or -1.
    static int gateIndexOf(const Json &gate, const QString &value);

    bool found() const;
    QString title() const;
    QVariantMap face() const;
    QString subtitle() const;
    QStringList factLines() const;
    QVariantList jobPlan() const;
    QString editorLabel() const;
    QString parentId() const;
    QVariantMap status() const;
    QVariantList plan() const;
    QString planLabel() const;
    QVariantList stepGroups() const;
    QString note() const;
    QString noteCut() const;
    QString waitingLine() const;
    QString pickup() const;
    QString errorText() const;
    QString resultText() const;
    int openRequests() const;
    bool asking() const;
    // A video question ("Make it" or "Step by step") heads the box with its first paragraph
    // and puts the rest in the body; any other question is the headline alone.
    QString question() const;
    QString questionBody() const;
    QString askedLine() const;
    // Under a stop of a run driven from the person's own client: who alone can carry it on.
    // The box then takes no typed answer.
    QString mcpStopNote() const;
    QStringList options() const;
    bool compact() const;
    bool continueFirst() const;
    QString continueLabel() const;
    QString picked() const { return _picked; }
    QString answerText() const { return _answer; }
    void setAnswerText(const QString &text);
    QString sendLabel() const;
    bool canSend() const;
    bool showSendRow() const;
    bool severalQuestions() const;
    bool lapsed() const;
    QVariantList approvals() const;
    QVariantList gates() const;
    bool canStop() const;
    QString changeNote() const { return _change; }
    void setChangeNote(const QString &text);
    // A continue took the note with it.
    void clearChangeNote();
    bool showChangeField() const;
    QString mcpNote() const;
    // "Continue here", "Resume" or "Carry on" for an ended run that resumes; "Try again" for a
    // failed one; empty when neither is offered.
    QString resumeLabel() const;
    void _continue(bool here);
    // "job_try_again" for a failed or abandoned run, else "job_resume".
    QString resumeKey() const;
    bool canAnyDesktop() const;
    QString chatId() const;
    bool archived() const;
    bool canArchive() const;
    bool hasDetails() const;
    QString detailsSummary() const;
    bool detailsOpen() const { return _detailsOpen; }
    // The spend line while the run has used a cent or more.
    QString spent() const;
    // The run's prompt when it says more than the title.
    QString instructions() const;
    // The run's review payload while its brief says something: the label by its flow, the
    // brief, and its media list (maps of text; anything else as null) when it has one.
    QString reviewLabel() const;
    QString reviewBrief() const;
    QVariantList reviewMedia() const;
    bool hasReviewMedia() const;
    static QString reviewLabelOf(const Loop &card);
    static QString reviewBriefOf(const Loop &card);
    static std::optional<QVariantList> reviewMediaOf(const Loop &card);

    // Where the run is carried out: the label after "Running on: ", what the panel offers
    // ("watch", "refresh" or nothing) and its quiet note.
    struct DevicePanel {
        bool browserTab = false;
        QString label;
        QString action;
        QString note;
        std::optional<CloudComputer> watchable;
    };
    static DevicePanel devicePanelOf(const Loop &card, const QString &device, const QList<CloudComputer> &computers,
                                     bool refreshing, const QMap<QString, QString> *nicknames,
                                     const WatchLive::Identities &self);
    // The media of the question the run asks, as maps of type, url, label and poster.
    QVariantList questionMedia() const;
    // The grid's height for a question box whose body may be `limit` high.
    Q_INVOKABLE static double questionMediaHeight(double limit) { return std::clamp(limit - 28, 120.0, 520.0); }
    // The panel's map for the view ({} when no computer is named): browserTab, line, action, note.
    QVariantMap device() const;
    // The roster the panel follows; the process's one unless a test gives its own.
    void setRoster(CloudComputers *roster);
    Q_INVOKABLE void watchDevice();
    Q_INVOKABLE void refreshDevices();
    bool busy() const { return _busy; }
    QString message() const { return _message; }
    QString messageTone() const { return _tone; }
    bool messageRetry() const { return bool(_retry); }

    // A choice tile: picks the option, or clears it when it was picked.
    Q_INVOKABLE void pick(const QString &option);
    // The compact buttons send their option at once.
    Q_INVOKABLE void sendOption(const QString &option);
    Q_INVOKABLE void send();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void answerApproval(int index);
    Q_INVOKABLE void answerGate(const QString &questionId, const QString &value);
    // Resume (this computer first) or Try again (wherever it can run), with the change note.
    Q_INVOKABLE void resume();
    // "Continue first": carries the run on here, whatever its status.
    Q_INVOKABLE void continueHere();
    Q_INVOKABLE void useAnyDesktop();
    Q_INVOKABLE void setArchived(bool filed);
    // Closes the sheet and opens the run's chat.
    Q_INVOKABLE void openChat();
    // The run's editor (its own, or the one its steps share), in the browser.
    Q_INVOKABLE void openEditor();
    // A step row: its editor when it has one, else its chat.
    Q_INVOKABLE void openStep(const QString &stepId);
    // "Parent task": the parent's sheet opens over this one.
    Q_INVOKABLE void openParent();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleDetails();
    Q_INVOKABLE void openCut(const QString &path);
    // The dialog went away: later answers change nothing.
    Q_INVOKABLE void dismissed();

    // The ends of the sheet's calls (public for the coroutines that make them).
    void report(const QString &text, const QString &tone, std::function<void()> retry = {});
    void setBusy(bool busy, const QString &inFlight = {});
    // A new action clears the last one's message and retry, and marks the sheet busy.
    void beginAction(const QString &inFlight = {});
    // How a change of the run ended: none for done (the done text shows), else its words.
    // continuing: the change continued the run, whose done text goes once that run has ended.
    void changeEnded(const std::optional<QString> &message, const QString &doneText, std::function<void()> again, bool threw,
                     bool continuing = false);
    bool isOpen() const { return _open; }

signals:
    void changed();
    // The card is gone: the sheet closes.
    void vanished();
    // The sheet closes itself (after archiving or restoring, or to open the chat).
    void closeRequested();
    void parentRequested(const QString &cardId);

private:
    std::shared_ptr<const Loop> card() const;
    QList<std::shared_ptr<const Loop>> steps() const;
    LoopsController *controller() const;
    void cardsChanged();
    void sendAnswer(const QString &answer);
    void openEditorOf(const Loop &card);
    void openChatWith(const QString &chat, const QString &title);
    void answerGateAt(const Json &gate, int index);
    std::optional<DevicePanel> panel() const;
    const WatchLive::Identities &self() const;

    QPointer<LoopsController> _c;
    QString _cardId;
    QString _answer;
    QString _change;
    QString _picked;
    bool _busy = false;
    bool _detailsOpen = false;
    QString _inFlight;
    QString _message;
    QString _tone = QStringLiteral("bad");
    std::function<void()> _retry;
    bool _open = true;
    bool _seen = false;
    // "Continuing here." and its kin say where the continued run goes on; once that run has
    // been under way and ended, the status box tells the rest and the words go.
    enum class Continued { no, shown, underWay };
    Continued _continued = Continued::no;
    void followContinuedRun();
    QTimer _tick;
    QPointer<CloudComputers> _roster;
    mutable std::optional<WatchLive::Identities> _self;
};

} // namespace qh
