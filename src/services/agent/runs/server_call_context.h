#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include "platform/json.h"

namespace qh {

class DeviceTools;
class RunContext;

// What rides along with every server-side tool call of an agent turn: which turn or Activity
// card run it belongs to, whether outside words were seen, whether the turn may only notify,
// and what the person said. Made once per tool call; never changed after.
class ServerCallContext {
public:
    struct Values {
        QString conversationId{};
        QString turnId{};
        QString activityId{};
        bool untrusted = false;
        QStringList intentMessages{};
        bool notifyOnly = false;
        QString personAnswer{};
        QString personMessage{};
    };

    ServerCallContext() = default;
    explicit ServerCallContext(Values values) : _v(std::move(values)) {}

    const QString &conversationId() const { return _v.conversationId; }
    const QString &turnId() const { return _v.turnId; }
    const QString &activityId() const { return _v.activityId; }
    bool untrusted() const { return _v.untrusted; }
    const QStringList &intentMessages() const { return _v.intentMessages; }
    bool notifyOnly() const { return _v.notifyOnly; }
    const QString &personAnswer() const { return _v.personAnswer; }
    const QString &personMessage() const { return _v.personMessage; }

    // The context installed for the running tool call, null outside one.
    static std::shared_ptr<const ServerCallContext> current(const RunContext &context);
    // A copy of context with this call's server context installed.
    static RunContext installedIn(const RunContext &context, std::shared_ptr<const ServerCallContext> call);

    // The card's id when there is one, else the turn's own job id ("" when neither).
    QString jobId() const;
    // The same, from those three alone, for a caller that needs nothing else of the context.
    static QString jobIdOf(const QString &activityId, const QString &conversationId, const QString &turnId);
    static QString turnJobId(const QString &conversationId, const QString &turnId);
    // Only A-Z a-z 0-9 _ -, and at most the last 64 of them.
    static QString part(const QString &text);
    // Trimmed, and at most 2000 characters.
    static QString _capped(const QString &text);
    // The last 12 of the person's messages.
    QStringList lastMessages() const;
    // The body fields of a server call; jobKey names the job id's field for the route taken.
    Json fields(const QString &jobKey) const;

private:
    Values _v;
};

// The loop id inside a loop run's thread id ("chat_run_lp_…", maybe with a start stamp).
std::optional<QString> loopIdOfThread(const QString &threadId);

// The context for one tool call of the run that tools and context describe.
ServerCallContext serverCallContextFor(const DeviceTools &tools, const RunContext &context);

} // namespace qh
