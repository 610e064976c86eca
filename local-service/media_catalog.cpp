#include "local-service/media_catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <map>
#include "platform/json_fields.h"

namespace qh::localservice {

namespace {

QString lowerText(const Json &asset, const char *key) { return json::string(asset, key).toLower(); }

QStringList tagsOf(const Json &asset) {
    QStringList out;
    if (const Json *t = json::array(json::member(asset, "tags")))
        for (const Json &v : *t)
            if (v.is_string()) out << fromStd(v.get<std::string>());
    return out;
}

Json tagsJson(const QStringList &tags) {
    Json a = Json::array();
    for (const QString &t : tags) a.push_back(toStd(t));
    return a;
}

double durationOf(const Json &asset) {
    const Json *tech = json::object(json::member(asset, "tech"));
    const auto d = tech ? json::optNumber(json::member(*tech, "durationSec")) : std::nullopt;
    return d.value_or(-1);
}

} // namespace

MediaCatalog::SearchText MediaCatalog::searchTextOf(const Json &asset) {
    SearchText t{lowerText(asset, "name"), lowerText(asset, "slug"), lowerText(asset, "kind"), lowerText(asset, "relPath"),
                 json::string(asset, "dateForSort"), tagsOf(asset)};
    for (QString &tag : t.tags) tag = tag.toLower();
    if (const Json *audio = json::object(json::member(asset, "audio")))
        t.audio = QStringList{lowerText(*audio, "title"), lowerText(*audio, "artist"), lowerText(*audio, "album")}.join(u'\n');
    return t;
}

namespace {

// Words of the query that each must be found; a word matches the name, the slug, a tag, the
// kind, an audio file's title, artist or album, the file's path inside the library or the
// capture date (a year, a year-month, a day).
template <typename Text>
int keywordScore(const Text &t, const QStringList &words) {
    if (words.isEmpty()) return 0;
    int score = 0;
    for (const QString &w : words) {
        int best = 0;
        if (t.name == w) best = 10;
        else if (t.name.startsWith(w)) best = 6;
        else if (t.name.contains(w) || t.slug.contains(w)) best = 4;
        if (t.tags.contains(w)) best = std::max(best, 5);
        else if (std::any_of(t.tags.begin(), t.tags.end(), [&](const QString &tag) { return tag.contains(w); }))
            best = std::max(best, 3);
        if (t.audio.contains(w)) best = std::max(best, 4);
        if (t.kind.contains(w)) best = std::max(best, 2);
        if (t.date.startsWith(w)) best = std::max(best, 2);
        if (best == 0 && t.rel.contains(w)) best = 1;
        if (best == 0) return 0;
        score += best;
    }
    return score;
}

bool kindMatches(const QString &kind, const QString &wanted) {
    return wanted.isEmpty() || wanted == QLatin1String("all") || kind.startsWith(wanted);
}

} // namespace

MediaCatalog::MediaCatalog(QString root) : _root(std::move(root)) {}

void MediaCatalog::load() {
    std::lock_guard lock(_mutex);
    _assets.clear();
    _byId.clear();
    QFile f(indexDir() + QStringLiteral("/catalog.jsonl"));
    if (!f.open(QIODevice::ReadOnly)) return;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) continue;
        Json asset = parseJson(line);
        if (!asset.is_object()) continue;
        const QString id = json::string(asset, "id");
        if (id.isEmpty()) continue;
        if (auto it = _byId.find(id); it != _byId.end()) {
            _assets[*it] = std::move(asset);
        } else {
            _byId.insert(id, _assets.size());
            _assets.push_back(std::move(asset));
        }
    }
    _reindexLocked();
}

int MediaCatalog::count() const {
    std::lock_guard lock(_mutex);
    return int(_assets.size());
}

std::optional<Json> MediaCatalog::get(const QString &id) const {
    std::lock_guard lock(_mutex);
    const auto it = _byId.find(id);
    if (it == _byId.end()) return std::nullopt;
    return _assets[*it];
}

bool MediaCatalog::contains(const QString &id) const {
    std::lock_guard lock(_mutex);
    return _byId.contains(id);
}

bool MediaCatalog::add(const std::vector<Json> &assets) {
    std::lock_guard lock(_mutex);
    for (const Json &a : assets) {
        const QString id = json::string(a, "id");
        if (auto it = _byId.find(id); it != _byId.end()) {
            _assets[*it] = a;
            _text[*it] = searchTextOf(a);
        } else {
            _byId.insert(id, _assets.size());
            _assets.push_back(a);
            _text.push_back(searchTextOf(a));
        }
    }
    return _saveLocked();
}

std::vector<Json> MediaCatalog::remove(const QStringList &ids) {
    std::lock_guard lock(_mutex);
    std::vector<Json> removed;
    std::vector<Json> kept;
    kept.reserve(_assets.size());
    for (Json &a : _assets) {
        if (ids.contains(json::string(a, "id"))) removed.push_back(std::move(a));
        else kept.push_back(std::move(a));
    }
    _assets = std::move(kept);
    _reindexLocked();
    if (!removed.empty()) _saveLocked();
    return removed;
}

std::optional<QStringList> MediaCatalog::updateTags(const QString &id, const QStringList &add,
                                                    const QStringList &remove) {
    std::lock_guard lock(_mutex);
    const auto it = _byId.find(id);
    if (it == _byId.end()) return std::nullopt;
    Json &asset = _assets[*it];
    QStringList tags = tagsOf(asset);
    for (const QString &r : remove) tags.removeAll(r.trimmed());
    for (const QString &a : add) {
        const QString t = a.trimmed();
        if (!t.isEmpty() && !tags.contains(t)) tags << t;
    }
    asset["tags"] = tagsJson(tags);
    _text[*it] = searchTextOf(asset);
    _saveLocked();
    return tags;
}

QStringList MediaCatalog::audioWithoutTags() const {
    std::lock_guard lock(_mutex);
    QStringList ids;
    for (const Json &a : _assets)
        if (json::string(a, "kind").startsWith(QLatin1String("audio")) && !json::object(json::member(a, "audio")))
            ids << json::string(a, "id");
    return ids;
}

bool MediaCatalog::setAudioTags(const QString &id, const Json &audio) {
    std::lock_guard lock(_mutex);
    const auto it = _byId.find(id);
    if (it == _byId.end()) return false;
    _assets[*it]["audio"] = audio;
    _text[*it] = searchTextOf(_assets[*it]);
    return _saveLocked();
}

Json MediaCatalog::search(const SearchQuery &query) const {
    QStringList words = query.q.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Sort keys are read once per match, not once per comparison.
    struct Hit {
        int score;
        QString date;
        QString name;
        double duration;
        const Json *asset;
    };
    std::vector<Hit> hits;
    std::map<std::string, int> kindCounts;
    const QString sort = query.sort;
    std::lock_guard lock(_mutex);
    for (size_t i = 0; i < _assets.size(); ++i) {
        const Json &a = _assets[i];
        const std::string &kindStd = a.contains("kind") && a["kind"].is_string() ? a["kind"].get_ref<const std::string &>() : std::string();
        if (!query.tags.isEmpty()) {
            const QStringList tags = tagsOf(a);
            if (!std::all_of(query.tags.begin(), query.tags.end(), [&](const QString &t) { return tags.contains(t); }))
                continue;
        }
        if (!query.orientation.isEmpty() && json::string(a, "orientation") != query.orientation) continue;
        if (!query.durationBand.isEmpty() && json::string(a, "durationBand") != query.durationBand) continue;
        const int score = keywordScore(_text[i], words);
        if (!words.isEmpty() && score == 0) continue;
        // Counts per kind are of the whole match, before the kind filter, so chips can show them.
        ++kindCounts[kindStd];
        if (!kindMatches(fromStd(kindStd), query.kind)) continue;
        Hit h{score, _text[i].date, QString(), -1, &a};
        if (sort == QLatin1String("name")) h.name = json::string(a, "name");
        if (sort == QLatin1String("duration")) h.duration = durationOf(a);
        hits.push_back(std::move(h));
    }
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit &x, const Hit &y) {
        if (sort == QLatin1String("name")) return x.name.compare(y.name, Qt::CaseInsensitive) < 0;
        if (sort == QLatin1String("duration")) {
            if ((x.duration < 0) != (y.duration < 0)) return y.duration < 0;  // unknown durations last
            if (x.duration != y.duration) return x.duration < y.duration;
            return x.date > y.date;
        }
        if (sort == QLatin1String("relevance") && x.score != y.score) return x.score > y.score;
        return x.date > y.date;
    });
    Json items = Json::array();
    const int total = int(hits.size());
    const int from = std::clamp(query.offset, 0, total);
    const int to = std::clamp(from + std::max(query.limit, 0), from, total);
    for (int i = from; i < to; ++i) {
        Json item = *hits[size_t(i)].asset;
        item["keywordScore"] = hits[size_t(i)].score;
        items.push_back(std::move(item));
    }
    Json vector{{"active", false}, {"fused", false}};
    if (!words.isEmpty())
        vector["note"] = "Searched names, tags, audio titles, artists and albums, kinds and dates: search by description needs a model this computer "
                         "does not have.";
    Json counts = Json::object();
    for (const auto &[k, n] : kindCounts) counts[k] = n;
    return Json{{"items", items}, {"total", total}, {"vector", vector}, {"kindCounts", counts}};
}

Json MediaCatalog::stats() const {
    std::lock_guard lock(_mutex);
    qint64 bytes = 0;
    Json kinds = Json::object();
    for (const Json &a : _assets) {
        bytes += json::optInt(json::member(a, "bytes")).value_or(0);
        auto &k = kinds[json::string(a, "kind").toStdString()];
        if (!k.is_object()) k = Json{{"count", 0}};
        k["count"] = k["count"].get<int>() + 1;
    }
    // Nothing is searchable by description without a model, and nothing waits for one.
    const Json searchable{{"percent", 0},  {"pending", 0},  {"unreadable", 0}, {"unreadableReasons", Json::array()},
                          {"byMeaning", 0}, {"possible", 0}};
    return Json{{"library", {{"root", toStd(_root)}}}, {"total", int(_assets.size())}, {"bytes", bytes},
                {"kinds", kinds}, {"searchable", searchable}, {"modalities", Json::array()}};
}

QString MediaCatalog::absolutePath(const Json &asset) const {
    const QString rel = json::string(asset, "relPath");
    if (rel.isEmpty()) return {};
    const QString rootCanon = QFileInfo(_root).canonicalFilePath();
    const QFileInfo info(_root + QLatin1Char('/') + rel);
    const QString canon = info.canonicalFilePath();
    if (canon.isEmpty() || rootCanon.isEmpty() || !canon.startsWith(rootCanon + QLatin1Char('/'))) return {};
    if (!QFileInfo(canon).isFile()) return {};
    return canon;
}

void MediaCatalog::_reindexLocked() {
    _byId.clear();
    _text.clear();
    _text.reserve(_assets.size());
    for (size_t i = 0; i < _assets.size(); ++i) {
        _byId.insert(json::string(_assets[i], "id"), i);
        _text.push_back(searchTextOf(_assets[i]));
    }
}

bool MediaCatalog::_saveLocked() const {
    QDir().mkpath(indexDir());
    QSaveFile f(indexDir() + QStringLiteral("/catalog.jsonl"));
    if (!f.open(QIODevice::WriteOnly)) return false;
    for (const Json &a : _assets) {
        f.write(dumpJson(a));
        f.write("\n");
    }
    return f.commit();
}

} // namespace qh::localservice
