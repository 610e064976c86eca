/*
 * Keeps a media library's assets in memory, answers searches over them and writes changes back to
 * catalog.jsonl under the index folder. An asset is known by its position in _assets; _text and
 * _kindOf run parallel to it, while _byId, _byDate and the three-character index _grams hold
 * positions, so a change to one has to be carried into the others. load() fills everything, add(),
 * remove(), updateTags() and setAudioTags() adjust the indexes in place and then save, and
 * search() reads them. One mutex guards this state: the methods ending in Locked, and
 * _dateBefore(), expect the caller to hold it.
 */
#include "local-service/media_catalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <map>
#include "platform/json_fields.h"

namespace qh::localservice {

namespace {

QString lowerText(const Json &asset, const char *key) { return json::string(asset, key).toLower(); }

// Keeps the tags' own spelling and order; entries that are not strings are skipped, and a missing
// or non-array "tags" gives an empty list.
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

// -1 stands for an unknown duration, which search() sorts behind the known ones; a negative number
// on record counts as unknown too.
double durationOf(const Json &asset) {
    const Json *tech = json::object(json::member(asset, "tech"));
    const auto d = tech ? json::optNumber(json::member(*tech, "durationSec")) : std::nullopt;
    return d.value_or(-1);
}

} // namespace

// The lowercased copy that keywordScore() and the gram index read, so a search need not fetch and
// lower these fields from the JSON again. It has to be made anew whenever one of its source fields
// changes, or searches go on matching the old text.
MediaCatalog::SearchText MediaCatalog::searchTextOf(const Json &asset) {
    SearchText t{lowerText(asset, "name"), lowerText(asset, "slug"), lowerText(asset, "kind"), lowerText(asset, "relPath"),
                 json::string(asset, "dateForSort"), tagsOf(asset)};
    for (QString &tag : t.tags) tag = tag.toLower();
    // The line break keeps the fields apart: title "blue" and artist "note" become "blue\nnote",
    // so the word "uen" does not match across them.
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
    // No words also scores 0, the same as no match, so the caller must check for an empty word
    // list before it drops an asset.
    if (words.isEmpty()) return 0;
    int score = 0;
    // Each word adds its best single match, not the sum of its matches. With name "beach day", tag
    // "beach" and date "2024-05-01", the query "beach 2024" scores 6 (name starts with it, above
    // the tag's 5) plus 2 for the date, 8 in all.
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
        // The path counts only for a word found nowhere else, so a folder name never lifts an
        // asset that already matched.
        if (best == 0 && t.rel.contains(w)) best = 1;
        // One word without a match rejects the asset, whatever the other words scored.
        if (best == 0) return 0;
        score += best;
    }
    return score;
}

// A prefix match, so a wanted kind takes in the longer kinds that begin with it. An asset with an
// empty kind passes only when no kind, or "all", is wanted.
bool kindMatches(const QString &kind, const QString &wanted) {
    return wanted.isEmpty() || wanted == QLatin1String("all") || kind.startsWith(wanted);
}

} // namespace

// The catalogue starts empty; load() is what reads the file.
MediaCatalog::MediaCatalog(QString root) : _root(std::move(root)) {}

// Unreadable lines, and objects without an id, are passed over instead of failing the load. When
// an id occurs twice the later line wins but keeps the earlier one's position, so the catalogue
// order stays that of first appearance.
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
            // The size before the push is the position the asset is about to take, so the insert
            // has to come first.
            _byId.insert(id, _assets.size());
            _assets.push_back(std::move(asset));
        }
    }
    _reindexLocked();
    // Indexed at start, so the first word typed does not wait for it.
    _buildGramsLocked();
}

int MediaCatalog::count() const {
    std::lock_guard lock(_mutex);
    return int(_assets.size());
}

// Returns a copy, which stays valid after the lock is released and later changes move the assets.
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

// Adds new assets at the end and replaces known ones where they stand. False means the file was
// not written; the assets are in memory all the same.
bool MediaCatalog::add(const std::vector<Json> &assets) {
    std::lock_guard lock(_mutex);
    std::vector<size_t> touched;
    bool anyReplaced = false;
    for (const Json &a : assets) {
        const QString id = json::string(a, "id");
        if (auto it = _byId.find(id); it != _byId.end()) {
            _assets[*it] = a;
            // The text must be renewed before _placeByDateLocked() runs, since the date order is
            // compared through _text.
            _text[*it] = searchTextOf(a);
            _fileKindLocked(*it, true);
            // The grams of the replaced text stay in the index. They can only make the asset a
            // needless candidate, which search() then rejects by scoring it against its current
            // text.
            if (_gramsBuilt) _indexGramsLocked(*it);
            touched.push_back(*it);
            anyReplaced = true;
        } else {
            _byId.insert(id, _assets.size());
            _assets.push_back(a);
            _text.push_back(searchTextOf(a));
            _fileKindLocked(_assets.size() - 1, false);
            if (_gramsBuilt) _indexGramsLocked(_assets.size() - 1);
            touched.push_back(_assets.size() - 1);
        }
    }
    _placeByDateLocked(std::move(touched), anyReplaced);
    return _saveLocked();
}

// Returns the removed assets in catalogue order, not in the order of the ids; an id given twice
// counts once.
std::vector<Json> MediaCatalog::remove(const QStringList &ids) {
    std::lock_guard lock(_mutex);
    std::vector<Json> removed;
    QSet<size_t> dropped;
    for (const QString &id : ids)
        if (const auto it = _byId.constFind(id); it != _byId.cend()) dropped.insert(*it);
    // An id it does not hold changes nothing: no index is touched, no file written.
    if (dropped.isEmpty()) return removed;

    // Where each asset lands: every index follows rather than being built again (the search
    // texts, the date order and the word index of 100,000 assets cost a third of a second).
    constexpr uint32_t gone = UINT32_MAX;
    // Old position to new position. Dropping position 1 of four gives 0, gone, 1, 2, and a date
    // order of 3, 1, 0, 2 then becomes 2, 0, 1.
    std::vector<uint32_t> moved(_assets.size(), gone);
    size_t out = 0;
    for (size_t i = 0; i < _assets.size(); ++i) {
        if (dropped.contains(i)) {
            removed.push_back(std::move(_assets[i]));
            --_kindCount[size_t(_kindOf[i])];
            continue;
        }
        moved[i] = uint32_t(out);
        // The target is never ahead of the source, so the arrays can be packed in place; the test
        // avoids moving an element onto itself.
        if (out != i) {
            _assets[out] = std::move(_assets[i]);
            _text[out] = std::move(_text[i]);
            _kindOf[out] = _kindOf[i];
        }
        ++out;
    }
    _assets.resize(out);
    _text.resize(out);
    _kindOf.resize(out);
    _byId.clear();
    _byId.reserve(qsizetype(out));
    for (size_t i = 0; i < out; ++i) _byId.insert(json::string(_assets[i], "id"), i);
    // The mapping keeps catalogue order, so the date order (ties in catalogue order) and each
    // sorted word list stay sorted.
    size_t kept = 0;
    for (const size_t i : _byDate)
        if (moved[i] != gone) _byDate[kept++] = moved[i];
    _byDate.resize(kept);
    if (_gramsBuilt) {
        for (auto it = _grams.begin(); it != _grams.end();) {
            std::vector<uint32_t> &list = it->ids;
            size_t at = 0;
            for (uint32_t id : list)
                if (moved[id] != gone) list[at++] = moved[id];
            list.resize(at);
            // A gram left without assets is erased, so that _candidatesLocked() can tell from its
            // absence that nothing matches.
            it = list.empty() ? _grams.erase(it) : std::next(it);
        }
    }
    _saveLocked();
    return removed;
}

// Removals come before additions, so a tag named in both lists ends up present. Tags are compared
// with case, and blank or already present ones are not added. Returns the resulting list, or none
// for an unknown id.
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
    // Neither the date nor the kind can change here, so only the search text and the grams need
    // renewing.
    _text[*it] = searchTextOf(asset);
    if (_gramsBuilt) _indexGramsLocked(*it);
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

// Fills the "audio" member whose absence audioWithoutTags() reports. Title, artist and album are
// part of the search text, so that is rebuilt too.
bool MediaCatalog::setAudioTags(const QString &id, const Json &audio) {
    std::lock_guard lock(_mutex);
    const auto it = _byId.find(id);
    if (it == _byId.end()) return false;
    _assets[*it]["audio"] = audio;
    _text[*it] = searchTextOf(_assets[*it]);
    if (_gramsBuilt) _indexGramsLocked(*it);
    return _saveLocked();
}

// Newest first, comparing dates as text: "2024-03-01" comes before "2023-12-31", and an empty date
// comes last. The position settles ties, so two different assets never compare equal and the order
// is the same on each run.
bool MediaCatalog::_dateBefore(size_t a, size_t b) const {
    const int c = QString::compare(_text[a].date, _text[b].date);
    return c > 0 || (c == 0 && a < b);
}

Json MediaCatalog::search(const SearchQuery &query) const {
    QStringList words = query.q.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString sort = query.sort;
    const bool byName = sort == QLatin1String("name"), byDuration = sort == QLatin1String("duration");
    const bool relevance = sort == QLatin1String("relevance");
    std::lock_guard lock(_mutex);
    // A kind filter alone still takes the short way, because _pageByDateLocked() applies it.
    // Sorting by relevance does too: without words the scores are all 0 and the date decides.
    if (words.isEmpty() && query.tags.isEmpty() && query.orientation.isEmpty() && query.durationBand.isEmpty() && !byName && !byDuration)
        return _pageByDateLocked(query);
    // The kind is tested once per distinct kind; the loop over the assets then only looks up a
    // flag.
    std::vector<char> kindWanted(_kinds.size());
    for (size_t k = 0; k < _kinds.size(); ++k) kindWanted[k] = kindMatches(fromStd(_kinds[k]), query.kind);
    // Sort keys are read once per match, not once per comparison.
    struct Hit {
        int score;
        size_t i;
        QString name;
        double duration;
    };
    std::vector<Hit> hits;
    std::vector<int> kindCounts(_kinds.size(), 0);
    // Points into the gram index or to a shared empty list, so it is good only while the lock is
    // held and the index is left alone. Null means going through the whole catalogue.
    const std::vector<uint32_t> *candidates = _candidatesLocked(words);
    const size_t considered = candidates ? candidates->size() : _assets.size();
    for (size_t n = 0; n < considered; ++n) {
        const size_t i = candidates ? (*candidates)[n] : n;
        const Json &a = _assets[i];
        // The tag filter wants each tag whole and with its case, unlike a typed word, which
        // matches part of a lowercased tag.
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
        const int kind = _kindOf[i];
        ++kindCounts[size_t(kind)];
        if (!kindWanted[size_t(kind)]) continue;
        Hit h{score, i, QString(), -1};
        if (byName) h.name = json::string(a, "name");
        if (byDuration) h.duration = durationOf(a);
        hits.push_back(std::move(h));
    }
    const int total = int(hits.size());
    // A page past the end is cut short instead of failing: offset 40 and limit 20 over 50 hits
    // give 40 to 50, and offset 60 gives an empty page. A negative offset counts as 0.
    const int from = std::clamp(query.offset, 0, total);
    const int to = std::clamp(from + std::max(query.limit, 0), from, total);
    if (byName || byDuration) {
        // Equal names stay in catalogue order, which relies on the hits having been gathered in
        // that order and on the sort being stable.
        std::stable_sort(hits.begin(), hits.end(), [&](const Hit &x, const Hit &y) {
            if (byName) return x.name.compare(y.name, Qt::CaseInsensitive) < 0;
            if ((x.duration < 0) != (y.duration < 0)) return y.duration < 0;  // unknown durations last
            if (x.duration != y.duration) return x.duration < y.duration;
            return _text[x.i].date > _text[y.i].date;
        });
    } else {
        // Only the page is put in order; the catalogue position breaks ties as a stable sort would.
        std::partial_sort(hits.begin(), hits.begin() + to, hits.end(), [&](const Hit &x, const Hit &y) {
            if (relevance && x.score != y.score) return x.score > y.score;
            return _dateBefore(x.i, y.i);
        });
    }
    Json items = Json::array();
    for (int i = from; i < to; ++i) {
        // The score goes into a copy, so it never reaches the catalogue or its file.
        Json item = _assets[hits[size_t(i)].i];
        item["keywordScore"] = hits[size_t(i)].score;
        items.push_back(std::move(item));
    }
    Json vector{{"active", false}, {"fused", false}};
    if (!words.isEmpty())
        vector["note"] = "Searched names, tags, audio titles, artists and albums, kinds and dates: search by description needs a model this computer "
                         "does not have.";
    std::map<std::string, int> counts;
    for (size_t k = 0; k < _kinds.size(); ++k)
        if (kindCounts[k]) counts[_kinds[k]] = kindCounts[k];
    Json countsJson = Json::object();
    for (const auto &[k, n] : counts) countsJson[k] = n;
    return Json{{"items", items}, {"total", total}, {"vector", vector}, {"kindCounts", countsJson}};
}

namespace {

constexpr qsizetype kGram = 3;

// Packs three UTF-16 units into 48 bits, so different runs never share a key: "abc" becomes
// 0x006100620063. The caller makes sure that at + 2 is inside the text.
quint64 gramAt(QStringView text, qsizetype at) {
    return quint64(text[at].unicode()) << 32 | quint64(text[at + 1].unicode()) << 16 | quint64(text[at + 2].unicode());
}

template <typename Fn>
void forEachGram(const QString &text, Fn &&fn) {
    // "beach" gives "bea", "eac" and "ach"; a text shorter than three units gives nothing.
    for (qsizetype at = 0; at + kGram <= text.size(); ++at) fn(gramAt(text, at));
}

} // namespace

// The fields listed here must cover those keywordScore() looks in. A field scored there but not
// indexed here would lose its matches for words of three or more characters.
void MediaCatalog::_indexGramsLocked(size_t i) const {
    const SearchText &t = _text[i];
    const auto add = [&](quint64 gram) {
        Posting &p = _grams[gram];
        // Catches a run that occurs again in the same asset, as long as that asset is the last one
        // listed.
        if (!p.ids.empty() && p.ids.back() == uint32_t(i)) return;
        // Re-indexing an earlier asset breaks the ascending order and may list it twice: 2, 5
        // becomes 2, 5, 2. The list is only marked here, and _candidatesLocked() puts it right
        // when a search needs it.
        if (!p.ids.empty() && p.ids.back() > uint32_t(i)) p.sorted = false;
        p.ids.push_back(uint32_t(i));
    };
    for (const QString *field : {&t.name, &t.slug, &t.kind, &t.rel, &t.date, &t.audio}) forEachGram(*field, add);
    for (const QString &tag : t.tags) forEachGram(tag, add);
}

// Goes through the positions in ascending order, so each list comes out sorted and without
// repeats.
void MediaCatalog::_buildGramsLocked() const {
    _grams.clear();
    for (size_t i = 0; i < _assets.size(); ++i) _indexGramsLocked(i);
    _gramsBuilt = true;
}

// The assets to check for the words, in catalogue order: those holding the rarest run of
// three characters of any word; null when no word is that long (every asset is checked).
const std::vector<uint32_t> *MediaCatalog::_candidatesLocked(const QStringList &words) const {
    static const std::vector<uint32_t> none;
    bool anyLong = false;
    for (const QString &w : words) anyLong = anyLong || w.size() >= kGram;
    // Shorter words have no gram to look up. Next to a longer word they do not narrow the
    // candidates, but keywordScore() still requires them.
    if (!anyLong) return nullptr;
    if (!_gramsBuilt) _buildGramsLocked();
    Posting *rarest = nullptr;
    for (const QString &w : words) {
        for (qsizetype at = 0; at + kGram <= w.size(); ++at) {
            const auto it = _grams.find(gramAt(w, at));
            // A run found in no asset means its word cannot match anywhere, and since each word is
            // required the whole search is empty.
            if (it == _grams.end()) return &none;
            // Any one run of the query is enough to bound the matches, so the shortest list is the
            // cheapest to check. If "bea" lists 40 assets, "eac" 12 and "ach" 90, only those 12
            // are scored for "beach".
            if (!rarest || it->ids.size() < rarest->ids.size()) rarest = &*it;
        }
    }
    if (!rarest->sorted) {
        std::sort(rarest->ids.begin(), rarest->ids.end());
        rarest->ids.erase(std::unique(rarest->ids.begin(), rarest->ids.end()), rarest->ids.end());
        rarest->sorted = true;
    }
    return &rarest->ids;
}

// No words and no filters: every asset matches with no score, so the page is a walk of the
// date order and the counts are the kinds' own.
Json MediaCatalog::_pageByDateLocked(const SearchQuery &query) const {
    std::vector<char> kindWanted(_kinds.size());
    int total = 0;
    std::map<std::string, int> counts;
    for (size_t k = 0; k < _kinds.size(); ++k) {
        // Kinds whose last asset was removed stay in _kinds with a count of 0; they are left out
        // of the answer.
        if (!_kindCount[k]) continue;
        counts[_kinds[k]] = _kindCount[k];
        kindWanted[k] = kindMatches(fromStd(_kinds[k]), query.kind);
        if (kindWanted[k]) total += _kindCount[k];
    }
    Json items = Json::array();
    const int from = std::clamp(query.offset, 0, total);
    const int to = std::clamp(from + std::max(query.limit, 0), from, total);
    int seen = 0;
    // The total is already known from the counts, so the walk ends with the page: offset 20 and
    // limit 10 pass over 20 wanted assets, copy 10 and stop.
    for (size_t n = 0; n < _byDate.size() && seen < to; ++n) {
        const size_t i = _byDate[n];
        if (!kindWanted[size_t(_kindOf[i])]) continue;
        if (seen++ < from) continue;
        Json item = _assets[i];
        item["keywordScore"] = 0;
        items.push_back(std::move(item));
    }
    Json countsJson = Json::object();
    for (const auto &[k, n] : counts) countsJson[k] = n;
    return Json{{"items", items}, {"total", total}, {"vector", Json{{"active", false}, {"fused", false}}}, {"kindCounts", countsJson}};
}

Json MediaCatalog::stats() const {
    std::lock_guard lock(_mutex);
    qint64 bytes = 0;
    Json kinds = Json::object();
    for (const Json &a : _assets) {
        bytes += json::optInt(json::member(a, "bytes")).value_or(0);
        auto &k = kinds[json::string(a, "kind").toStdString()];
        // The first asset of a kind finds no entry yet, so the counter is set up here.
        if (!k.is_object()) k = Json{{"count", 0}};
        k["count"] = k["count"].get<int>() + 1;
    }
    // Nothing is searchable by description without a model, and nothing waits for one.
    const Json searchable{{"percent", 0},  {"pending", 0},  {"unreadable", 0}, {"unreadableReasons", Json::array()},
                          {"byMeaning", 0}, {"possible", 0}};
    return Json{{"library", {{"root", toStd(_root)}}}, {"total", int(_assets.size())}, {"bytes", bytes},
                {"kinds", kinds}, {"searchable", searchable}, {"modalities", Json::array()}};
}

// Gives the file's real path, or an empty string when it is missing, is not a regular file or lies
// outside the library. Links and ".." are resolved before the comparison, so a relPath that leads
// out of the root is refused.
QString MediaCatalog::absolutePath(const Json &asset) const {
    const QString rel = json::string(asset, "relPath");
    if (rel.isEmpty()) return {};
    const QString rootCanon = QFileInfo(_root).canonicalFilePath();
    const QFileInfo info(_root + QLatin1Char('/') + rel);
    const QString canon = info.canonicalFilePath();
    // The added slash makes the match end at a folder boundary: with root "/media/lib", the file
    // "/media/lib2/a.jpg" does not pass.
    if (canon.isEmpty() || rootCanon.isEmpty() || !canon.startsWith(rootCanon + QLatin1Char('/'))) return {};
    if (!QFileInfo(canon).isFile()) return {};
    return canon;
}

void MediaCatalog::_reindexLocked() {
    _byId.clear();
    _text.clear();
    _text.reserve(_assets.size());
    _kinds.clear();
    _kindCount.clear();
    _kindOf.clear();
    _byDate.clear();
    _grams.clear();
    _gramsBuilt = false;
    std::vector<size_t> all;
    all.reserve(_assets.size());
    for (size_t i = 0; i < _assets.size(); ++i) {
        _byId.insert(json::string(_assets[i], "id"), i);
        _text.push_back(searchTextOf(_assets[i]));
        _fileKindLocked(i, false);
        all.push_back(i);
    }
    // Comes last because the date order reads _text, which must be complete by then.
    _placeByDateLocked(std::move(all), false);
}

// `known` says the asset was filed before. Its old kind is then read from _kindOf, since the asset
// itself has already been overwritten. A missing or non-string kind is filed under the empty
// string.
void MediaCatalog::_fileKindLocked(size_t i, bool known) {
    if (known) --_kindCount[size_t(_kindOf[i])];
    const Json *v = json::member(_assets[i], "kind");
    const std::string kind = v && v->is_string() ? v->get<std::string>() : std::string();
    // A library holds a handful of kinds.
    auto it = std::find(_kinds.begin(), _kinds.end(), kind);
    if (it == _kinds.end()) {
        _kinds.push_back(kind);
        _kindCount.push_back(0);
        // Growing the list may invalidate the iterator, so it is taken again.
        it = _kinds.end() - 1;
    }
    const int k = int(it - _kinds.begin());
    if (_kindOf.size() <= i) _kindOf.resize(i + 1);
    _kindOf[i] = k;
    ++_kindCount[size_t(k)];
}

// Puts the touched positions into the date order by sorting them alone and merging them in,
// instead of sorting the whole catalogue again.
void MediaCatalog::_placeByDateLocked(std::vector<size_t> touched, bool anyReplaced) {
    std::sort(touched.begin(), touched.end());
    // A batch that names an id twice touches its position twice; without this the asset would
    // stand twice in the date order.
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    if (anyReplaced) {
        // A replaced asset may have a new date: it leaves its old place first.
        std::vector<char> moving(_assets.size(), 0);
        for (size_t i : touched) moving[i] = 1;
        std::erase_if(_byDate, [&](size_t i) { return moving[i] != 0; });
    }
    const auto before = [this](size_t a, size_t b) { return _dateBefore(a, b); };
    std::sort(touched.begin(), touched.end(), before);
    const auto mid = _byDate.insert(_byDate.end(), touched.begin(), touched.end());
    // The merge needs both halves sorted by the current dates, which is why replaced assets had to
    // be taken out of the first half above.
    std::inplace_merge(_byDate.begin(), mid, _byDate.end(), before);
}

// Rewrites the whole catalogue, one asset a line as load() reads it. QSaveFile replaces the old
// file only on commit, so a failed write leaves the previous catalogue in place and returns false.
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
