#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include "platform/async/subscription.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/time/clock.h"
#include "platform/time/timestamp.h"

namespace qh {

// One live agent run of the person, wherever it executes, as its live-run document says.
struct AgentRunInfo {
    std::optional<platform::Timestamp> lastSeen;
    QString id;
    QString conversationId;
    QString surface;
    QString device;
    QString title;
    qint64 steps = 0;
    std::optional<platform::Timestamp> startedAt;
    QString taskId;
    QString parentRunId;
    QString agentId;
    QString phase = QStringLiteral("running");
    std::optional<platform::Timestamp> stopRequestedAt;
    QString writer;

    bool stopping() const { return phase == QLatin1String("stopping") || stopRequestedAt.has_value(); }
    bool onOurServer() const { return surface == QLatin1String("server") || surface == QLatin1String("cloud"); }
    bool mirrorsServer() const { return onOurServer() && writer == QLatin1String("app"); }
    QString whereLabel() const;

    // None when the document does not show a live run.
    static std::optional<AgentRunInfo> from(const platform::cloud::CloudMap &data, const QString &id, bool pendingWrites);
    static QString realDevice(const QString &name);
    static std::optional<platform::Timestamp> _when(const platform::cloud::CloudValue &value);

    struct Changes {
        std::optional<QString> conversationId;
        std::optional<QString> phase;
        std::optional<std::optional<platform::Timestamp>> stopRequestedAt;
        std::optional<QString> title;
    };
    AgentRunInfo copyWith(const Changes &changes) const;
};

// The person's live agent runs, one listener on their agent_runs collection per process.
class AgentRunsWatcher : public QObject {
    Q_OBJECT
public:
    explicit AgentRunsWatcher(QObject *parent = nullptr);
    ~AgentRunsWatcher() override;
    static AgentRunsWatcher &instance();

    // Safe to call many times; without a uid, the signed-in person's.
    void start(const QString &uid = QString());
    const QList<AgentRunInfo> &runs() const { return _runs; }
    bool isLive(const QString &chatId) const;

    static QString chatKey(const QString &threadId);
    static bool sameChat(const QString &a, const QString &b);

signals:
    void runsChanged();

private:
    void attach(const QString &uid);
    void stopStream();
    void recompute();

    std::optional<QString> _uid;
    platform::Subscription _sub;
    platform::Subscription _authSub;
    bool _authWatched = false;
    platform::TimerHandle _tick;
    struct Doc {
        QString id;
        platform::cloud::CloudMap data;
        bool pendingWrites = false;
    };
    QList<Doc> _docs;
    QList<AgentRunInfo> _runs;
    QString _changeKey;
};

} // namespace qh
