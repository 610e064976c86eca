#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "core/chat/analysis_chat_context.h"

class QQmlEngine;
class QJSEngine;

namespace qh {

// The agent chat as a bottom sheet over any screen. One sheet at a time: while it is open,
// another call only hands a thread id to it. The sheet closes by its barrier or by a drag down.
class SearchAgentDrawer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
public:
    struct Options {
        QString initialQuery;
        QString initialUserMessage;
        QString initialAssistantMessage;
        QString initialConversationId;
        QString contextTitle;
        // A chat about one journal analysis: the sheet offers questions about it.
        std::optional<AnalysisChatContext> analysisContext;
    };
    // What the sheet needs from above, registered at start-up: the chat controller's side.
    struct Hooks {
        // Opens a thread in the chat that is showing; may throw.
        std::function<void(const QString &threadId)> loadConversation;
        // Shows the sheet; completes when it closes. The navigator's bottom sheet by default.
        std::function<QCoro::Task<>(const Options &options)> openSheet;
        // Puts a request to the agent on its own page where the window has one; false when
        // there is none, and the sheet opens instead.
        std::function<bool(const QString &request)> askOnAgentPage;
        // The chat (made and kept when there is none) saves the thread it was seeded with and
        // follows a job's reviews (execution id, tool name) into it.
        std::function<void(const QString &executionId, const QString &toolName)> followJob;
        // Calls `answered` once the chat's reply to the person's message `question`, in the
        // thread it shows, is whole: at once when it is, else when its turn ends, while `context`
        // lives. The sheet may close long before a busy machine's reply is done.
        std::function<void(const QString &question, QObject *context, std::function<void(const QString &)> answered)> whenAnswered;
    };

    static SearchAgentDrawer &instance();
    static SearchAgentDrawer *create(QQmlEngine *, QJSEngine *);

    static void show(const Options &options);
    // Puts a request to the agent: on its own page where the window has one, else in the sheet
    // with the request typed in.
    static void ask(const QString &request);
    static bool isOpen();
    // See Hooks::whenAnswered; nothing is called without the hook.
    static void whenAnswered(const QString &question, QObject *context, std::function<void(const QString &)> answered);

    // A drag of the sheet ends: it closes past a quarter of its height or on a downward fling.
    Q_INVOKABLE static bool closesOnRelease(double dragged, double height, double velocity);
    static constexpr double FlingVelocity = 700;
    // Milliseconds on the app's clock, for the drag's speed.
    Q_INVOKABLE static double nowMs();

signals:
    void openChanged();

private:
    explicit SearchAgentDrawer(QObject *parent = nullptr) : QObject(parent) {}
    static QCoro::Task<> showSheet(Options options, quint64 handle);
    bool _open = false;
    quint64 _handle = 0;
};

} // namespace qh
