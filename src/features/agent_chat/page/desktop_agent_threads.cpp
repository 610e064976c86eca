/*
 * Fills the agent page's thread list and adds older threads to it page by page. load() and
 * loadMore() start detached coroutines that ask the conversation store for one thread more than a
 * page holds; their answers go through show(), which builds the rows anew from _shown. Selecting,
 * renaming, removing, the waiting filter and agent changes call show() with the threads already
 * held, without asking the store again. _generation ties each answer to the list it was asked for,
 * so an older page that arrives after a reload is dropped.
 */
#include "features/agent_chat/page/desktop_agent_threads.h"
#include "services/chat/thread_documents.h"

#include <QDebug>
#include <QHash>
#include <QJSEngine>
#include <QLocale>
#include <QPointer>
#include <QSet>
#include "base/cloud/app_cloud.h"
#include "features/loops/today/chats_waiting_filter.h"
#include "features/agent_chat/turn/steps/agent_strip_model.h"
#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/chat/agent_chat_storage_service.h"

namespace qh {

namespace {
// The live sidebars by token. The store keeps its sync callback in a shared wait; a callback
// holding only a number cannot touch a sidebar that has gone.
QHash<quint64, DesktopAgentThreads *> &liveSidebars() {
    // The hash has no lock, so sidebars must be made, looked up and destroyed on one thread.
    static QHash<quint64, DesktopAgentThreads *> live;
    return live;
}
quint64 nextSidebarToken() {
    static quint64 next = 0;
    // Tokens start at 1 and are not reused, so the token of a sidebar that has gone finds nothing,
    // even if a new sidebar lands at the same address.
    return ++next;
}
} // namespace

// A name's position here is the number value() switches on: "caption" is third, so it is role 2. A
// new role needs the same place in both.
QList<QByteArray> AgentThreadRow::roleNames() { return {"threadId", "title", "caption", "homeAgent", "isSelected", "hasAgent", "faceUrl", "surface"}; }

QVariant AgentThreadRow::value(int role) const {
    switch (role) {
    case 0: return id;
    case 1: return title;
    case 2: return caption;
    case 3: return homeAgent;
    case 4: return selected;
    case 5: return hasAgent;
    case 6: return faceUrl;
    case 7: return surface;
    default: return {};
    }
}

DesktopAgentThreads::DesktopAgentThreads(QObject *parent) : QObject(parent), _threads(this), _token(nextSidebarToken()) {
    // Entered before any load can start, so the sync callback can find this sidebar by its token.
    liveSidebars().insert(_token, this);
    // A member, never the engine's to delete.
    QJSEngine::setObjectOwnership(&_threads, QJSEngine::CppOwnership);
    // The waiting chip narrows the list to the chats that wait on the person.
    connect(&ChatsWaitingFilter::instance(), &ChatsWaitingFilter::listsChanged, this, [this] { show(_shown, AppCloud::agreedNow()); });
    // A face follows its agent's profile as it loads.
    connect(&AgentRegistry::instance(), &AgentRegistry::primaryChanged, this, [this] { show(_shown, AppCloud::agreedNow()); });
    // Rows hold a finished face address, not a link to the profile, so they have to be built again
    // to pick up a change. The same pass brings the relative times up to date.
    connect(&AgentRegistry::instance(), &AgentRegistry::profilesChanged, this, [this] { show(_shown, AppCloud::agreedNow()); });
}
DesktopAgentThreads::~DesktopAgentThreads() { liveSidebars().remove(_token); }

// Each unit is rounded down before the next is tried: 5400 seconds are 90 minutes, which reads "1h
// ago", and 6 days 23 hours still read "6d ago". From 7 days on the date is shown.
QString DesktopAgentThreads::relative(platform::Timestamp updatedAt, platform::Timestamp now) {
    const qint64 seconds = (now.micros() - updatedAt.micros()) / 1'000'000;
    if (seconds < 60) return QStringLiteral("just now");  // also a time in the future
    const qint64 minutes = seconds / 60;
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours < 24) return QString::number(hours) + QStringLiteral("h ago");
    const qint64 days = hours / 24;
    if (days < 7) return QString::number(days) + QStringLiteral("d ago");
    // Timestamps count microseconds and Qt wants milliseconds. The change to local time comes
    // before the date is taken, or a thread updated near midnight could show the wrong day.
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(updatedAt.micros() / 1000).toLocalTime().date(),
                              QStringLiteral("d MMM"));
}

AgentThreadRow DesktopAgentThreads::rowFor(const AgentChatConversation &thread, platform::Timestamp now, bool selected,
                                           const AgentRegistry &registry) {
    const std::optional<AgentProfile> agent = registry.agentForThread(thread.agentId);
    // Trimming only decides whether the title is blank; a title with text keeps its own spacing.
    const QString title = thread.title.trimmed().isEmpty() ? QStringLiteral("Untitled chat") : thread.title;
    const QString when = relative(thread.updatedAt, now);
    // Designated initialisers must follow the order in which AgentThreadRow declares its fields.
    // Without a profile hasAgent is false and faceUrl stays empty.
    return AgentThreadRow{.id = thread.id,
                          .title = title,
                          .caption = thread.isEditorThread() ? thread.surfaceLabel() + QStringLiteral(" · ") + when : when,
                          .homeAgent = thread.source.value_or(QString()) == u"home_agent",
                          .selected = selected,
                          .hasAgent = agent.has_value(),
                          .faceUrl = agent ? AgentSurfaceBadge::faceImage(agent, registry).value_or(QString()) : QString(),
                          .surface = thread.surface.value_or(QString())};
}

void DesktopAgentThreads::show(const QList<AgentChatConversation> &threads, platform::Timestamp now) {
    // Several callers pass _shown itself. Assigning it to itself leaves it as it was, so the loop
    // below can go on reading the reference.
    _shown = threads;
    QList<AgentThreadRow> rows;
    for (const AgentChatConversation &thread : threads) {
        // Specialist threads get no row but stay in _shown, so loadMore() still continues from the
        // last thread the store gave.
        if (thread.chatKind.value_or(QString()) == u"specialist") continue;
        // The store can list a thread twice while a sync lands, once under the chat's own id and
        // once under its conversation's; the first (newest) wins.
        const QString key = ThreadDocuments::conversationIdFor(thread.id);
        if (std::any_of(rows.begin(), rows.end(),
                        [&](const AgentThreadRow &r) { return ThreadDocuments::conversationIdFor(r.id) == key; }))
            continue;
        // The open thread may be named by either id as well.
        rows.push_back(rowFor(thread, now, !_selectedId.isEmpty() && key == ThreadDocuments::conversationIdFor(_selectedId),
                              AgentRegistry::instance()));
    }
    // Only the rows are filtered. _shown keeps every thread, so the full list can come back when
    // the filter changes, with no new load.
    const QList<AgentThreadRow> kept = ChatsWaitingFilter::apply(rows, [](const AgentThreadRow &r) { return r.id; });
    _threads.replaceAll(std::vector<AgentThreadRow>(kept.begin(), kept.end()));
    // Sent on each rebuild, also when the rows came out the same; the empty and selectedId
    // properties depend on it too.
    emit threadsChanged();
}

void DesktopAgentThreads::select(const QString &threadId) {
    if (threadId == _selectedId) return;
    // An empty id clears the selection, since show() marks no row while _selectedId is empty. Its
    // signal also announces the new selectedId.
    _selectedId = threadId;
    show(_shown, AppCloud::agreedNow());
}

void DesktopAgentThreads::renamed(const QString &threadId, const QString &title) {
    bool found = false;
    for (AgentChatConversation &thread : _shown) {
        if (thread.id != threadId) continue;
        // The change goes into _shown, not into the row, because the next show() would build the
        // row from _shown and lose it. An id that is not held causes no rebuild.
        thread.title = title;
        found = true;
    }
    if (found) show(_shown, AppCloud::agreedNow());
}

void DesktopAgentThreads::removed(const QString &threadId) {
    const qsizetype before = _shown.size();
    _shown.removeIf([&](const AgentChatConversation &t) { return t.id == threadId; });
    if (_shown.size() != before) show(_shown, AppCloud::agreedNow());
}

void DesktopAgentThreads::setLoading(bool loading) {
    if (loading == _loading) return;
    _loading = loading;
    emit loadingChanged();
}

void DesktopAgentThreads::showFirstPage(const QList<AgentChatConversation> &threads, int limit) {
    // With a limit of 30, an answer of 31 threads shows 30 and sets hasMore; an answer of 30 shows
    // all and clears it. The extra thread is not kept, so loadMore() asks for it again.
    show(threads.mid(0, limit), AppCloud::agreedNow());
    setPaging(threads.size() > limit, _loadingMore);
}

void DesktopAgentThreads::setPaging(bool hasMore, bool loadingMore) {
    if (hasMore == _hasMore && loadingMore == _loadingMore) return;
    _hasMore = hasMore;
    _loadingMore = loadingMore;
    emit pagingChanged();
}

void DesktopAgentThreads::loadMore() {
    if (_loading || _loadingMore || !_hasMore || _shown.isEmpty()) return;
    // Set before the request starts, so a second press meanwhile stops at the check above.
    setPaging(true, true);
    const int generation = _generation;
    // Copied, because _shown may be replaced while the request is under way.
    const AgentChatConversation last = _shown.last();
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's own frame, while captures would go with the temporary lambda and dangle
    // after the first wait.
    auto task = [](QPointer<DesktopAgentThreads> self, AgentChatConversation last, int generation, int limit) -> QCoro::Task<> {
        QList<AgentChatConversation> page;
        bool ok = true;
        try {
            page = co_await AgentChatStorageService::getConversationsPage(limit + 1, last.id, last.updatedAt);
        } catch (const std::exception &e) {
            ok = false;
            qDebug().noquote() << "[agent-view] older threads failed:" << e.what();
        }
        // A reload that started meanwhile replaced the list this page would follow.
        if (!self || generation != self->_generation) co_return;
        // Guards against threads of the new page that are already held under the same id. show()
        // then folds a chat that appears under its two different ids.
        QSet<QString> listed;
        for (const AgentChatConversation &t : self->_shown) listed.insert(t.id);
        QList<AgentChatConversation> fresh;
        for (const AgentChatConversation &t : page)
            if (!listed.contains(t.id)) fresh << t;
        if (!fresh.isEmpty()) self->show(self->_shown + fresh.mid(0, limit), AppCloud::agreedNow());
        // A failed page leaves the button, so the person can try again.
        self->setPaging(ok ? fresh.size() > limit : true, false);
    }(QPointer<DesktopAgentThreads>(this), last, generation, pageSize);
    platform::fireAndForget(std::move(task), QStringLiteral("[agent-view] older threads"));
}

void DesktopAgentThreads::load(bool forceRefresh) {
    if (_loading) return;
    setLoading(true);
    // An older page still on its way belongs to the list this load replaces.
    setPaging(false, false);
    // The new number makes a loadMore() still waiting leave without touching anything. It then
    // never resets its own flag, which is why setPaging() clears loadingMore above.
    const int generation = ++_generation;
    QPointer<DesktopAgentThreads> self(this);
    auto task = [](QPointer<DesktopAgentThreads> self, bool force, int generation, quint64 token, int limit) -> QCoro::Task<> {
        QList<AgentChatConversation> threads;
        bool ok = true;
        try {
            auto onSynced = [token, limit](const QList<AgentChatConversation> &synced) {
                if (DesktopAgentThreads *live = liveSidebars().value(token)) live->showFirstPage(synced, limit);
            };
            // One more than a page says whether older threads exist.
            threads = co_await AgentChatStorageService::loadConversations(force, limit + 1, std::nullopt, onSynced);
        } catch (const std::exception &e) {
            ok = false;
            qDebug().noquote() << "[agent-view] thread list failed:" << e.what();
        }
        if (!self || generation != self->_generation) co_return;
        // A failed load keeps the rows already there. Rows are put in before loading ends, so the
        // list is not seen as empty and finished just before its threads appear.
        if (ok) self->showFirstPage(threads, limit);
        self->setLoading(false);
    }(self, forceRefresh, generation, _token, pageSize);
    platform::fireAndForget(std::move(task), QStringLiteral("[agent-view] threads"));
}

} // namespace qh
