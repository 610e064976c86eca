/*
 * Loads post lists page by page, shows them as rows for QML, and handles selecting and deleting
 * them. loadMore and deleteList start coroutines that may resume after the sheet closed, the
 * object died or the list was refreshed, so state is checked again after each await. The cursor,
 * the loading flag and the generation number are shared between refresh and _loadMore. The service
 * is held by reference and must outlive this object.
 */
#include "features/post_creator/post_list_history.h"

#include <QColor>
#include <algorithm>

#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"
#include "kit/controls/custom_toast.h"

namespace qh {

PostListHistory::PostListHistory(PostListService &service, std::optional<QString> currentPostListId,
                                 std::optional<QString> avatarId, std::optional<QString> avatarName, SelectFn onSelect,
                                 QObject *parent)
    : QObject(parent), _service(service), _currentPostListId(std::move(currentPostListId)),
      _avatarId(std::move(avatarId)), _avatarName(std::move(avatarName)), _onSelect(std::move(onSelect)) {}

// Division drops the remainder: 7199 seconds gives "1h ago". A date in the future has negative
// seconds and reads "Just now"; from 7 days on, the local calendar date is shown as
// month/day/year.
QString PostListHistory::formatDate(const QDateTime &date, const QDateTime &now) {
    const qint64 secs = date.secsTo(now);
    if (secs < 60) return QStringLiteral("Just now");
    if (secs < 3600) return QStringLiteral("%1m ago").arg(secs / 60);
    if (secs < 86400) return QStringLiteral("%1h ago").arg(secs / 3600);
    if (secs < 7 * 86400) return QStringLiteral("%1d ago").arg(secs / 86400);
    const QDate d = date.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year());
}

QString PostListHistory::subtitle(const PostListMetadata &list, const QDateTime &now) {
    return QStringLiteral("%1 post%2 • %3 • %4")
        .arg(list.totalPosts)
        .arg(list.totalPosts == 1 ? QString() : QStringLiteral("s"))
        .arg(list.status, formatDate(list.updatedAt, now));
}

QVariantList PostListHistory::itemsVariant() const {
    // One clock reading serves the whole list, so rows are aged against the same moment.
    const QDateTime now = platform::now().toDateTime();
    QVariantList out;
    for (const PostListMetadata &l : _items)
        out << QVariantMap{{"postListId", l.postListId},
                           {"title", l.title},
                           {"subtitle", subtitle(l, now)},
                           {"isCurrent", _currentPostListId == l.postListId}};
    return out;
}

// A positive kind means success, zero progress and a negative one failure. When the message
// callback is set, it replaces the snackbar.
void PostListHistory::say(const QString &text, int kind) const {
    if (message) {
        message(text, kind);
        return;
    }
    const QColor colour = kind > 0 ? QColor(0x2E, 0x7D, 0x32) : kind < 0 ? QColor(0xC6, 0x28, 0x28) : QColor();
    showBottomSnackbar(text, QString(), kind == 0 ? std::nullopt : std::optional<QColor>(colour),
                       kind < 0 ? std::chrono::seconds(3) : std::chrono::seconds(2));
}

void PostListHistory::loadMore() {
    platform::fireAndForget(_loadMore(), QStringLiteral("[PostHistory] page"));
}

void PostListHistory::refresh() {
    _items.clear();
    _lastDoc.reset();
    _hasMore = true;
    _isInitialLoad = true;
    // A page still in flight would otherwise make _loadMore return at once.
    _isLoading = false;
    _error.reset();
    // Must come before loadMore: a page started under generation 0 then finds 1 and is dropped,
    // while the new request carries 1.
    ++_generation;
    emit changed();
    loadMore();
}

QCoro::Task<> PostListHistory::_loadMore() {
    if (_isLoading || !_hasMore) co_return;
    QPointer self(this);
    const int generation = _generation;
    _isLoading = true;
    _error.reset();
    emit changed();
    try {
        QList<PostListMetadata> kept;
        // Pages whose lists are all another avatar's are read past.
        while (true) {
            auto reading = _service.getPostListsPaginated(_avatarId, _lastDoc);
            const PostListPage page = co_await std::move(reading);
            if (!self || !_open || generation != _generation) co_return;
            // The cursor moves on with each page read. If a later page throws, a retry continues
            // from here, and no rows are lost because the loop goes on only while kept is empty.
            _lastDoc = page.lastDoc;
            _hasMore = page.hasMore;
            kept += page.items;
            if (!kept.isEmpty() || !_hasMore) break;
        }
        // Sorts just the rows of this call; they are appended without reordering those already
        // shown.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const PostListMetadata &a, const PostListMetadata &b) { return a.updatedAt > b.updatedAt; });
        _items += kept;
    } catch (const std::exception &e) {
        if (!self || !_open || generation != _generation) co_return;
        _error = QString::fromUtf8(e.what());
    }
    _isLoading = false;
    _isInitialLoad = false;
    emit changed();
}

void PostListHistory::select(int index) {
    if (index < 0 || index >= _items.size()) return;
    if (_onSelect) _onSelect(_items.at(index));
}

void PostListHistory::deleteList(int index) {
    if (index < 0 || index >= _items.size() || !_open) return;
    platform::fireAndForget(_delete(_items.at(index)), QStringLiteral("[PostHistory] delete"));
}

// Takes the list by value, since a refresh may empty _items during the wait. The row is then
// removed by id, not by index, and it stays in place when the service throws.
QCoro::Task<> PostListHistory::_delete(PostListMetadata list) {
    QPointer self(this);
    say(QStringLiteral("Deleting post list..."), 0);
    try {
        auto deleting = _service.deletePostList(list.postListId);
        co_await std::move(deleting);
        if (!self || !_open) co_return;
        _items.erase(std::remove_if(_items.begin(), _items.end(),
                                    [&](const PostListMetadata &l) { return l.postListId == list.postListId; }),
                     _items.end());
        emit changed();
        say(QStringLiteral("Deleted \"%1\"").arg(list.title), 1);
    } catch (const std::exception &e) {
        if (self && _open) say(QStringLiteral("Failed to delete: ") + QString::fromUtf8(e.what()), -1);
    }
}

} // namespace qh
