/*
 * Turns the local media service's answers into the texts, flags and tile rows that a QML page
 * binds to. boot() finds the library folder and checks the service, then loads the figures and
 * runs a first search. Search results collect in _items, and _syncRows() projects them into the
 * _rows model. The service work runs in coroutines that test a QPointer to this after a wait,
 * because the page may be gone by then. Searches also compare _searchSeq, and the index watcher
 * _indexGeneration, so that an overtaken task stops writing state. Bindings refresh through the
 * one changed() signal, so a state change has to be followed by it.
 */
#include "shell/pages/library/media_library_screen_state.h"

#include "platform/media/media_engine.h"
#include <cmath>
#include "shell/pages/library/media_formats.h"
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/local/local_service.h"

namespace qh {

namespace {

const char *const kTag = "[MediaLibrary]";

// Keys are plain literals read as Latin-1; if a key is given twice, the later value replaces the
// earlier one.
QVariantMap entry(std::initializer_list<std::pair<const char *, QVariant>> pairs) {
    QVariantMap m;
    for (const auto &[k, v] : pairs) m.insert(QString::fromLatin1(k), v);
    return m;
}

// Cuts a timestamp down to its date; a text without a T comes back whole.
QString beforeT(const QString &text) { return text.section(QLatin1Char('T'), 0, 0); }

} // namespace

// The positions must follow the order of roleNames() in the header: 4 is thumbUrl, 6 is isAudio. A
// role added or moved there needs the same change here, or QML reads the wrong field. Any other
// position gives an invalid QVariant.
QVariant LibraryTileRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return name;
    case 2: return kind;
    case 3: return meta;
    case 4: return thumbUrl;
    case 5: return icon;
    case 6: return audio;
    case 7: return matched;
    default: return {};
    }
}

MediaLibraryScreenState::MediaLibraryScreenState(QObject *parent) : QObject(parent), _rows(this) {}

MediaLibraryScreenState::~MediaLibraryScreenState() {
    // QObject clears the QPointers only after this body has run, so until then the flag and the
    // raised counter are what tell a coroutine that the page is closing.
    _disposed = true;
    _debounce.cancel();
    ++_indexGeneration;  // the job goes on in the service; only the listening ends
    if (_player) _player->stop();
}

// ---- what the page shows --------------------------------------------------------------

QString MediaLibraryScreenState::view() const {
    // _serviceUp has three states: unset means no answer yet, false means down, true means up. The
    // order of the tests matters, since the optional may be dereferenced only once it is known to
    // be set.
    if (!_serviceUp) return QStringLiteral("starting");
    if (!*_serviceUp) return QStringLiteral("serviceDown");
    // A location that was resolved but carries no path counts as no library too.
    if (!_location || !_location->path) return QStringLiteral("noLibrary");
    return QStringLiteral("ready");
}

QVariantList MediaLibraryScreenState::statsParts() const {
    QVariantList parts;
    if (!_stats) return parts;
    const auto part = [](const QString &text, const QString &tone, const QString &tip = {}) {
        return QVariant(entry({{"text", text}, {"tone", tone}, {"tooltip", tip}}));
    };
    parts << part(MediaFormats::fmtCount(_stats->total) + (_stats->total == 1 ? QStringLiteral(" asset") : QStringLiteral(" assets")), QStringLiteral("plain"));
    parts << part(QStringLiteral("·"), QStringLiteral("plain"));
    parts << part(MediaFormats::fmtBytes(_stats->bytes), QStringLiteral("plain"));
    parts << part(QStringLiteral("·"), QStringLiteral("plain"));
    // The warning tone stays for as long as anything is pending, whatever the percentage says.
    parts << part(QString::number(_stats->percent) + QStringLiteral("% searchable by description"),
                  _stats->pending > 0 ? QStringLiteral("warning") : QStringLiteral("plain"));
    // With nothing unreadable the part is left out altogether. Otherwise its tooltip has one line
    // per reason, such as "3 × " followed by the reason.
    if (_stats->unreadable > 0) {
        QStringList lines;
        for (const auto &[count, reason] : _stats->unreadableReasons)
            lines << QString::number(count) + QStringLiteral(" × ") + reason;
        parts << part(MediaFormats::fmtCount(_stats->unreadable) + QStringLiteral(" unreadable"), QStringLiteral("muted"),
                      lines.join(QLatin1Char('\n')));
    }
    return parts;
}

QString MediaLibraryScreenState::indexButtonText() const {
    // Empty until the figures are loaded, when nothing is pending, and while a job is already
    // running.
    if (!_stats || _stats->pending <= 0 || _indexJobId) return {};
    return QStringLiteral("Index ") + MediaFormats::fmtCount(_stats->pending) + (_stats->pending == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString MediaLibraryScreenState::indexText() const {
    // Until the service reports a total there is nothing to count against, so only the phase is
    // named. With 5 done of 20 the text reads "Indexing 5 of 20 · " and then the phase.
    if (!_indexTotal) return QStringLiteral("Indexing · ") + _indexPhase;
    return QStringLiteral("Indexing ") + MediaFormats::fmtCount(_indexDone) + QStringLiteral(" of ") +
           MediaFormats::fmtCount(*_indexTotal) + QStringLiteral(" · ") + _indexPhase;
}

double MediaLibraryScreenState::indexProgress() const {
    // -1 stands for progress that can't be measured, which also keeps a total of 0 out of the
    // division below.
    if (!_indexTotal || *_indexTotal < 1) return -1;
    // The count may run past the total: 12 of 10 would be 1.2 and is held at 1.0.
    return std::clamp(double(_indexDone) / double(*_indexTotal), 0.0, 1.0);
}

QVariantList MediaLibraryScreenState::indexRows() const {
    QVariantList rows;
    if (!_stats) return rows;
    for (const LocalModalityStatus &m : _stats->modalities) {
        QString line = MediaFormats::fmtCount(m.embedded) + QStringLiteral(" of ") + MediaFormats::fmtCount(m.total) +
                       QStringLiteral(" indexed");
        if (!m.modelCached) line += QStringLiteral(" · model will download first");
        // A modality with no assets has 0 >= 0 and so counts as complete.
        rows << entry({{"label", m.label()}, {"line", line}, {"modality", m.modality}, {"complete", m.embedded >= m.total}});
    }
    return rows;
}

QVariantList MediaLibraryScreenState::kinds() {
    return {entry({{"label", QStringLiteral("All")}, {"kind", QStringLiteral("all")}, {"icon", QStringLiteral("grid_view")}}),
            entry({{"label", QStringLiteral("Sound")}, {"kind", QStringLiteral("audio")}, {"icon", QStringLiteral("graphic_eq")}}),
            entry({{"label", QStringLiteral("Images")}, {"kind", QStringLiteral("visual-image")}, {"icon", QStringLiteral("image")}}),
            entry({{"label", QStringLiteral("Video")}, {"kind", QStringLiteral("visual-video")}, {"icon", QStringLiteral("movie")}}),
            entry({{"label", QStringLiteral("VFX")}, {"kind", QStringLiteral("visual-vfx")}, {"icon", QStringLiteral("auto_awesome")}}),
            entry({{"label", QStringLiteral("HDRI")}, {"kind", QStringLiteral("visual-hdri")}, {"icon", QStringLiteral("wb_sunny")}}),
            entry({{"label", QStringLiteral("Templates")}, {"kind", QStringLiteral("template")}, {"icon", QStringLiteral("dashboard")}})};
}

QVariantList MediaLibraryScreenState::sorts() {
    return {entry({{"label", QStringLiteral("Best match")}, {"value", QStringLiteral("relevance")}}),
            entry({{"label", QStringLiteral("Newest")}, {"value", QStringLiteral("newest")}}),
            entry({{"label", QStringLiteral("Name")}, {"value", QStringLiteral("name")}}),
            entry({{"label", QStringLiteral("Duration")}, {"value", QStringLiteral("duration")}})};
}

QString MediaLibraryScreenState::sortLabel() const {
    for (const QVariant &s : sorts())
        if (s.toMap().value(QStringLiteral("value")).toString() == _sort) return s.toMap().value(QStringLiteral("label")).toString();
    // A sort value that isn't in the list is shown as it is.
    return _sort;
}

QString MediaLibraryScreenState::pillText() const {
    // The pill describes how a text search was done, so a blank query shows none even when there
    // is a result.
    if (!_result || _query.trimmed().isEmpty()) return {};
    return _result->vectorActive ? QStringLiteral("by description") : QStringLiteral("by name only");
}

QString MediaLibraryScreenState::foundText() const {
    return _result ? MediaFormats::fmtCount(_result->total) + QStringLiteral(" found") : QString();
}

QString MediaLibraryScreenState::footerText() const {
    if (!_result || _loadingMore) return {};
    if (_exhausted) return QStringLiteral("All ") + MediaFormats::fmtCount(_result->total) + QStringLiteral(" shown");
    return QStringLiteral("Showing ") + MediaFormats::fmtCount(qint64(_items.size())) + QStringLiteral(" of ") +
           MediaFormats::fmtCount(_result->total);
}

QString MediaLibraryScreenState::emptyTitle() const {
    const QString q = _query.trimmed();
    return q.isEmpty() ? QStringLiteral("Nothing here yet") : QStringLiteral("Nothing matched \"") + q + QLatin1Char('"');
}

QString MediaLibraryScreenState::emptyMessage() const {
    if (_query.trimmed().isEmpty()) return QStringLiteral("Add media to your library to get started.");
    // vectorActive tells whether descriptions took part in the search. If they did, the advice is
    // to reword; if not, or if there is no result, it is to index.
    if (_result && _result->vectorActive)
        return QStringLiteral("Try fewer words, or a different description. Filters above may also be narrowing this more "
                              "than you expect.");
    return QStringLiteral("Only names and tags were searched for this. Indexing your media lets you search by describing it.");
}

QString MediaLibraryScreenState::iconFor(const QString &kind) {
    static const std::pair<const char *, const char *> table[] = {
        {"audio", "graphic_eq"},         {"visual-image", "image"}, {"visual-vector", "image"},
        {"visual-video", "movie"},       {"visual-vfx", "auto_awesome"}, {"visual-hdri", "wb_sunny"},
        {"visual-raw", "photo_camera"},  {"template", "dashboard"}, {"font", "text_fields"},
        {"look-lut", "tune"},            {"3d", "view_in_ar"}};
    // None of the prefixes begins another, so the order of the table doesn't affect the outcome. A
    // kind such as "audio-x" gets the "audio" icon, and an unlisted kind gets the plain file icon.
    for (const auto &[prefix, icon] : table)
        if (kind.startsWith(QLatin1String(prefix))) return QString::fromLatin1(icon);
    return QStringLiteral("insert_drive_file");
}

QString MediaLibraryScreenState::metaLine(const LocalAsset &a) {
    QString kind = a.kind;
    // 6 and 7 are the lengths of "audio-" and "visual-", so "visual-image" becomes "image". A
    // change to either literal needs its number changed as well.
    if (const int i = kind.indexOf(QLatin1String("audio-")); i >= 0) kind.remove(i, 6);
    if (const int i = kind.indexOf(QLatin1String("visual-")); i >= 0) kind.remove(i, 7);
    QStringList parts{kind};
    if (a.durationSec) parts << MediaFormats::fmtDuration(*a.durationSec);
    parts << MediaFormats::fmtBytes(a.bytes);
    return parts.join(QStringLiteral(" · "));
}

QVariantList MediaLibraryScreenState::facts(const LocalAsset &a) {
    QVariantList rows;
    const auto kv = [&rows](const QString &label, const QString &value) { rows << entry({{"label", label}, {"value", value}}); };
    if (!a.audioTitle.isEmpty()) kv(QStringLiteral("Title"), a.audioTitle);
    if (!a.audioArtist.isEmpty()) kv(QStringLiteral("Artist"), a.audioArtist);
    if (!a.audioAlbum.isEmpty()) kv(QStringLiteral("Album"), a.audioAlbum);
    kv(QStringLiteral("Size"), MediaFormats::fmtBytes(a.bytes));
    if (a.durationSec) kv(QStringLiteral("Duration"), MediaFormats::fmtDuration(*a.durationSec));
    // Both sides are needed; one alone gives no row.
    if (a.width && a.height) kv(QStringLiteral("Resolution"), QString::number(*a.width) + QStringLiteral("×") + QString::number(*a.height));
    if (a.orientation) kv(QStringLiteral("Orientation"), *a.orientation);
    // The capture date wins. The sort date only stands in for it and is marked as approximate.
    if (a.capturedAt) kv(QStringLiteral("Taken"), beforeT(*a.capturedAt));
    else if (a.dateForSort) kv(QStringLiteral("Date"), beforeT(*a.dateForSort) + QStringLiteral(" (approximate)"));
    // The score is scaled by 100 and rounded: 0.734 becomes "73% by description". Assets without a
    // score get no row.
    if (a.vectorScore) kv(QStringLiteral("Match"), QString::number(std::llround(*a.vectorScore * 100)) + QStringLiteral("% by description"));
    return rows;
}

QVariantMap MediaLibraryScreenState::detail() const {
    if (!_selected) return {};
    const LocalAsset &a = *_selected;
    // VFX clips are treated as video here, so they get the same badge and open label.
    const bool video = a.kind.startsWith(QLatin1String("visual-video")) || a.kind.startsWith(QLatin1String("visual-vfx"));
    const bool audio = a.kind.startsWith(QLatin1String("audio"));
    // mediaUrl may give nothing; the map then carries an empty string, as it does for audio.
    const auto thumb = LocalMediaLibrary::mediaUrl(_mediaPrefix, a.id);
    return entry({{"id", a.id},
                  {"name", a.name},
                  {"kind", a.kind},
                  {"icon", iconFor(a.kind)},
                  {"isAudio", audio},
                  {"isVideo", video},
                  {"thumbUrl", audio || !thumb ? QString() : *thumb},
                  {"badgeIcon", video ? QStringLiteral("play_arrow") : QStringLiteral("open_in_full")},
                  {"openLabel", video ? QStringLiteral("Play video") : audio ? QStringLiteral("Open player") : QStringLiteral("View full size")},
                  {"openIcon", audio ? QStringLiteral("play_arrow") : QStringLiteral("open_in_full")},
                  {"facts", facts(a)},
                  {"tags", a.tags},
                  {"playLabel", _playingId == a.id ? QStringLiteral("Stop") : QStringLiteral("Play")},
                  {"playIcon", _playingId == a.id ? QStringLiteral("stop") : QStringLiteral("play_arrow")}});
}

// ---- start-up, stats, search ------------------------------------------------------------

void MediaLibraryScreenState::boot() { platform::fireAndForget(bootTask(), QString::fromLatin1(kTag)); }

void MediaLibraryScreenState::retry() {
    // Unsetting the flag takes view() back to "starting" before the new attempt begins. boot()
    // alone would leave the old view up until the answers arrive.
    _serviceUp.reset();
    emit changed();
    boot();
}

QCoro::Task<> MediaLibraryScreenState::bootTask() {
    // The coroutine frame can outlive the object, so this pointer is tested after a wait before
    // any member is touched.
    QPointer self(this);
    const LibraryLocation location = co_await LibraryLocationService::resolve();
    if (!self) co_return;
    const bool up = co_await LocalMediaLibrary::instance().isAvailable();
    if (!self) co_return;
    std::optional<QString> prefix;
    // The prefix is asked for only when the service answers; otherwise it stays unset.
    if (up) prefix = co_await LocalMediaLibrary::instance().mediaUrlPrefix();
    if (!self || _disposed) co_return;
    // The three answers are held in locals and stored together after the last wait, so view()
    // never sees the service as up while the location is still unknown.
    _location = location;
    _serviceUp = up;
    _mediaPrefix = prefix;
    emit changed();
    if (!up) co_return;
    co_await refreshStats();
    if (!self) co_return;
    co_await runSearch();
}

void MediaLibraryScreenState::_setError(const QString &message) {
    _error = message;
    emit changed();
}

// A record reader's type failure, or anything else that is not the service's own failure.
void MediaLibraryScreenState::_fail(const std::exception &e) {
    // The service's own failures carry a message fit for the page. Anything else goes to the log
    // in detail and reaches the page as a general sentence.
    if (const auto *ls = dynamic_cast<const LocalServiceException *>(&e)) {
        _setError(ls->message);
        return;
    }
    qDebug().noquote() << kTag << "unreadable answer:" << e.what();
    _setError(QStringLiteral("The local service sent an answer this app could not read."));
}

QCoro::Task<> MediaLibraryScreenState::refreshStats() {
    QPointer self(this);
    try {
        // The answer goes into a local first, because _stats may no longer exist when the wait
        // ends. After a failure the earlier figures stay in place.
        LibraryStats stats = co_await LocalMediaLibrary::instance().stats();
        if (!self) co_return;
        _stats = std::move(stats);
        _error.reset();
        emit changed();
    } catch (const std::exception &e) {
        if (self) _fail(e);
    }
}

void MediaLibraryScreenState::setQuery(const QString &text) {
    // Text that hasn't changed neither restarts the timer nor searches again.
    if (text == _query) return;
    _query = text;
    emit changed();
    // Each edit replaces the waiting timer, so several keystrokes less than 280 ms apart lead to
    // one search, which reads _query when it starts.
    _debounce.cancel();
    QPointer self(this);
    _debounce = platform::Clock::current().singleShot(std::chrono::duration_cast<platform::Micros>(Debounce), [self] {
        if (self) platform::fireAndForget(self->runSearch(), QString::fromLatin1(kTag));
    });
}

void MediaLibraryScreenState::submitSearch() {
    // Drops the waiting timer, which would otherwise repeat this search a moment later.
    _debounce.cancel();
    platform::fireAndForget(runSearch(), QString::fromLatin1(kTag));
}

void MediaLibraryScreenState::clearQuery() {
    // No changed() is needed here or in the two setters below: runSearch() runs at once up to its
    // first wait and emits it on the way.
    _query.clear();
    submitSearch();
}

void MediaLibraryScreenState::setKind(const QString &kind) {
    _kind = kind;
    submitSearch();
}

void MediaLibraryScreenState::setSort(const QString &sort) {
    _sort = sort;
    submitSearch();
}

// Rebuilds the tiles from _items. It has to be called after a change to _items, or the grid keeps
// showing the old list.
void MediaLibraryScreenState::_syncRows() {
    std::vector<LibraryTileRow> rows;
    rows.reserve(_items.size());
    for (const LocalAsset &a : _items) {
        const bool audio = a.kind.startsWith(QLatin1String("audio"));
        const auto thumb = audio ? std::nullopt : LocalMediaLibrary::mediaUrl(_mediaPrefix, a.id);
        // The values are matched to the fields of LibraryTileRow by position, so their order must
        // follow the struct.
        rows.push_back({a.id, a.name, a.kind, metaLine(a), thumb.value_or(QString()), iconFor(a.kind), audio,
                        a.vectorScore.has_value()});
    }
    _rows.replaceAll(std::move(rows));
}

QCoro::Task<> MediaLibraryScreenState::runSearch() {
    QPointer self(this);
    // Takes a new number, which makes earlier searches stale. If search 4 is still waiting when 5
    // starts, the answer to 4 finds 4 != 5 and is dropped, leaving _loading for 5 to clear.
    const int seq = ++_searchSeq;
    _loading = true;
    _items.clear();
    _exhausted = false;
    // The selected asset may be absent from the new results, so the selection and tag editing end
    // with the old list. _result stays until the new answer replaces it.
    _selected.reset();
    _editingTags = false;
    _syncRows();
    emit changed();
    try {
        const QString q = _query.trimmed();
        const QStringList noTags;
        LocalSearchResult r = co_await LocalMediaLibrary::instance().search(q, _kind, noTags, std::nullopt, std::nullopt,
                                                                           _sort, PageSize, 0);
        if (!self || seq != _searchSeq) co_return;
        _items.insert(_items.end(), r.items.begin(), r.items.end());
        // Either sign ends paging. With a total of 80 the first page is full, but 80 >= 80 saves a
        // request for an empty page; with a total of 200 neither test holds and more can be
        // loaded.
        _exhausted = int(r.items.size()) < PageSize || qint64(_items.size()) >= r.total;
        // r is moved from here, so its items and total have to be read before this line.
        _result = std::move(r);
        _loading = false;
        _error.reset();
        _syncRows();
        emit changed();
    } catch (const std::exception &e) {
        // A failure of an overtaken search is dropped as well, so it can't put an error over the
        // newer one.
        if (!self || seq != _searchSeq) co_return;
        _loading = false;
        _fail(e);
    }
}

void MediaLibraryScreenState::loadMore() { platform::fireAndForget(loadMoreTask(), QString::fromLatin1(kTag)); }

void MediaLibraryScreenState::onScrolled(double position, double maximum) {
    // Asks for more within 600 units of the end. Scrolling calls this over and over, and the guard
    // in loadMoreTask() turns the surplus calls away.
    if (position >= maximum - 600) loadMore();
}

QCoro::Task<> MediaLibraryScreenState::loadMoreTask() {
    // One page at a time, and none while a new search is filling the list. The flag is set before
    // the first wait, so a second call already sees it.
    if (_loadingMore || _exhausted || _loading) co_return;
    QPointer self(this);
    // The number is read, not raised: a further page belongs to the current search and must not
    // make it stale.
    const int seq = _searchSeq;
    _loadingMore = true;
    emit changed();
    try {
        const QString q = _query.trimmed();
        const QStringList noTags;
        // The count of loaded items is the offset, so after the first 80 the request starts at 80.
        LocalSearchResult page = co_await LocalMediaLibrary::instance().search(q, _kind, noTags, std::nullopt, std::nullopt,
                                                                              _sort, PageSize, int(_items.size()));
        if (!self) co_return;
        // A new search has replaced the list, so this page must not be added to it. The flag still
        // has to be cleared, since runSearch() leaves it alone and further loading would stay
        // blocked.
        if (seq != _searchSeq) {
            _loadingMore = false;
            emit changed();
            co_return;
        }
        // Pages are cut by offset, so an asset can turn up again if the library changes between
        // two requests. Known ids are skipped to keep the row keys unique.
        QSet<QString> have;
        for (const LocalAsset &a : _items) have.insert(a.id);
        for (const LocalAsset &a : page.items)
            if (!have.contains(a.id)) {
                have.insert(a.id);
                _items.push_back(a);
            }
        // Unlike in runSearch(), a short page doesn't end paging here; only an empty page or
        // reaching the total does.
        _exhausted = page.items.empty() || qint64(_items.size()) >= page.total;
        _loadingMore = false;
        _syncRows();
        emit changed();
    } catch (const std::exception &e) {
        if (!self) co_return;
        _loadingMore = false;
        _fail(e);
    }
}

void MediaLibraryScreenState::dismissError() {
    _error.reset();
    emit changed();
}

void MediaLibraryScreenState::importClosed(bool started) {
    if (!started) return;
    QPointer self(this);
    // Without a library the folder itself has to be looked up again, so the whole start-up runs
    // rather than just the figures and the search.
    if (view() == QLatin1String("noLibrary")) {
        boot();  // without the spinner
        return;
    }
    // The pointer is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, while captures would die with the temporary lambda at the end of this statement.
    platform::fireAndForget(
        [](QPointer<MediaLibraryScreenState> s) -> QCoro::Task<> {
            if (!s) co_return;
            co_await s->refreshStats();
            if (s) co_await s->runSearch();
        }(self),
        QString::fromLatin1(kTag));
}

// ---- indexing ---------------------------------------------------------------------------

void MediaLibraryScreenState::startIndexing(const QString &modality) {
    QPointer self(this);
    platform::fireAndForget(
        [](QPointer<MediaLibraryScreenState> s, QString modality) -> QCoro::Task<> {
            try {
                const QString id = co_await LocalMediaLibrary::instance().startIndexing(modality);
                if (!s) co_return;
                // The bar is reset in full before changed(), so figures from an earlier job don't
                // show under the new one.
                s->_indexJobId = id;
                s->_indexPhase = QStringLiteral("starting");
                s->_indexDone = 0;
                s->_indexTotal.reset();
                // Raising the number retires a watcher of an earlier job, which leaves at its next
                // event.
                const int generation = ++s->_indexGeneration;
                emit s->changed();
                co_await s->_watchIndex(id, generation);
            } catch (const std::exception &e) {
                if (s) s->_fail(e);
            }
        }(self, modality),
        QString::fromLatin1(kTag));
}

// jobId is taken by value so that it lives in the coroutine frame across the waits.
QCoro::Task<> MediaLibraryScreenState::_watchIndex(QString jobId, int generation) {
    QPointer self(this);
    auto events = LocalMediaLibrary::instance().watchIndex(jobId);
    for (auto it = co_await events.begin(); it != events.end(); co_await ++it) {
        if (!self || generation != _indexGeneration) co_return;
        // The copy keeps the progress pointer below valid for the whole pass.
        const Json event = *it;
        const Json *progress = json::object(json::member(event, "progress"));
        if (progress) {
            // Each field is optional. One that is missing or unreadable as a number leaves the
            // last known count standing.
            if (const auto d = json::truncatedInt(json::member(*progress, "done"))) _indexDone = *d;
            if (const auto t = json::truncatedInt(json::member(*progress, "total"))) _indexTotal = *t;
            if (const Json *p = json::member(*progress, "phase")) _indexPhase = json::text(p);
        }
        emit changed();
        // Any state but "running" ends the watch, so a finished, failed or cancelled job all take
        // this path.
        if (json::string(event, "state") != QLatin1String("running")) {
            // Clearing the id turns indexing() off and lets indexButtonText() offer pending items
            // again.
            _indexJobId.reset();
            _indexPhase.clear();
            emit changed();
            // Indexing changes both the figures and what a description can find, so both are
            // loaded anew, without waiting for each other. The new search also closes the
            // selection.
            platform::fireAndForget(refreshStats(), QString::fromLatin1(kTag));
            platform::fireAndForget(runSearch(), QString::fromLatin1(kTag));
            co_return;
        }
    }
}

void MediaLibraryScreenState::cancelIndexing() {
    if (!_indexJobId) return;
    // This only sends the request. The id stays set, and the bar with it, until _watchIndex() sees
    // the job leave the running state.
    platform::fireAndForget(LocalMediaLibrary::instance().cancelIndexing(*_indexJobId), QString::fromLatin1(kTag));
}

} // namespace qh
