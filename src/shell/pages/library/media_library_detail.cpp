// The detail pane and preview overlay of the media library page.
#include <QClipboard>
#include <QGuiApplication>
#include "platform/media/media_engine.h"
#include <cmath>
#include "shell/pages/library/media_formats.h"
#include "shell/pages/library/media_library_screen_state.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "services/local/local_service.h"

namespace qh {

namespace {
const char *const kDetailTag = "[MediaLibrary]";
}

// An id that is not among the loaded items leaves the present selection as it is. The selection is
// a copy of the item, so it stays valid when the list is changed or reloaded.
void MediaLibraryScreenState::select(const QString &id) {
    const auto it = std::find_if(_items.begin(), _items.end(), [&](const LocalAsset &a) { return a.id == id; });
    if (it == _items.end()) return;
    _selected = *it;
    _editingTags = false;
    emit changed();
}

void MediaLibraryScreenState::closeDetail() {
    _selected.reset();
    emit changed();
}

void MediaLibraryScreenState::toggleEditTags() {
    _editingTags = !_editingTags;
    emit changed();
}

// Tags are compared and sent trimmed and in lower case, so " Sunset " is sent as "sunset" and is
// ignored if the asset already has that tag.
void MediaLibraryScreenState::addTag(const QString &text) {
    if (!_selected) return;
    const QString tag = text.trimmed().toLower();
    if (tag.isEmpty() || _selected->tags.contains(tag)) return;
    platform::fireAndForget(applyTagChange(_selected->id, {tag}, {}), QString::fromLatin1(kDetailTag));
}

void MediaLibraryScreenState::removeTag(const QString &tag) {
    // A removal is ignored while a tag change is still being saved.
    if (!_selected || _savingTags) return;
    platform::fireAndForget(applyTagChange(_selected->id, {}, {tag}), QString::fromLatin1(kDetailTag));
}

// The list and the selection hold separate copies of an asset, so both are replaced to keep the
// row and the detail pane in agreement. An id found in neither place changes nothing.
void MediaLibraryScreenState::_replaceAsset(const LocalAsset &asset) {
    for (LocalAsset &a : _items)
        if (a.id == asset.id) a = asset;
    if (_selected && _selected->id == asset.id) _selected = asset;
}

// Sends tags to add and to remove in one request, then takes the resulting list from the answer
// instead of working it out here. The row and the pane thus show what the service stored.
QCoro::Task<> MediaLibraryScreenState::applyTagChange(QString id, QStringList add, QStringList remove) {
    QPointer self(this);
    _savingTags = true;
    emit changed();
    try {
        const Json answer = co_await LocalMediaLibrary::instance().updateAsset(id, add, remove);  // coro-safe(awaited-temporary): named lists
        if (!self) co_return;
        QStringList tags;
        // An entry that is not a string is shown as its JSON text, so the number 2024 becomes the
        // tag "2024".
        if (const Json *list = json::array(json::member(answer, "tags")))
            for (const Json &t : *list) tags << (t.is_string() ? fromStd(t.get<std::string>()) : fromStd(t.dump()));
        _savingTags = false;
        // Looked up after the await because the list may have changed meanwhile. If the asset has
        // dropped out of the list but is still open in the pane, the selection alone is updated.
        const auto it = std::find_if(_items.begin(), _items.end(), [&](const LocalAsset &a) { return a.id == id; });
        if (it != _items.end()) _replaceAsset(it->copyWithTags(tags));
        else if (_selected && _selected->id == id) _selected = _selected->copyWithTags(tags);
        _syncRows();
        emit changed();
    } catch (const std::exception &e) {
        if (!self) co_return;
        _savingTags = false;  // the editor never stays disabled
        _fail(e);
    }
}

void MediaLibraryScreenState::removeSelected(bool deleteFiles) {
    if (!_selected) return;
    platform::fireAndForget(deleteTask(_selected->id, deleteFiles), QString::fromLatin1(kDetailTag));
}

// Removes one asset through the service and then refreshes the statistics and the search, in that
// order. The row is not taken out of _items here; that is left to the new search. An exception
// from either refresh is reported like one from the removal.
QCoro::Task<> MediaLibraryScreenState::deleteTask(QString id, bool deleteFiles) {
    QPointer self(this);
    try {
        // Playback is stopped before the request, so the player is not still using a file that may
        // be about to be deleted.
        if (_playingId == id && _player) {
            _player->stop();
            _playingId.reset();
        }
        const QStringList ids(id);
        const Json answer = co_await LocalMediaLibrary::instance().remove(ids, deleteFiles);
        if (!self) co_return;
        _selected.reset();
        const QString note = json::text(answer, "note");
        emit changed();
        // The service's own note takes precedence over the plain text.
        _toast(note.isEmpty() ? QStringLiteral("Removed") : note);
        co_await refreshStats();
        if (!self) co_return;
        co_await runSearch();
    } catch (const std::exception &e) {
        if (self) _fail(e);
    }
}

// Asks the service for the path by id at the moment of the click. The page is needed just for the
// message: if it closes during the request, the path still reaches the clipboard.
void MediaLibraryScreenState::copyPath() {
    if (!_selected) return;
    QPointer self(this);
    platform::fireAndForget(
        [](QPointer<MediaLibraryScreenState> s, QString id) -> QCoro::Task<> {
            try {
                const Json params{{"id", toStd(id)}};
                const Json r = co_await LocalService::instance().invoke(QStringLiteral("media.resolve"), params);
                if (auto *clipboard = QGuiApplication::clipboard()) clipboard->setText(json::text(r, "path"));
                if (s) s->_toast(QStringLiteral("Path copied"));
            } catch (const std::exception &e) {
                if (s) s->_fail(e);
            }
        }(self, _selected->id),
        QString::fromLatin1(kDetailTag));
}

void MediaLibraryScreenState::reveal() {
    if (!_selected) return;
    QPointer self(this);
    // Success needs no message, so the page pointer is used just to report a failure. The id is
    // passed by value and does not depend on the selection staying the same.
    platform::fireAndForget(
        [](QPointer<MediaLibraryScreenState> s, QString id) -> QCoro::Task<> {
            try {
                co_await LocalMediaLibrary::instance().reveal(id);
            } catch (const std::exception &e) {
                if (s) s->_fail(e);
            }
        }(self, _selected->id),
        QString::fromLatin1(kDetailTag));
}

void MediaLibraryScreenState::togglePlay(const QString &id) { platform::fireAndForget(_togglePlay(id), QString::fromLatin1(kDetailTag)); }

// Plays one file of the list at a time through a single shared player. Calling it for the file
// that is playing stops it; calling it for another one switches over. _playingId is what marks a
// row as playing.
QCoro::Task<> MediaLibraryScreenState::_togglePlay(QString id) {
    QPointer self(this);
    if (_playingId == id) {
        if (_player) _player->stop();
        _playingId.reset();
        emit changed();
        co_return;
    }
    const auto url = co_await LocalMediaLibrary::instance().fileUrl(id);
    // Without a URL nothing is changed, so a file that was already playing goes on.
    if (!self || !url) co_return;
    // The player is made on first use and then kept, so the two handlers are connected once and
    // not again for each file. It is created with this object as its parent.
    if (!_player) {
        _player = media::Player::create(this);
        _player->setAudible(true);
        connect(_player, &media::Player::mediaStatusChanged, this, [this](media::Player::MediaStatus status) {
            // The end of the file clears the mark, so the next click on the row starts it again
            // and is not taken as a stop.
            if (status == media::Player::EndOfMedia && _playingId) {
                _playingId.reset();
                emit changed();
            }
        });
        connect(_player, &media::Player::errorOccurred, this, [this](media::Player::Error, const QString &text) {
            // An error that arrives when nothing is marked as playing, such as after a stop, is
            // not shown.
            if (!_playingId) return;
            _playingId.reset();
            _setError(QStringLiteral("Could not play that file: ") + text);
        });
    }
    _player->stop();
    _player->setSource(QUrl(*url));
    _player->play();
    _playingId = id;
    emit changed();
}

// Finds the item a number of places away from the given one, for stepping through the preview. An
// unknown id or a place outside the list gives nothing.
std::optional<LocalAsset> MediaLibraryScreenState::neighbour(const QString &id, int step) {
    const auto it = std::find_if(_items.begin(), _items.end(), [&](const LocalAsset &a) { return a.id == id; });
    if (it == _items.end()) return std::nullopt;
    const int target = int(it - _items.begin()) + step;
    // More items are requested before the end is reached: with 20 loaded, a target of 16 or above
    // does it. This stands before the range check, so a step past the last item also asks for more
    // even though it returns nothing this time. The position is kept as an index because loading
    // may change the vector and invalidate the iterator.
    if (target >= int(_items.size()) - 4) loadMore();
    if (target < 0 || target >= int(_items.size())) return std::nullopt;
    return _items[size_t(target)];
}

// ---- preview overlay ----------------------------------------------------------------------

void MediaLibraryScreenState::openPreview(const QString &id) {
    // Each opening takes a new number. A running task compares its own number with the current one
    // after waiting and gives up if they differ.
    const int generation = ++_previewGeneration;
    const auto it = std::find_if(_items.begin(), _items.end(), [&](const LocalAsset &a) { return a.id == id; });
    // What the list already knows is shown at once, under the "loading" stage, while the service
    // is asked for the rest. An id missing from the list still opens, with empty texts.
    _preview = QVariantMap{{QStringLiteral("open"), true},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("stage"), QStringLiteral("loading")},
                           {QStringLiteral("name"), it != _items.end() ? it->name : QString()},
                           {QStringLiteral("facts"), it != _items.end() ? previewFacts(*it) : QString()},
                           {QStringLiteral("icon"), it != _items.end() ? iconFor(it->kind) : QString()}};
    emit changed();
    platform::fireAndForget(_openPreview(id, generation), QString::fromLatin1(kDetailTag));
}

// Fetches the preview data and decides how the file is shown. The changes are gathered in a copy
// and published together at the end, so the view does not see a stage whose URL is still missing.
QCoro::Task<> MediaLibraryScreenState::_openPreview(QString id, int generation) {
    QPointer self(this);
    QVariantMap next = _preview;
    try {
        const auto info = co_await LocalMediaLibrary::instance().preview(id);
        // The person may have stepped on or closed the overlay during the wait; a late answer must
        // not replace what is shown now.
        if (!self || generation != _previewGeneration) co_return;
        if (!info) {
            next[QStringLiteral("stage")] = QStringLiteral("error");
            next[QStringLiteral("message")] = QStringLiteral("The local library service is not running.");
        } else {
            next[QStringLiteral("name")] = info->name;
            if (info->isImage()) {
                next[QStringLiteral("stage")] = QStringLiteral("image");
                // The file itself: zoomed in, a thumbnail would show its re-encoding.
                next[QStringLiteral("url")] = info->fileUrl.value_or(info->thumbUrl.value_or(QString()));
            } else if (info->isVideo()) {
                next[QStringLiteral("poster")] = info->thumbUrl.value_or(QString());
                next[QStringLiteral("proxyUrl")] = info->proxyUrl.value_or(QString());
                next[QStringLiteral("proxyReady")] = info->proxyReady;
                // Both conditions are needed: the format must be playable directly and there must
                // be a file URL. Otherwise the proxy is used from the start.
                if (info->directPlayable && info->fileUrl && !info->fileUrl->isEmpty()) {
                    // The file itself first; the proxy only when it does not start.
                    next[QStringLiteral("stage")] = QStringLiteral("video");
                    next[QStringLiteral("url")] = *info->fileUrl;
                    next[QStringLiteral("direct")] = true;
                } else {
                    // _playViaProxy reads the proxy fields from _preview, so they are stored
                    // first. It then publishes the stages itself, and returning here keeps the
                    // older copy in next from overwriting them.
                    _preview = next;
                    co_await _playViaProxy(id, generation);
                    co_return;
                }
            } else if (info->isAudio()) {
                next[QStringLiteral("stage")] = QStringLiteral("audio");
                next[QStringLiteral("url")] = info->fileUrl.value_or(QString());
            } else {
                next[QStringLiteral("stage")] = QStringLiteral("none");
            }
        }
    } catch (const std::exception &e) {
        // A failure can be out of date as well, so it passes the same test before it is shown.
        if (!self || generation != _previewGeneration) co_return;
        const auto *ls = dynamic_cast<const LocalServiceException *>(&e);
        next[QStringLiteral("stage")] = QStringLiteral("error");
        next[QStringLiteral("message")] = ls ? ls->message : QStringLiteral("The local service sent an answer this app could not read.");
    }
    _preview = next;
    emit changed();
}

// Plays a video from its proxy, waiting for it when it is not ready. It is entered from
// _openPreview when the file cannot be played directly, and from previewVideoFailed when the
// direct attempt did not work.
QCoro::Task<> MediaLibraryScreenState::_playViaProxy(QString id, int generation) {
    QPointer self(this);
    QVariantMap next = _preview;
    const QString proxy = next.value(QStringLiteral("proxyUrl")).toString();
    // Clearing this mark makes a later failure final: previewVideoFailed goes to the error stage
    // instead of coming back here in a loop.
    next[QStringLiteral("direct")] = false;
    if (proxy.isEmpty()) {
        next[QStringLiteral("stage")] = QStringLiteral("error");
        next[QStringLiteral("message")] = QStringLiteral("This file has no playable form.");
        _preview = next;
        emit changed();
        co_return;
    }
    if (!next.value(QStringLiteral("proxyReady")).toBool()) {
        next[QStringLiteral("stage")] = QStringLiteral("preparing");
        _preview = next;
        emit changed();
        bool ready = false;
        try {
            ready = co_await LocalMediaLibrary::instance().waitForProxy(id);
        } catch (const std::exception &) {
            // An exception while waiting is treated like a proxy that did not become ready, so
            // both end in the same message.
            ready = false;
        }
        if (!self || generation != _previewGeneration) co_return;
        // Taken afresh after the wait, so that changes made to _preview in the meantime are kept.
        next = _preview;
        if (!ready) {
            next[QStringLiteral("stage")] = QStringLiteral("error");
            next[QStringLiteral("message")] = QStringLiteral("Could not prepare a preview of this video. The original file is unchanged.");
            _preview = next;
            emit changed();
            co_return;
        }
        next[QStringLiteral("proxyReady")] = true;
    }
    next[QStringLiteral("stage")] = QStringLiteral("video");
    next[QStringLiteral("url")] = proxy;
    _preview = next;
    emit changed();
}

void MediaLibraryScreenState::previewVideoFailed() {
    // A report that comes in another stage, such as "preparing", or after the overlay was closed
    // is ignored.
    if (_preview.value(QStringLiteral("stage")).toString() != u"video") return;
    if (_preview.value(QStringLiteral("direct")).toBool()) {
        // A file that does not start (an error, or nothing within the limit) plays from its proxy.
        platform::fireAndForget(_playViaProxy(_preview.value(QStringLiteral("id")).toString(), _previewGeneration),
                                QString::fromLatin1(kDetailTag));
        return;
    }
    _preview[QStringLiteral("stage")] = QStringLiteral("error");
    _preview[QStringLiteral("message")] = QStringLiteral("This video could not be played.");
    emit changed();
}

void MediaLibraryScreenState::stepPreview(int step) {
    const QString id = _preview.value(QStringLiteral("id")).toString();
    // At either end of the list there is no neighbour and the present preview stays. Otherwise
    // openPreview takes a new number, which also drops loading still under way for the old one.
    if (const auto n = neighbour(id, step)) openPreview(n->id);
}

void MediaLibraryScreenState::closePreview() {
    // Without the new number, a late answer would store its copy of the map, in which "open" is
    // still true, and bring the overlay back.
    ++_previewGeneration;
    _preview.clear();
    emit changed();
}

// Joins what is known about an asset into one line; a missing size or duration is left out. A
// 1920×1080 video of 65 s and 1572864 bytes reads "video  ·  1920×1080  ·  1:05  ·  1.5 MB".
QString MediaLibraryScreenState::previewFacts(const LocalAsset &asset) {
    QStringList facts{asset.kind};
    if (asset.width && asset.height) facts << QStringLiteral("%1×%2").arg(*asset.width).arg(*asset.height);
    if (asset.durationSec) facts << MediaFormats::fmtDuration(*asset.durationSec);
    facts << MediaFormats::fmtBytes(asset.bytes);
    // An empty kind would otherwise leave a separator at the start of the line.
    facts.removeAll(QString());
    return facts.join(QStringLiteral("  ·  "));
}

void MediaLibraryScreenState::revealPreview() {
    // Works from the previewed id, which can differ from the selected asset after stepping. The
    // task holds nothing of the page, so it may outlast it.
    const QString id = _preview.value(QStringLiteral("id")).toString();
    if (id.isEmpty()) return;
    platform::fireAndForget(
        [](QString id) -> QCoro::Task<> {
            try {
                co_await LocalMediaLibrary::instance().reveal(id);
            } catch (const std::exception &) {
                // Its outcome is not shown: the folder opens or it does not.
            }
        }(id),
        QString::fromLatin1(kDetailTag));
}

void MediaLibraryScreenState::openRecordings() {
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/recordings")), QString::fromLatin1(kDetailTag));
}

// Writes position and length as minutes and seconds, with part seconds cut off: 65000 of 125999 ms
// is "1:05 / 2:05". Minutes run past 59, as there is no hour field.
QString MediaLibraryScreenState::previewClock(qint64 positionMs, qint64 durationMs) {
    const auto clock = [](qint64 ms) {
        const qint64 seconds = std::max<qint64>(0, ms) / 1000;
        return QString::number(seconds / 60) + u':' + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    };
    // A position beyond the length is held at the length. While the length is zero or negative
    // both sides read "0:00", whatever the position.
    return clock(durationMs > 0 ? std::min(positionMs, durationMs) : 0) + QStringLiteral(" / ") + clock(durationMs > 0 ? durationMs : 0);
}

double MediaLibraryScreenState::previewZoomAfter(double zoom, int wheelDelta) {
    // Zooming is by factor, so equal turns of the wheel feel alike at every level and undo each
    // other: from 2.0, a delta of 120 gives 2.5 and -120 gives 1.6. The limits cut this short: 7.0
    // would become 8.75 and stops at 8.0.
    const double next = zoom * std::pow(1.25, double(wheelDelta) / 120.0);
    return std::clamp(next, 1.0, 8.0);
}

} // namespace qh
