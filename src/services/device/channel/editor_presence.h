#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include "platform/async/subscription.h"
#include "platform/time/clock.h"

namespace qh::platform::cloud { class CloudMap; }

namespace qh {

// One of the person's open web-app editor sessions (users/{uid}/agent_sessions).
struct ZqEditorSession {
    QString id;
    QString surface;  // "board", "image", "video" or "chat"
    QString title;
    QString conversationId;
    qint64 lastSeen = 0;  // ms since the epoch

    // None for another surface. Throws UnreadableSession when "docId", "title",
    // "conversationId" or "client" holds something other than text.
    static std::optional<ZqEditorSession> fromDoc(const QString &id, const platform::cloud::CloudMap &data);
    QString label() const;
    QString display() const;
};

struct UnreadableSession {};

// Follows the person's open editor sessions while somebody holds a reference (the roster
// popup) and the app is in the foreground; stops 30 s after the last holder lets go.
class EditorPresence : public QObject {
    Q_OBJECT
public:
    static constexpr platform::Micros IdleStop = std::chrono::seconds(30);
    static constexpr platform::Micros Republish = std::chrono::seconds(60);
    static constexpr qint64 FreshMs = 600'000;
    static constexpr int Limit = 25;

    static EditorPresence &instance();
    // The app uses instance(); a test may make its own.
    EditorPresence() = default;

    // Follows sign-ins and the app's lifecycle; once per process.
    void attach();
    void acquire();
    void release();
    void start();
    void stop();
    // The lifecycle: paused, hidden and detached count as the background.
    void setBackground(bool background);

    const QList<ZqEditorSession> &sessions() const { return _sessions; }
    bool isListening() const { return _subscribed; }
    int references() const { return _refs; }

signals:
    void sessionsChanged();

private:
    void onUid(const std::optional<QString> &uid);
    void reconcile();
    void stopListening();
    void republish();

    QList<ZqEditorSession> _sessions;
    QList<ZqEditorSession> _cache;
    std::optional<QString> _uid;
    int _refs = 0;
    bool _background = false;
    platform::Subscription _snapshots;
    platform::TimerHandle _republishTimer;
    platform::TimerHandle _idleTimer;
    bool _subscribed = false;
    platform::Subscription _auth;
    bool _attached = false;
};

} // namespace qh
