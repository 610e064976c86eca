#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include "core/analysis.h"

namespace qh {

// What a journal list asks of the loaded entries without reading every one: where an id sits,
// the dated entries newest first, and which entries' search texts hold a piece of text. Kept in
// step with the list it is given: a list changed since is compared entry by entry, and entries
// changed in place are found by the fields held here (held, so a change must copy them).
class JournalEntryIndex {
public:
    using Entries = QList<std::shared_ptr<Analysis>>;

    // The lower-case text a search looks in: title, words, analysis, emotions, keywords, tags.
    static QString searchTextOf(const Analysis &entry);
    static QString searchTextOf(const std::optional<QString> &title, const std::optional<QString> &text,
                                const std::optional<QString> &analysis, const std::optional<QStringList> &emotions,
                                const std::optional<QStringList> &keywords, const std::optional<QStringList> &tags);

    // Brings the index in step with `entries`; `recheck`: an entry may have changed in place.
    void sync(const Entries &entries, bool recheck);

    // The list as last given.
    const Entries &entries() const { return _list; }
    // Whether two entries share a list key: an id, or the "row-N" of an entry without one.
    bool repeatsKeys() const { return _repeatsKeys; }
    // The position of the entry with the id; -1 when none (the last one when ids repeat).
    qsizetype positionOf(const QString &id) const { return _positionOfId.value(id, -1); }
    // Whether the search text of the entry at the position holds `text` (lower case).
    bool holds(qsizetype position, const QString &text);
    // The positions, in list order, of the entries whose search texts hold `text` (lower case).
    // A text of up to three characters is looked up (one or two only when printable ASCII, once
    // filed; otherwise every entry is read); a longer one reads only the entries that hold each
    // of its runs of three.
    std::vector<qsizetype> holding(const QString &text);
    // Files the runs of three of up to `count` more entries ahead of the first search that needs
    // them; true once every entry is filed.
    bool fileRunsAhead(qsizetype count);
    bool filedAll() const { return _runsBuilt; }
    // The positions of the dated entries, newest first, the list's order among equal dates.
    const std::vector<qsizetype> &byDate() const { return _byDate; }
    // Where in byDate the entries dated before the instant begin.
    qsizetype firstBefore(platform::Timestamp instant) const;

private:
    // One entry as last read. A changed or removed entry's slot dies and a new one is made:
    // the runs of three filed under a slot stay true of it.
    struct Slot {
        const Analysis *entry = nullptr;
        std::optional<QString> id, title, text, analysis;
        std::optional<QStringList> emotions, keywords, tags;
        std::optional<EntryDate> date;
        QString search;
        bool searched = false;
        qsizetype position = -1;  // -1: gone
        std::uint64_t seen = 0;
    };
    static bool unchanged(const Slot &slot, const Analysis &entry);
    std::uint32_t addSlot(const Analysis &entry, qsizetype position);
    const QString &searchOf(Slot &slot);
    void fileRuns(std::uint32_t slot);
    void rebuildOrders();
    platform::Timestamp dateAt(qsizetype position) const;
    void restart(const Entries &entries);

    Entries _list;
    std::vector<Slot> _slots;
    std::vector<std::uint32_t> _slotAt;
    QHash<const Analysis *, std::uint32_t> _slotOf;
    qsizetype _dead = 0;
    std::uint64_t _syncs = 0;
    QHash<QString, qsizetype> _positionOfId;
    bool _repeatsKeys = false;
    std::vector<qsizetype> _byDate;
    // Slots whose search texts hold each run of three characters, in slot order; built at the
    // first search of three or more (or ahead of it); new slots are filed ahead too, or by the
    // next search when only a few wait.
    QHash<quint64, std::vector<std::uint32_t>> _runs;
    // The same of one and two printable ASCII characters, by their place in a table.
    std::vector<std::vector<std::uint32_t>> _short;
    bool _runsBuilt = false;
    size_t _filedUpTo = 0;
};

} // namespace qh
