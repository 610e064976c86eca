/*
 * Holds the scripts in memory and mirrors them as one JSON text in the key-value box. The first
 * call of all() fills the cache, and later calls hand out that same list. Edits to a take copy the
 * script, change the copy and give it to save(), which restamps and re-sorts before persist()
 * swaps the cache and writes the box. Video and poster paths come from LocalMediaStore, so
 * deleteTake() warms that up before it resolves one.
 */
#include "services/recordings/teleprompter_store.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/prefs/kv_box.h"
#include "platform/time/clock.h"
#include "services/recordings/video_takes_library.h"
#include "services/storage/local_media_store.h"

namespace qh {

namespace {

const QString kTakes = QStringLiteral("teleprompter_takes");

void sortNewestFirst(QList<TeleprompterScript> &scripts) {
    // Stable, so scripts with equal updatedAt keep the order they came in; save() relies on this
    // for the script it has just prepended.
    std::stable_sort(scripts.begin(), scripts.end(),
                     [](const TeleprompterScript &a, const TeleprompterScript &b) { return a.updatedAt > b.updatedAt; });
}

} // namespace

TeleprompterStore::TeleprompterStore(platform::prefs::KeyValueStore *box) : _box(box) {}

TeleprompterStore &TeleprompterStore::instance() {
    static TeleprompterStore store;
    return store;
}

platform::prefs::KeyValueStore &TeleprompterStore::box() {
    return _box ? *_box : platform::prefs::KvBox::instance();
}

QList<TeleprompterScript> &TeleprompterStore::all() {
    // Callers get a reference into the cache itself. persist() replaces its contents, so a pointer
    // from byId() must not be used after a save.
    if (_scripts) return *_scripts;
    QList<TeleprompterScript> scripts;
    try {
        const std::optional<Json> stored = box().getAny(BoxKey);
        // An empty text counts as no scripts yet, not as an error. A value that is not text throws
        // to the handler below.
        if (stored && !(stored->is_string() && stored->get<std::string>().empty())) {
            if (!stored->is_string()) throw TeleprompterParseError("the stored value is not text");
            const Json list = Json::parse(stored->get<std::string>());
            if (!list.is_array()) throw TeleprompterParseError("the stored value is not a list");
            const QDateTime readAt = QDateTime::currentDateTime();
            for (const Json &item : list) {
                if (!item.is_object()) continue;
                if (auto script = TeleprompterScript::fromJson(item, readAt)) scripts.append(std::move(*script));
            }
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[teleprompter] store read failed: ") + QString::fromUtf8(e.what());
        // An exception partway also drops the items already read, while an item that is no object,
        // or that fromJson() declines, is merely skipped above.
        scripts.clear();
    }
    sortNewestFirst(scripts);
    _scripts = std::move(scripts);
    return *_scripts;
}

TeleprompterScript *TeleprompterStore::byId(const QString &id) {
    for (TeleprompterScript &s : all())
        if (s.id == id) return &s;
    return nullptr;
}

void TeleprompterStore::save(TeleprompterScript script) {
    script.updatedAt = QDateTime::currentDateTime();
    QList<TeleprompterScript> scripts = all();
    const auto it = std::find_if(scripts.begin(), scripts.end(), [&](const TeleprompterScript &s) { return s.id == script.id; });
    // A known id is replaced and an unknown one is simply added, so save() serves for both.
    if (it != scripts.end()) scripts.erase(it);
    // First before the sort: a script saved in the same millisecond as another still leads.
    scripts.prepend(std::move(script));
    sortNewestFirst(scripts);
    persist(std::move(scripts));
}

void TeleprompterStore::persist(QList<TeleprompterScript> scripts) {
    // Memory changes before the write, so a failed write costs a log line and the change still
    // shows for this run.
    _scripts = std::move(scripts);
    try {
        Json list = Json::array();
        for (const TeleprompterScript &s : std::as_const(*_scripts)) list.push_back(s.toJson());
        box().setString(BoxKey, QString::fromStdString(list.dump()));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[teleprompter] store write failed: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> TeleprompterStore::deleteTake(QString scriptId, QString takeId) {
    TeleprompterScript *found = byId(scriptId);
    if (!found) co_return;
    // A copy, because save() replaces the list that found points into.
    TeleprompterScript script = *found;
    std::optional<TeleprompterTake> removed;
    QList<TeleprompterTake> kept;
    for (const TeleprompterTake &t : std::as_const(script.takes)) {
        if (t.id == takeId && !removed) removed = t;
        if (t.id != takeId) kept.append(t);
    }
    script.takes = kept;
    // Saved before the first suspension, so the take has left the list before any file work
    // starts, and a file that cannot be removed does not bring it back.
    save(script);
    co_await LocalMediaStore::warmUp();
    if (removed) {
        // Only a file inside the takes folder, whatever the stored path says.
        const QString file = LocalMediaStore::containedFile(resolveTakePath(removed->storedPath), kTakes);
        if (!file.isEmpty() && !QFile::remove(file))
            qDebug().noquote() << QStringLiteral("[teleprompter] take file delete failed: could not remove ") + file;
    }
    TakeThumbnails::instance().forget(takeId);
}

void TeleprompterStore::setTakeFavourite(const QString &scriptId, const QString &takeId, bool favourite) {
    TeleprompterScript *found = byId(scriptId);
    if (!found) return;
    TeleprompterScript script = *found;
    for (TeleprompterTake &t : script.takes)
        if (t.id == takeId) t = t.copyWith(favourite);
    // Starring counts as an update: save() stamps the script anew, which moves it up the list.
    save(script);
}

QCoro::Task<QString> TeleprompterStore::takesDir() {
    QString dir = co_await LocalMediaStore::dir(kTakes);
    co_return dir;
}

QString TeleprompterStore::resolveTakePath(const QString &stored) { return LocalMediaStore::resolve(stored, kTakes); }

QString TeleprompterStore::posterPath(const QString &takeId) {
    // The name "x" is a probe: if it comes back unchanged, the takes folder is not known yet. With
    // the folder /data/takes it becomes /data/takes/x, path() strips the probe again, and the id
    // t1 gives /data/takes/thumbs/t1.jpg. Ids that are empty, dots or hold a separator are
    // refused, so the result stays directly inside thumbs.
    const QString folder = LocalMediaStore::resolve(QStringLiteral("x"), kTakes);
    if (folder == u"x" || takeId.isEmpty() || takeId.contains(QLatin1Char('/')) || takeId.contains(QLatin1Char('\\')) ||
        takeId == u"." || takeId == u"..")
        return {};
    return QFileInfo(folder).path() + QStringLiteral("/thumbs/") + takeId + QStringLiteral(".jpg");
}

QCoro::Task<> PendingTakePrompt::check() { co_return; }

void TeleprompterAsr::_onLevel(double) {
    if (listening) lastLevelAtMs = _nowMs();
}

// Microseconds cut down to whole milliseconds: 1234567 becomes 1234.
std::int64_t TeleprompterAsr::_nowMs() { return platform::now().micros() / 1000; }

} // namespace qh
