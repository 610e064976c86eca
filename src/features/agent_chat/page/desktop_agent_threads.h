#pragma once
#include <QList>
#include <algorithm>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include "platform/models/keyed_list_model.h"
#include "platform/time/timestamp.h"
#include "services/chat/agent_chat_conversation.h"

namespace qh {

class AgentRegistry;

// One row of the agent page's thread list.
struct AgentThreadRow {
    QString id;
    QString title;     // "Untitled chat" for a blank title
    QString caption;   // "<Surface> · <relative time>" for editor threads, else the relative time
    bool homeAgent = false;
    bool selected = false;
    // The thread's agent face, badged with its editor surface; absent without a profile.
    bool hasAgent = false;
    QString faceUrl;
    QString surface;

    QString key() const { return id; }
    static QList<QByteArray> roleNames();
    QVariant value(int role) const;
};

// The thread sidebar of the agent page: the person's recent threads from the conversation
// store, without specialist threads, newest first as the store gives them.
// A rename or deletion made on the page shows at once; the next load brings the store's word.
// While the waiting filter is on, only the chats that wait on the person are listed.
// Older threads come a page at a time ("Load older").
class DesktopAgentThreads : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qh::platform::KeyedListModelBase *threads READ threadsModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY threadsChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY threadsChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY pagingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY pagingChanged)
public:
    explicit DesktopAgentThreads(QObject *parent = nullptr);
    ~DesktopAgentThreads() override;

    platform::KeyedListModelBase *threadsModel() { return &_threads; }
    const platform::KeyedListModel<AgentThreadRow> &threads() const { return _threads; }
    bool loading() const { return _loading; }
    bool empty() const { return _threads.count() == 0; }
    QString selectedId() const { return _selectedId; }
    bool hasMore() const { return _hasMore; }
    bool loadingMore() const { return _loadingMore; }
    // Threads asked for per page.
    int pageSize = 30;

    // Reads the thread list (forceRefresh asks the cloud rather than the cache); a second
    // call while one runs is dropped.
    Q_INVOKABLE void load(bool forceRefresh = false);
    // Appends the next page after the last listed thread; dropped while any load runs.
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void select(const QString &threadId);
    Q_INVOKABLE void renamed(const QString &threadId, const QString &title);
    Q_INVOKABLE void removed(const QString &threadId);
    // Replaces the rows with these threads, as of `now`.
    void show(const QList<AgentChatConversation> &threads, platform::Timestamp now);

    // "just now", "5m ago", "3h ago", "6d ago", else the local date as "d MMM".
    static QString relative(platform::Timestamp updatedAt, platform::Timestamp now);
    static AgentThreadRow rowFor(const AgentChatConversation &thread, platform::Timestamp now, bool selected,
                                 const AgentRegistry &registry);

signals:
    void loadingChanged();
    void threadsChanged();
    void pagingChanged();

private:
    void setLoading(bool loading);
    void setPaging(bool hasMore, bool loadingMore);
    void showFirstPage(const QList<AgentChatConversation> &threads, int limit);

    platform::KeyedListModel<AgentThreadRow> _threads;
    QList<AgentChatConversation> _shown;
    QString _selectedId;
    bool _loading = false;
    bool _hasMore = false;
    bool _loadingMore = false;
    quint64 _token;
    int _generation = 0;
};

} // namespace qh
