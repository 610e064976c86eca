/*
 * Loads stored scene lists a page at a time, turns them into rows for a QML sheet, and deletes
 * single lists. begin clears the state and starts the first page; later calls to _loadMore append
 * further pages from the cursor the previous one left. A coroutine may resume after the sheet was
 * closed, reopened or destroyed, so both long-running ones check a QPointer and _shown, and loads
 * also _generation, before touching members.
 */
#include "features/scheduler/scene_list_history_controller.h"

#include <QColor>
#include <QDebug>
#include <QPointer>
#include <algorithm>
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"

namespace qh {

namespace {
// The window's ordinary snackbar: dark grey while deleting, green when done, red on failure.
void slhSnackbar(const QString &text, QRgb background, std::chrono::milliseconds duration) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.text = text;
    m.duration = duration;
    m.style.insert(QStringLiteral("position"), QStringLiteral("bottom"));
    // fromRgba keeps the alpha byte and HexArgb writes it first, so 0xFF34D399 becomes
    // "#ff34d399".
    m.style.insert(QStringLiteral("background"), QColor::fromRgba(background).name(QColor::HexArgb));
    platform::Navigator::instance().snackbar().show(std::move(m));
}
} // namespace

SceneListHistoryController::SceneListHistoryController(QObject *parent) : QObject(parent) {}

// An empty id is stored as nullopt, meaning no avatar filter. Nothing is reloaded here: the new
// filter counts from the next _loadMore on, and rows already held stay.
void SceneListHistoryController::setForAvatarId(const QString &id) {
    _forAvatarId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    emit changed();
}
void SceneListHistoryController::setForAvatarName(const QString &name) {
    _forAvatarName = name.isEmpty() ? QStringLiteral("Current Avatar") : name;
    emit changed();
}
void SceneListHistoryController::setCurrentListId(const QString &id) {
    _currentListId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    emit changed();
}

// Whole units are cut off, not rounded: 7100 seconds reads "1h ago". A time later than now gives a
// negative count and so reads "Just now". From seven full days on, the local date is shown without
// padding.
QString SceneListHistoryController::relativeDate(const QDateTime &at, const QDateTime &now) {
    const qint64 seconds = at.toLocalTime().secsTo(now);
    if (seconds < 60) return QStringLiteral("Just now");
    if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral("m ago");
    if (seconds < 86400) return QString::number(seconds / 3600) + QStringLiteral("h ago");
    if (seconds < 7 * 86400) return QString::number(seconds / 86400) + QStringLiteral("d ago");
    const QDate d = at.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(d.month()).arg(d.day()).arg(d.year());
}

QVariantList SceneListHistoryController::rows() const {
    const QDateTime now = platform::now().toDateTime().toLocalTime();
    QVariantList out;
    for (const SceneListMetadata &l : _items)
        out << QVariantMap{{QStringLiteral("id"), l.sceneListId},
                           {QStringLiteral("title"), l.title},
                           {QStringLiteral("subtitle"), QStringLiteral("%1 scenes • %2 • %3")
                                                            .arg(l.totalScenes)
                                                            .arg(l.status, relativeDate(l.updatedAt.toDateTime(), now))},
                           {QStringLiteral("thumbnail"), l.thumbnailUrl.value_or(QString())},
                           {QStringLiteral("isCurrent"), _currentListId && *_currentListId == l.sceneListId}};
    return out;
}

QString SceneListHistoryController::content() const {
    // The order of the tests matters. After a failed first load a retry has cleared _loadError and
    // _isFirstLoad is already false, so the answer is "list" even with no rows yet. An error on a
    // later page also leaves "list", because _items still has rows.
    if (_isFirstLoad && _isLoading) return QStringLiteral("loading");
    if (_loadError && _items.empty()) return QStringLiteral("error");
    if (!_items.empty() || _isLoading) return QStringLiteral("list");
    return QStringLiteral("empty");
}

QString SceneListHistoryController::emptyLine() const {
    return _forAvatarId ? QStringLiteral("No scene lists for ") + _forAvatarName : QStringLiteral("Create scenes to get started!");
}

void SceneListHistoryController::begin(const QString &avatarId, const QString &avatarName) {
    // A page still in flight from an earlier opening now carries an old generation and is dropped
    // when it arrives. That is why _isLoading can be reset below; left true, it would make
    // loadMore return at once.
    ++_generation;
    _shown = true;
    _forAvatarId = avatarId.isEmpty() ? std::nullopt : std::optional<QString>(avatarId);
    _forAvatarName = avatarName.isEmpty() ? QStringLiteral("Current Avatar") : avatarName;
    _items.clear();
    _lastDoc.reset();
    _hasMore = true;
    _isFirstLoad = true;
    _isLoading = false;
    _loadError.reset();
    emit changed();
    loadMore();
}

void SceneListHistoryController::loadMore() { platform::fireAndForget(_loadMore(), QStringLiteral("[HISTORY] load")); }
void SceneListHistoryController::refresh() { platform::fireAndForget(_refresh(), QStringLiteral("[HISTORY] refresh")); }

void SceneListHistoryController::onScrolled(double position, double maxExtent) {
    // With an extent of 1000 the next page is requested from position 800. Repeated scroll events
    // past that point are absorbed by the guard in _loadMore.
    if (maxExtent > 0 && position >= 0.8 * maxExtent) loadMore();
}

QCoro::Task<> SceneListHistoryController::_loadMore() {
    if (_isLoading || !_hasMore) co_return;
    _isLoading = true;
    _loadError.reset();
    emit changed();
    QPointer self(this);
    const int generation = _generation;
    const std::optional<QString> avatar = _forAvatarId;
    const auto cursor = _lastDoc;
    try {
        auto paging = service.getSceneListsPaginated(avatar, cursor);
        SceneListService::Page page = co_await std::move(paging);
        // self is tested first because the other two are members of an object that may be gone.
        // _isLoading is left alone here, since after a new begin it belongs to the newer load.
        if (!self || !_shown || generation != _generation) co_return;
        std::vector<SceneListMetadata> copy = page.items;
        // Sorts within this page only; rows from earlier pages are not moved. Lists with equal
        // times keep the order the service gave.
        std::stable_sort(copy.begin(), copy.end(), [](const SceneListMetadata &a, const SceneListMetadata &b) { return a.updatedAt > b.updatedAt; });
        qDebug().noquote() << QStringLiteral("📋 [HISTORY] Current scene list ID: ") + _currentListId.value_or(QStringLiteral("null"));
        for (const auto &l : copy)
            qDebug().noquote() << QStringLiteral("📋 [HISTORY] Scene list: %1 | Title: %2 | Match: %3")
                                      .arg(l.sceneListId, l.title, (_currentListId && *_currentListId == l.sceneListId) ? "true" : "false");
        _items.insert(_items.end(), copy.begin(), copy.end());
        _lastDoc = page.lastDoc;
        _hasMore = page.hasMore;
        _isLoading = false;
        _isFirstLoad = false;
        emit changed();
    } catch (const std::exception &e) {
        if (!self || !_shown || generation != _generation) co_return;
        // _hasMore and _lastDoc keep their values, so the next loadMore asks for the same page
        // again.
        _loadError = QString::fromUtf8(e.what());
        _isLoading = false;
        _isFirstLoad = false;
        emit changed();
    }
}

QCoro::Task<> SceneListHistoryController::_refresh() {
    _items.clear();
    _lastDoc.reset();
    _hasMore = true;
    _isFirstLoad = true;
    emit changed();
    co_await _loadMore();
}

void SceneListHistoryController::deleteList(const QString &sceneListId) {
    platform::fireAndForget(_delete(sceneListId), QStringLiteral("[HISTORY] delete"));
}

// The id is taken by value: the coroutine outlives the caller's string, and a reference would
// dangle after the first suspension.
QCoro::Task<> SceneListHistoryController::_delete(QString sceneListId) {
    QString title;
    // The title is read before waiting, because the row may have left _items by the time the
    // success message needs it.
    for (const auto &l : _items)
        if (l.sceneListId == sceneListId) title = l.title;
    slhSnackbar(QStringLiteral("Deleting scene list..."), 0xFF424242, std::chrono::seconds(2));
    QPointer self(this);
    try {
        auto deleting = service.deleteSceneList(sceneListId);
        co_await std::move(deleting);
        if (!self || !_shown) co_return;
        // Erasing goes by id, so it fits whatever pages are loaded by now and does nothing if the
        // row is already absent. On failure the row stays.
        std::erase_if(_items, [&](const SceneListMetadata &l) { return l.sceneListId == sceneListId; });
        emit changed();
        platform::Navigator::instance().snackbar().dismiss();
        slhSnackbar(QStringLiteral("Deleted \"%1\"").arg(title), 0xFF34D399, std::chrono::seconds(2));
    } catch (const std::exception &e) {
        if (!self || !_shown) co_return;
        platform::Navigator::instance().snackbar().dismiss();
        slhSnackbar(QStringLiteral("Failed to delete: ") + QString::fromUtf8(e.what()), 0xFFFF6B6B, std::chrono::seconds(3));
    }
}

} // namespace qh
