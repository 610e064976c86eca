#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include "platform/time/timestamp.h"

namespace qh::server {

struct ServerContext;

// The people's agent turns whose model calls run through this server, so that a stop or a
// steer that reaches the server finds them. App's thread only.
//
// The model proxy's side: before it forwards a call it asks isStopped() (a turn stopped
// between two model calls must not start another), then holds a Call from begin() for as long
// as the call streams. onStop runs when a stop names the turn; it ends the provider request and
// the stream. A proxy that can hand a steer to the model passes acceptsSteers and collects the
// steers with takeSteers() before each call.
//
// A turn is named by the ids its client sends: "turn_run" ("turn_" + conversation + "_" + run
// stamp, or an Activity card's id) and "activity_id" on a model call; "conversation_id" and
// "run_id" on a stop or steer.
class TurnRegistry : public std::enable_shared_from_this<TurnRegistry> {
public:
    struct Entry;

    // Ends the registration when dropped.
    class Call {
    public:
        Call() = default;
        Call(Call &&) noexcept = default;
        Call &operator=(Call &&) noexcept = default;
        ~Call();
        void end();
        bool isStopped() const;

    private:
        friend class TurnRegistry;
        Call(std::weak_ptr<TurnRegistry> registry, std::shared_ptr<Entry> entry);
        std::weak_ptr<TurnRegistry> _registry;
        std::shared_ptr<Entry> _entry;
    };

    struct Running {
        QString turnRun;
        QString activityId;
        platform::Timestamp startedAt;
    };

    // The context's registry, made on first use.
    static std::shared_ptr<TurnRegistry> of(ServerContext &context);

    // ---- the model proxy
    [[nodiscard]] Call begin(const QString &uid, const QString &turnRun, const QString &activityId,
                             std::function<void()> onStop, bool acceptsSteers = false);
    bool isStopped(const QString &uid, const QString &turnRun) const;
    QStringList takeSteers(const QString &uid, const QString &turnRun);

    // ---- the agent endpoints
    // Stops the person's running calls of that turn (by run id, or every turn of the
    // conversation) and remembers the turn as stopped, also one between two of its calls;
    // gives how many turns it stopped.
    int stop(const QString &uid, const QString &conversationId, const QString &runId);
    // Hands the steer to a running call of the conversation whose proxy takes steers.
    bool steer(const QString &uid, const QString &conversationId, const QString &message);
    std::vector<Running> running(const QString &uid) const;

    // "turn_" + cleaned conversation id + "_": how a conversation's turn runs begin.
    static QString turnRunPrefix(const QString &conversationId);

private:
    bool names(const Entry &entry, const QString &conversationId, const QString &runId) const;
    void forget(const std::shared_ptr<Entry> &entry);
    void prune();

    std::vector<std::shared_ptr<Entry>> _calls;
    // Turns that ended recently, so a stop between two model calls still finds them.
    std::vector<std::shared_ptr<Entry>> _recent;
    // Stopped turns (uid, turn run) and when.
    std::map<std::pair<QString, QString>, platform::Timestamp> _stopped;
    std::map<std::pair<QString, QString>, QStringList> _steers;
};

} // namespace qh::server
