#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <qcorotask.h>
#include "platform/async/shared_task.h"
#include "platform/async/subscription.h"
#include "platform/time/timestamp.h"

namespace qh {

// The product server's text about the person and an agent, cached per person and agent so
// that building a system prompt never waits for the network.
class AgentContextClient : public QObject {
    Q_OBJECT
public:
    explicit AgentContextClient(QObject *parent = nullptr);
    ~AgentContextClient() override;
    static AgentContextClient &instance();

    // The cached text when younger than 30 minutes, else a fetch (shared with one in flight).
    QCoro::Task<QString> load(QString agentId);
    // Whatever is cached for the agent, of any age; empty when nothing is.
    QString cached(const QString &agentId) const;

    static QString keyOf(const QString &agentId);

private:
    struct Entry {
        platform::Timestamp at;
        QString text;
    };
    QCoro::Task<QString> fetch(QString uid, QString key);
    void forgetOtherPeople(const QString &uid);

    QString _uid;
    QHash<QString, Entry> _cache;
    QHash<QString, platform::SharedTask<QString>> _inFlight;
    platform::Subscription _authSub;
};

} // namespace qh
