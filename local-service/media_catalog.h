#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <vector>
#include "platform/json.h"

namespace qh::localservice {

// What "media.search" asks for.
struct SearchQuery {
    QString q;
    QString kind = QStringLiteral("all");
    QStringList tags;
    QString orientation;
    QString durationBand;
    QString sort = QStringLiteral("relevance");
    int limit = 80;
    int offset = 0;
};

// The catalogue of one library folder: one JSON object per asset, one per line in
// _index/catalog.jsonl. Held in memory and written whole (atomically) after each change.
// Every member locks, so the HTTP threads and the jobs share one catalogue.
class MediaCatalog {
public:
    explicit MediaCatalog(QString root);

    const QString &root() const { return _root; }
    QString indexDir() const { return _root + QStringLiteral("/_index"); }

    // Reads the file; a line that does not parse is kept out (and not written back).
    void load();
    int count() const;
    std::optional<Json> get(const QString &id) const;
    bool contains(const QString &id) const;
    // Adds assets (an id already present is replaced) and writes the file; false when the
    // file could not be written.
    bool add(const std::vector<Json> &assets);
    // Removes the ids it holds and writes the file; gives the removed assets.
    std::vector<Json> remove(const QStringList &ids);
    // Changes one asset's tags; none when the id is unknown.
    std::optional<QStringList> updateTags(const QString &id, const QStringList &add, const QStringList &remove);
    // Audio assets catalogued before their tags were read (no "audio" object).
    QStringList audioWithoutTags() const;
    // Sets one asset's "audio" object and writes the file; false when the id is unknown.
    bool setAudioTags(const QString &id, const Json &audio);

    Json search(const SearchQuery &query) const;
    Json stats() const;

    // The asset's absolute path when it is a regular file inside the library, else empty.
    QString absolutePath(const Json &asset) const;

private:
    // The lower-cased texts a query word is looked for in, kept beside each asset.
    struct SearchText {
        QString name, slug, kind, rel, date;
        QStringList tags;
        QString audio;  // the audio file's own title, artist and album, one line

    };
    static SearchText searchTextOf(const Json &asset);
    void _reindexLocked();
    // Files asset i under its kind, replacing what it was filed under when `known`.
    void _fileKindLocked(size_t i, bool known);
    // Puts the given assets (new, or replaced with `replaced` set) in their place in _byDate.
    void _placeByDateLocked(std::vector<size_t> touched, bool anyReplaced);
    bool _dateBefore(size_t a, size_t b) const;
    Json _pageByDateLocked(const SearchQuery &query) const;
    bool _saveLocked() const;

    QString _root;
    mutable std::mutex _mutex;
    std::vector<Json> _assets;
    std::vector<SearchText> _text;
    QHash<QString, size_t> _byId;
    // Each asset's kind as a number into _kinds, and how many assets each kind holds: a page
    // without words or filters answers its counts without reading the assets.
    std::vector<std::string> _kinds;
    std::vector<int> _kindCount;
    std::vector<int> _kindOf;
    // Every asset newest first by "dateForSort" (catalogue order among equal dates).
    std::vector<size_t> _byDate;
    // The assets whose search texts hold each run of three characters: a word of three or more
    // checks only the assets of its rarest run. Built at the first such search; a changed asset
    // is added again, so a list may hold stale or repeated entries (each candidate is checked).
    struct Posting {
        std::vector<uint32_t> ids;
        bool sorted = true;
    };
    void _indexGramsLocked(size_t i) const;
    void _buildGramsLocked() const;
    const std::vector<uint32_t> *_candidatesLocked(const QStringList &words) const;
    mutable QHash<quint64, Posting> _grams;
    mutable bool _gramsBuilt = false;
};

} // namespace qh::localservice
