#include "core/journal_entry_index.h"

#include <algorithm>
#include <limits>

namespace qh {

namespace {

constexpr qsizetype kRun = 3;
// Entries left to file that a search files itself before answering from the index.
constexpr size_t kFiledBySearch = 64;

// One or two printable ASCII characters have a place of their own in a table: these short
// searches are the common ones, and the table costs no lookup to file them.
constexpr int kPrintable = 0x7f - 0x20;
constexpr size_t kShortPlaces = kPrintable + kPrintable * kPrintable;

int printableAt(QStringView text, qsizetype at) {
    const char16_t c = text[at].unicode();
    return c >= 0x20 && c < 0x7f ? int(c - 0x20) : -1;
}

// The place of a text of one or two printable characters; -1 for any other text.
qsizetype shortPlace(QStringView text) {
    const int a = printableAt(text, 0);
    if (a < 0 || text.size() > 2) return -1;
    if (text.size() == 1) return a;
    const int b = printableAt(text, 1);
    return b < 0 ? -1 : kPrintable + a * kPrintable + b;
}

void fileUnder(std::vector<std::uint32_t> &filed, std::uint32_t at) {
    if (filed.empty() || filed.back() != at) filed.push_back(at);
}

quint64 runAt(QStringView text, qsizetype at) {
    return quint64(text[at].unicode()) << 32 | quint64(text[at + 1].unicode()) << 16 | quint64(text[at + 2].unicode());
}

// The same text, without reading it when the field was only copied around.
bool sameText(const std::optional<QString> &a, const std::optional<QString> &b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return (a->constData() == b->constData() && a->size() == b->size()) || *a == *b;
}

bool sameList(const std::optional<QStringList> &a, const std::optional<QStringList> &b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return (a->constData() == b->constData() && a->size() == b->size()) || *a == *b;
}

} // namespace

QString JournalEntryIndex::searchTextOf(const Analysis &entry) {
    return searchTextOf(entry.title, entry.entry, entry.analysis, entry.emotions, entry.keywords, entry.tags);
}

QString JournalEntryIndex::searchTextOf(const std::optional<QString> &title, const std::optional<QString> &text,
                                        const std::optional<QString> &analysis, const std::optional<QStringList> &emotions,
                                        const std::optional<QStringList> &keywords, const std::optional<QStringList> &tags) {
    QStringList parts;
    for (const auto *part : {&title, &text, &analysis})
        if (*part) parts << **part;
    for (const auto *list : {&emotions, &keywords, &tags})
        if (*list) parts << **list;
    QString joined = parts.join(u' ');
    // Most of a journal is ASCII: its letters are lowered here, sparing the Unicode tables.
    char16_t *at = reinterpret_cast<char16_t *>(joined.data());
    for (const char16_t *end = at + joined.size(); at != end; ++at) {
        if (*at >= 0x80) return joined.toLower();
        if (*at >= u'A' && *at <= u'Z') *at = char16_t(*at + (u'a' - u'A'));
    }
    return joined;
}

bool JournalEntryIndex::unchanged(const Slot &slot, const Analysis &e) {
    return slot.date == e.date && sameText(slot.id, e.id) && sameText(slot.title, e.title) && sameText(slot.text, e.entry) &&
           sameText(slot.analysis, e.analysis) && sameList(slot.emotions, e.emotions) && sameList(slot.keywords, e.keywords) &&
           sameList(slot.tags, e.tags);
}

std::uint32_t JournalEntryIndex::addSlot(const Analysis &e, qsizetype position) {
    Slot slot;
    slot.entry = &e;
    slot.id = e.id;
    slot.title = e.title;
    slot.text = e.entry;
    slot.analysis = e.analysis;
    slot.emotions = e.emotions;
    slot.keywords = e.keywords;
    slot.tags = e.tags;
    slot.date = e.date;
    slot.position = position;
    slot.seen = _syncs;
    const auto at = std::uint32_t(_slots.size());
    _slots.push_back(std::move(slot));
    // Filed later, in turns or by the next search: a whole list arriving at once is not filed
    // inside the sync that reads it.
    _runsBuilt = false;
    return at;
}

const QString &JournalEntryIndex::searchOf(Slot &slot) {
    if (!slot.searched) {
        slot.search = searchTextOf(slot.title, slot.text, slot.analysis, slot.emotions, slot.keywords, slot.tags);
        slot.searched = true;
    }
    return slot.search;
}

void JournalEntryIndex::fileRuns(std::uint32_t at) {
    const QString &text = searchOf(_slots[at]);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const int a = printableAt(text, i); a >= 0) {
            fileUnder(_short[size_t(a)], at);
            if (const int b = i + 1 < text.size() ? printableAt(text, i + 1) : -1; b >= 0)
                fileUnder(_short[size_t(kPrintable + a * kPrintable + b)], at);
        }
        if (i + kRun <= text.size()) fileUnder(_runs[runAt(text, i)], at);
    }
}

bool JournalEntryIndex::fileRunsAhead(qsizetype count) {
    if (_short.empty()) _short.resize(kShortPlaces);
    for (; _filedUpTo < _slots.size() && count > 0; ++_filedUpTo)
        if (_slots[_filedUpTo].position >= 0) {
            fileRuns(std::uint32_t(_filedUpTo));
            --count;
        }
    _runsBuilt = _filedUpTo == _slots.size();
    return _runsBuilt;
}

void JournalEntryIndex::restart(const Entries &entries) {
    _slots.clear();
    _slotOf.clear();
    _runs.clear();
    _short.clear();
    _runsBuilt = false;
    _filedUpTo = 0;
    _dead = 0;
    _list = entries;
    _slotAt.clear();
    _slotAt.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const std::uint32_t at = addSlot(*entries[i], i);
        _slotAt.push_back(at);
        _slotOf.insert(entries[i].get(), at);
    }
}

void JournalEntryIndex::sync(const Entries &entries, bool recheck) {
    // The list held here shares the owner's: any change to the owner's list copies it first.
    const bool sameEntries = entries.constData() == _list.constData() && entries.size() == _list.size();
    if (sameEntries && !recheck) return;
    ++_syncs;
    bool moved = !sameEntries;
    if (sameEntries) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            Slot &slot = _slots[_slotAt[size_t(i)]];
            if (unchanged(slot, *entries[i])) continue;
            slot.position = -1;
            ++_dead;
            _slotOf.remove(entries[i].get());
            const std::uint32_t at = addSlot(*entries[i], i);
            _slotAt[size_t(i)] = at;
            _slotOf.insert(entries[i].get(), at);
            moved = true;
        }
    } else {
        std::vector<std::uint32_t> slotAt;
        slotAt.reserve(size_t(entries.size()));
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Analysis *e = entries[i].get();
            const auto found = _slotOf.constFind(e);
            if (found != _slotOf.cend() && _slots[*found].seen != _syncs && unchanged(_slots[*found], *e)) {
                _slots[*found].position = i;
                _slots[*found].seen = _syncs;
                slotAt.push_back(*found);
                continue;
            }
            // New, changed, or the same entry listed twice (that one keeps no lookup).
            const std::uint32_t at = addSlot(*e, i);
            slotAt.push_back(at);
            if (found == _slotOf.cend() || _slots[*found].seen != _syncs) _slotOf.insert(e, at);
        }
        for (const std::uint32_t old : _slotAt) {
            Slot &slot = _slots[old];
            if (slot.seen == _syncs || slot.position < 0) continue;
            slot.position = -1;
            ++_dead;
            if (const auto it = _slotOf.constFind(slot.entry); it != _slotOf.cend() && *it == old) _slotOf.erase(it);
        }
        _slotAt = std::move(slotAt);
        _list = entries;
    }
    // Dead slots only cost their room and the runs filed under them: start afresh past a limit.
    if (_dead > std::max<qsizetype>(64, _list.size())) restart(_list);
    if (moved) rebuildOrders();
}

void JournalEntryIndex::rebuildOrders() {
    _positionOfId.clear();
    _positionOfId.reserve(_list.size());
    bool anyWithoutId = false, anyRowLike = false;
    _repeatsKeys = false;
    _byDate.clear();
    for (qsizetype i = 0; i < _list.size(); ++i) {
        const Slot &e = _slots[_slotAt[size_t(i)]];
        if (e.date) _byDate.push_back(i);
        if (!e.id) {
            anyWithoutId = true;
            continue;
        }
        anyRowLike = anyRowLike || e.id->startsWith(QLatin1String("row-"));
        const qsizetype before = _positionOfId.size();
        _positionOfId.insert(*e.id, i);
        if (_positionOfId.size() == before) _repeatsKeys = true;
    }
    if (anyWithoutId && anyRowLike) _repeatsKeys = true;
    std::stable_sort(_byDate.begin(), _byDate.end(), [this](qsizetype a, qsizetype b) { return dateAt(a) > dateAt(b); });
}

platform::Timestamp JournalEntryIndex::dateAt(qsizetype position) const { return _slots[_slotAt[size_t(position)]].date->instant(); }

qsizetype JournalEntryIndex::firstBefore(platform::Timestamp instant) const {
    const auto it = std::partition_point(_byDate.begin(), _byDate.end(),
                                         [&](qsizetype at) { return dateAt(at) >= instant; });
    return it - _byDate.begin();
}

bool JournalEntryIndex::holds(qsizetype position, const QString &text) {
    return searchOf(_slots[_slotAt[size_t(position)]]).contains(text);
}

std::vector<qsizetype> JournalEntryIndex::holding(const QString &text) {
    std::vector<qsizetype> out;
    if (text.isEmpty()) return out;
    // A few entries added since the last filing (a new entry, an edit) are filed here.
    if (!_runsBuilt && _slots.size() - _filedUpTo <= kFiledBySearch) fileRunsAhead(std::numeric_limits<qsizetype>::max());
    const qsizetype place = text.size() < kRun && _runsBuilt ? shortPlace(text) : -1;
    if (text.size() < kRun && place < 0) {
        // Not filed (yet, or not printable): every entry is read.
        for (qsizetype i = 0; i < _list.size(); ++i)
            if (holds(i, text)) out.push_back(i);
        return out;
    }
    if (!_runsBuilt) fileRunsAhead(std::numeric_limits<qsizetype>::max());
    if (text.size() <= kRun) {
        // A run itself: every live slot filed under it holds it.
        const std::vector<std::uint32_t> *filed = nullptr;
        if (place >= 0) filed = &_short[size_t(place)];
        else if (const auto it = _runs.constFind(runAt(text, 0)); it != _runs.cend()) filed = &*it;
        if (filed)
            for (const std::uint32_t at : *filed)
                if (_slots[at].position >= 0) out.push_back(_slots[at].position);
    } else {
        // Longer: the slots filed under each of its runs, read for the whole text.
        std::vector<const std::vector<std::uint32_t> *> filed;
        for (qsizetype i = 0; i + kRun <= text.size(); ++i) {
            const auto it = _runs.constFind(runAt(text, i));
            if (it == _runs.cend()) return out;
            filed.push_back(&*it);
        }
        std::sort(filed.begin(), filed.end(), [](const auto *a, const auto *b) { return a->size() < b->size(); });
        std::vector<std::vector<std::uint32_t>::const_iterator> from;
        for (const auto *list : filed) from.push_back(list->cbegin());
        for (const std::uint32_t at : *filed.front()) {
            Slot &slot = _slots[at];
            if (slot.position < 0) continue;
            bool inAll = true;
            for (size_t k = 1; k < filed.size() && inAll; ++k) {
                from[k] = std::lower_bound(from[k], filed[k]->cend(), at);
                inAll = from[k] != filed[k]->cend() && *from[k] == at;
            }
            if (inAll && searchOf(slot).contains(text)) out.push_back(slot.position);
        }
    }
    // Slots are made in list order, so the positions come sorted unless entries were put in front.
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
    return out;
}

} // namespace qh
