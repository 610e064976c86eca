/*
 * Prepares what the desktop journal page shows: the list rows, the counts and texts around them,
 * and a map describing the picked entry. Nearly everything passes through rebuild, which attaches
 * to the home controller, filters its entry index by hidden entries and search, makes rows up to
 * the current window, and then emits one change signal. Searches, selection, scrolling, privacy
 * changes, move changes and sign-ins change a little state and call it again. Texts worked out
 * from entries are cached by entry address, so that cache must be emptied whenever entries change
 * in place or may go away. Actions that need the privacy service run as coroutines and check that
 * the page still exists before touching it.
 */
#include "shell/workspace/journal/desktop_journal_page_state.h"

#include "features/characters/character_scenario_creation.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "base/cloud/app_cloud.h"

#include <QTimeZone>
#include <QTimer>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <numeric>

#include "base/http/api_client.h"
#include "core/journal_entry_index.h"
#include "common/html_utils.h"
#include "features/home/home_controller.h"
#include "features/analysis/detail_analysis_state.h"
#include "platform/registry/navigator.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/storage/storage_prefs.h"
#include "shared/journal/chakra_palette.h"
#include "shared/journal/energy_headline.h"

namespace qh {

namespace {

// Paging starts this close to the end of the list.
constexpr qreal kPagingReach = 400;

QDateTime localOf(const EntryDate &date) { return QDateTime::fromMSecsSinceEpoch(date.instant().millis()).toLocalTime(); }

// The same through a zone read once: the system's local time asks the system for its zone on
// every conversion, which a list of thousands of rows feels.
QDateTime localOf(const EntryDate &date, const QTimeZone &zone) {
    // An invalid zone cannot convert a time, so the slower system conversion is used instead.
    if (!zone.isValid()) return localOf(date);
    return QDateTime::fromMSecsSinceEpoch(date.instant().millis(), zone);
}

// Picks the three strongest chakras by the size of the score, whatever its sign. A missing score
// ranks as 0 and the stable sort keeps equal ones in their stored order. Scores 0.2, -0.9, none
// and 0.5 give dots for -0.9, 0.5 and 0.2.
QVariantList dotsOf(const Analysis &entry) {
    QList<Chakra> chakras = entry.chakras.value_or(QList<Chakra>());
    std::stable_sort(chakras.begin(), chakras.end(), [](const Chakra &a, const Chakra &b) {
        return std::abs(a.score.value_or(0)) > std::abs(b.score.value_or(0));
    });
    QVariantList dots;
    for (const Chakra &c : chakras.mid(0, 3)) {
        QString tip = c.name.value_or(QString());
        // The score is added only when there is one, so a missing score is not shown as 0.00.
        if (c.score) tip += QStringLiteral("  ") + QString::number(*c.score, 'f', 2);
        dots << QVariantMap{{QStringLiteral("color"), chakraColorFor(c.name)}, {QStringLiteral("tip"), tip}};
    }
    return dots;
}

// What the list shows of the entries: the hidden ones left out, narrowed by the search.
struct JournalListing {
    // The three counts can only shrink from one to the next: total, then visible, then listed.
    qsizetype total = 0;    // entries left after the hidden ones
    qsizetype visible = 0;  // of those, the ones the search finds
    qsizetype listed = 0;   // of those, one per list key
    // The rows to make: each one's position in the entries and its place among the visible.
    std::vector<std::pair<qsizetype, qsizetype>> rows;
    qsizetype shown = -1;  // the picked entry when visible, else the first visible one
};

// The whole list is walked only when list keys repeat (the rows keep the first of each key);
// otherwise the counts come from the index and only the rows made are read.
JournalListing listJournal(JournalEntryIndex &index, const QString &q, const QSet<QString> *hidden, qsizetype window,
                           const QString &selectedId) {
    // Positions in the result refer to index.entries(), so they hold only while that list is
    // unchanged. Rebuild uses them at once and keeps none of them.
    JournalListing out;
    const auto &list = index.entries();
    // An entry without an id can never be hidden, because hiding works by id; a null hidden set
    // hides nothing.
    const auto isHidden = [&](qsizetype at) {
        const std::optional<QString> &id = list[at]->id;
        return hidden && id && hidden->contains(*id);
    };
    // With unique keys an id names one position, so hidden entries can be counted by lookup
    // instead of a walk over the list.
    if (!index.repeatsKeys()) {
        // The hidden set may hold ids that are not in this index; only those found here are taken
        // off the total. With 10 entries and 3 hidden ids, one of them not in the index, the total
        // is 8.
        qsizetype hiddenCount = 0;
        if (hidden)
            for (const QString &id : *hidden) hiddenCount += index.positionOf(id) >= 0;
        out.total = list.size() - hiddenCount;
        if (q.isEmpty()) {
            out.visible = out.total;
            // The walk ends once the window is full, while the counts are already known. With five
            // entries, the second hidden and a window of 3, the rows are (0,0), (2,1) and (3,2),
            // and visible is 4.
            for (qsizetype at = 0, i = 0; at < list.size() && qsizetype(out.rows.size()) < window; ++at)
                if (!isHidden(at)) out.rows.emplace_back(at, i++);
        } else {
            // A search must go through all its matches to count them, though it makes rows only up
            // to the window. The running visible count doubles as the row's place, so it is read
            // before it is raised.
            for (const qsizetype at : index.holding(q)) {
                if (isHidden(at)) continue;
                if (qsizetype(out.rows.size()) < window) out.rows.emplace_back(at, out.visible);
                ++out.visible;
            }
        }
        out.listed = out.visible;
        // The picked entry stays shown only while it is neither hidden nor filtered out by the
        // search. It need not be among the rows made, so a selection past the window is kept.
        if (!selectedId.isEmpty())
            if (const qsizetype at = index.positionOf(selectedId); at >= 0 && !isHidden(at) && (q.isEmpty() || index.holds(at, q)))
                out.shown = at;
        if (out.shown < 0 && !out.rows.empty()) out.shown = out.rows.front().first;
        return out;
    }
    // Repeated keys need the full walk: which entry is the first of its key is known only after
    // filtering.
    std::vector<qsizetype> visible;
    for (qsizetype at = 0; at < list.size(); ++at) {
        if (isHidden(at)) continue;
        ++out.total;
        if (q.isEmpty() || index.holds(at, q)) visible.push_back(at);
    }
    out.visible = qsizetype(visible.size());
    QSet<QString> seen;
    seen.reserve(out.visible);
    for (qsizetype i = 0; i < out.visible; ++i) {
        const Analysis &e = *list[visible[size_t(i)]];
        if (!selectedId.isEmpty() && e.id == selectedId) out.shown = visible[size_t(i)];
        // The model's keys are unique.
        const qsizetype before = seen.size();
        // An entry without an id gets a key from its place among the visible ones. Rebuild forms
        // the row's id in the same way, and the two must stay alike for the model's keys to be
        // unique.
        seen.insert(e.id ? *e.id : QStringLiteral("row-%1").arg(i));
        // The set did not grow, so this key already has a row. Visible ids a, b, a, c give visible
        // 4 and listed 3, with places 0, 1 and 3: a skipped entry still uses up its place.
        if (seen.size() == before) continue;
        // Rows past the window are counted, not made: they are made as the list scrolls to them.
        if (out.listed++ < window) out.rows.emplace_back(visible[size_t(i)], i);
    }
    if (out.shown < 0 && !visible.empty()) out.shown = visible.front();
    return out;
}

// A pending entry's stored title is only a placeholder, so a fixed text is shown in its place.
QString rowTitle(const Analysis &entry) {
    if (DesktopJournalPageState::isProcessing(entry)) return QStringLiteral("Analysing your thoughts…");
    return HtmlUtils::normalizeDisplayText(entry.displayTitle());
}

} // namespace

QString DesktopJournalPageState::moveIcon(const QString &kind) {
    // The table is built on the first call and shared after that; a kind it does not know gets the
    // bolt icon.
    static const QHash<QString, QString> icons{{QStringLiteral("body"), QStringLiteral("directions_run")},
                                               {QStringLiteral("connect"), QStringLiteral("people")},
                                               {QStringLiteral("voice"), QStringLiteral("record_voice_over")},
                                               {QStringLiteral("create"), QStringLiteral("brush")},
                                               {QStringLiteral("ship"), QStringLiteral("rocket_launch")},
                                               {QStringLiteral("reflect"), QStringLiteral("self_improvement")},
                                               {QStringLiteral("rest"), QStringLiteral("bedtime")}};
    return icons.value(kind, QStringLiteral("bolt"));
}

QString DesktopJournalPageState::serverReason(const QByteArray &body) { return JournalMoveActions::serverReason(body); }

// Gives a row's field by number. The numbers must stay in step with whatever names the model's
// columns, so inserting a field in the middle shifts the ones after it.
QVariant JournalListRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return title;
    case 2: return processing;
    case 3: return isError;
    case 4: return snippet;
    case 5: return time;
    case 6: return dayLabel;
    case 7: return selected;
    case 8: return dots;
    case 9: return hidden;
    case 10: return obscured;
    default: return {};
    }
}

// The signals are connected before the first rebuild, so a privacy or move change during it is not
// missed.
DesktopJournalPageState::DesktopJournalPageState(QObject *parent) : QObject(parent) {
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    connect(&privacy, &JournalPrivacyService::revisionChanged, this, &DesktopJournalPageState::rebuild);
    // The service's notices are shown app-wide (start-up connects them), not per page.
    connect(&_moves, &JournalMoveActions::changed, this, &DesktopJournalPageState::rebuild);
    connect(&_moves, &JournalMoveActions::refused, this, [this](const QString &message) { emit toast(message); });
    if (platform::cloud::CloudAuth *auth = AppCloud::auth()) {
        // The sign-in callback is not tied to this object's life by a Qt connection, so it holds a
        // guarded pointer and does nothing once the page is gone.
        QPointer self(this);
        _signIns = auth->authStateChanges([self](const std::optional<platform::cloud::CloudUser> &user) {
            if (!self) return;
            if (!user) {
                // Signing out drops the controller, the texts cached from its entries and the
                // selection, so nothing of the last person's journal stays. The rebuild below then
                // attaches to nothing and publishes an empty page. Signing in needs only the
                // rebuild.
                disconnect(self->_homeUpdates);
                self->_homeObject = nullptr;
                self->_derived.clear();
                self->_selectedId.clear();
            }
            self->rebuild();
        });
    }
    attach();
    rebuild();
}

// QObject would cut this connection too, but only after the members its handler uses have been
// destroyed.
DesktopJournalPageState::~DesktopJournalPageState() { disconnect(_homeUpdates); }

HomeController *DesktopJournalPageState::home() const { return static_cast<HomeController *>(_homeObject.data()); }

// Finds the home controller and listens to it. It returns early while the present one is open, so
// rebuild can call it every time; a closed one is let go and looked up again.
void DesktopJournalPageState::attach() {
    if (home() && !home()->isClosed()) return;
    disconnect(_homeUpdates);
    // Nobody signed in: no journal to show, and none to make for nobody.
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    // With no auth service at all the registry is still asked; only a service that reports no
    // current user rules the controller out.
    HomeController *found =
        !auth || auth->currentUser() ? platform::Registry::instance().tryFind<HomeController>().get() : nullptr;
    _homeObject = found;
    if (found) _homeUpdates = connect(found, &HomeController::updated, this, [this] {
        // Entries change in place: what was worked out from them is stale.
        _derived.clear();
        rebuild();
    });
}

// Compares the text as typed, while rebuild trims it and lowers its case before searching.
void DesktopJournalPageState::setQuery(const QString &query) {
    if (query == _query) return;
    _query = query;
    // Each search shows its own first page.
    _window = FirstRows;
    rebuild();
}

bool DesktopJournalPageState::isLoadingMore() const { return home() && home()->isLoadingMore(); }
// A search has looked in the whole store already: older pages hold nothing more for it.
bool DesktopJournalPageState::hasMoreEntries() const { return home() && home()->hasMoreEntries() && !searching(); }

QString DesktopJournalPageState::footerText() const { return footerTextFor(_listed); }

// The noun is singular for exactly one: 1 gives “1 entry”, 0 gives “0 entries”.
QString DesktopJournalPageState::footerTextFor(int count) {
    return QStringLiteral("That’s everything — %1 %2").arg(count).arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

// Chooses which pane the page shows. The lock is asked first, because while locked rebuild keeps
// no shown entry and the page would otherwise look empty.
QString DesktopJournalPageState::pane() const {
    // A person with nothing written has nothing to hide: the lock waits for the first entry.
    if (locked() && _total > 0) return QStringLiteral("locked");
    return _shownEntry ? QStringLiteral("entry") : QStringLiteral("empty");
}

// Searching an empty journal gets the “No entries yet” texts, since clearing the search would
// reveal nothing.
std::pair<QString, QString> DesktopJournalPageState::emptyTextsFor(int total, bool searching) {
    if (searching && total > 0)
        return {QStringLiteral("No matching entries"), QStringLiteral("Nothing you wrote matches this search. Clear it to see every entry.")};
    return {QStringLiteral("No entries yet"), QStringLiteral("Write your first thought on the left. Your avatar reads it and writes back an analysis.")};
}

// Collects the ids of the shown entry's moves that still have a change under way; empty when no
// entry is shown.
QVariantList DesktopJournalPageState::busyMoves() const {
    QVariantList out;
    if (_shownEntry)
        for (const NextMoveOption &m : _moves.menu(_shownEntry))
            if (_moves.isBusy(*_shownEntry, m.id)) out << m.id;
    return out;
}

// An error wins over a pending title, so a failed entry is never shown as still being analysed.
bool DesktopJournalPageState::isProcessing(const Analysis &entry) {
    return !entry.isError && Analysis::isPendingTitleText(entry.title);
}

QString DesktopJournalPageState::searchText(const Analysis &entry) { return JournalEntryIndex::searchTextOf(entry); }

// The noun follows the total, not the number found: 3 found among 12 reads “3 of 12 entries”, and
// none found among 1 reads “0 of 1 entry”.
QString DesktopJournalPageState::subtitleFor(int total, int visible, bool searching) {
    const QString noun = total == 1 ? QStringLiteral("entry") : QStringLiteral("entries");
    if (!searching) return QStringLiteral("%1 %2").arg(total).arg(noun);
    return QStringLiteral("%1 of %2 %3").arg(visible).arg(total).arg(noun);
}

// Compares calendar days in local time, not a span of hours: 23:50 and 00:10 the next morning are
// different days. A missing date matches nothing, not even another missing date.
bool DesktopJournalPageState::sameDay(const std::optional<EntryDate> &a, const std::optional<EntryDate> &b) {
    if (!a || !b) return false;
    return localOf(*a).date() == localOf(*b).date();
}

QString DesktopJournalPageState::dayLabel(const std::optional<EntryDate> &date, const QDateTime &now) {
    if (!date) return {};
    return dayLabel(localOf(*date).date(), now.toLocalTime().date());
}

// The order of the cases matters, since each relies on the ones before it having failed. Six days
// back still gives a weekday name; seven days back would repeat today's weekday, so it gets day
// and month, and another year adds the year. An invalid day gives an empty label.
QString DesktopJournalPageState::dayLabel(const QDate &day, const QDate &today) {
    if (!day.isValid()) return {};
    const qint64 days = day.daysTo(today);
    const QLocale locale;
    QString label;
    if (days == 0) label = QStringLiteral("TODAY");
    else if (days == 1) label = QStringLiteral("YESTERDAY");
    else if (days < 7) label = locale.toString(day, QStringLiteral("dddd"));
    else if (day.year() == today.year()) label = locale.toString(day, QStringLiteral("ddd d MMM"));
    else label = locale.toString(day, QStringLiteral("d MMM yyyy"));
    return label.toUpper();
}

QString DesktopJournalPageState::fullDate(const std::optional<EntryDate> &date) {
    if (!date) return {};
    return QLocale().toString(localOf(*date), QStringLiteral("dddd d MMMM yyyy 'at' HH:mm"));
}

// Gathers at most eight chips, emotions first, then keywords, then tags. Blank texts are dropped
// and so are exact repeats; a different case counts as a different chip. Five emotions, two
// keywords and four tags, all different, leave room for only the first tag.
QStringList DesktopJournalPageState::chipsOf(const Analysis &entry) {
    QStringList chips;
    for (const auto &list : {entry.emotions, entry.keywords, entry.tags}) {
        for (const QString &s : list.value_or(QStringList())) {
            if (chips.size() == 8) return chips;
            if (!s.trimmed().isEmpty() && !chips.contains(s)) chips << s;
        }
    }
    return chips;
}

// Finds the entries before this one that have chakras, for comparison with it. An entry without a
// date has no place in time and so no history.
QList<std::shared_ptr<Analysis>> DesktopJournalPageState::historyIn(const Analysis &entry, const JournalEntryIndex &index,
                                                                     const QSet<QString> *hidden) {
    QList<std::shared_ptr<Analysis>> out;
    if (!entry.date) return out;
    const auto &list = index.entries();
    const auto &byDate = index.byDate();
    // The walk starts at the first position before this entry's instant in the date order and ends
    // when enough have been taken. Skipped entries do not use up the length, so it can reach
    // further back to fill it.
    for (auto k = size_t(index.firstBefore(entry.date->instant())); k < byDate.size() && out.size() < HistoryLength; ++k) {
        const std::shared_ptr<Analysis> &other = list[byDate[k]];
        if (other->id == entry.id || !other->chakras || other->chakras->isEmpty()) continue;
        // Hidden entries are left out here too, or their scores would show through another entry's
        // history.
        if (hidden && other->id && hidden->contains(*other->id)) continue;
        out << other;
    }
    return out;
}

// Works out an entry's display texts once and keeps them under the entry's address. That is right
// only while the entry lives and stays unchanged, so the cache is cleared on a controller update,
// on sign-out and when there is no controller. The zone must be set first, which rebuild does.
// Read the returned reference before the next call, which may insert into the same cache.
const DesktopJournalPageState::Derived &DesktopJournalPageState::derived(const Analysis &e) {
    auto it = _derived.find(&e);
    if (it != _derived.end()) return *it;
    Derived d;
    d.title = rowTitle(e);
    d.processing = isProcessing(e);
    d.snippet = HtmlUtils::normalizeDisplayText(e.entry.value_or(QString()));
    // Without a date the day stays invalid and the time empty; rebuild relies on the invalid day
    // to leave the label out.
    if (e.date) {
        const QDateTime local = localOf(*e.date, _zone);
        d.day = local.date();
        d.time = local.toString(QStringLiteral("HH:mm"));
    }
    d.dots = dotsOf(e);
    return *_derived.insert(&e, std::move(d));
}

// Recomputes all that the page shows and tells the view once at the end. It runs on every change,
// so it reads counts from the index, makes rows only up to the window and reuses cached texts.
void DesktopJournalPageState::rebuild() {
    attach();
    _zone = QTimeZone::systemTimeZone();
    // Without a home controller nothing is cached against entries that may go away.
    if (!home()) _derived.clear();
    // An empty index is used when there is no controller, so the steps below need no separate
    // path.
    JournalEntryIndex none;
    const QString q = _query.trimmed().toLower();
    // A search looks in every stored entry, not only the pages loaded so far.
    JournalEntryIndex &index = !home() ? none : q.isEmpty() ? home()->entryIndex() : home()->storeIndex();
    const auto &list = index.entries();
    const JournalListing listing = listJournal(index, q, JournalPrivacyService::to().hiddenInEffect(), _window, _selectedId);

    JournalPrivacyService &privacy = JournalPrivacyService::to();
    // An empty journal has nothing to protect, so the lock is opened for it, but not while entries
    // are loading, when zero may not be the real count. The flag limits this to one attempt and is
    // set before the unlock starts, because a privacy change runs rebuild again.
    if (privacy.contentLocked() && listing.total == 0 && home() && !home()->isLoading() && !_emptyOpened) {
        _emptyOpened = true;
        platform::fireAndForget(privacy.unlockForReading(), QStringLiteral("[journal] empty unlock"));
    }
    // The lock is read after the attempt above, so an unlock that finished at once already counts.
    const bool isLocked = privacy.contentLocked();
    // While locked no entry is shown, which keeps its text out of the map given to the view.
    std::shared_ptr<Analysis> shown = listing.shown >= 0 && !isLocked ? list[listing.shown] : nullptr;

    // Local time is worked out once per list, not per row: each conversion asks the system.
    const QDate today = localOf(EntryDate::utc(platform::now()), _zone).date();
    // The labels are relative to today, so the ones kept from an earlier day are dropped: what was
    // “TODAY” must become “YESTERDAY”.
    if (today != _dayLabelsToday) {
        _dayLabels.clear();
        _dayLabelsToday = today;
    }
    const auto labelOf = [&](const QDate &day) -> QString {
        auto it = _dayLabels.constFind(day);
        if (it == _dayLabels.cend()) it = _dayLabels.insert(day, dayLabel(day, today));
        return *it;
    };
    std::vector<JournalListRow> rows;
    rows.reserve(listing.rows.size());
    QDate previous;
    // A row carries a day label only where the day changes. Two entries on Monday, one without a
    // date and one on Tuesday give the Monday label, nothing, an empty label and the Tuesday
    // label.
    for (const auto &[at, i] : listing.rows) {
        const Analysis &e = *list[at];
        JournalListRow row;
        row.id = e.id ? *e.id : QStringLiteral("row-%1").arg(i);
        const Derived &d = derived(e);
        row.title = d.title;
        row.processing = d.processing;
        row.isError = e.isError;
        row.snippet = d.snippet;
        row.time = d.time;
        // Missing dates never share a day.
        row.dayLabel = (i == 0 || !d.day.isValid() || d.day != previous) ? labelOf(d.day) : QString();
        // Compared by pointer, so just the row made from the shown entry is marked, even if
        // another entry has the same id.
        row.selected = shown && list[at] == shown;
        row.dots = d.dots;
        row.hidden = privacy.isEntryHidden(e.id);
        // An entry still being analysed stays readable in the list while locked, as its title is
        // the fixed waiting text.
        row.obscured = isLocked && !row.processing;
        previous = d.day;
        rows.push_back(std::move(row));
    }
    _rows.replaceAll(std::move(rows));
    // Counts the rows the list could have, not those made; scrolled compares the two to decide
    // whether to widen the window.
    _listed = int(listing.listed);
    // The header counts what the store holds, each entry once, not the pages loaded so far.
    const int stored = home() ? std::max(home()->storedEntryCount(JournalPrivacyService::to().hiddenInEffect()), int(listing.listed))
                              : int(listing.total);
    // With 3 listed of 40 stored a search reads “3 of 40 entries”; without one the stored count is
    // used and it reads “40 entries”. Taking the larger of stored and listed above keeps the first
    // number from passing the second.
    _subtitle = subtitleFor(stored, q.isEmpty() ? stored : int(listing.listed), !q.isEmpty());
    _total = stored;
    _shownEntry = shown;
    _shown = shown ? shownMap(shown) : QVariantMap();
    // Emitted last, so whoever reads the properties in answer finds rows, counts and shown entry
    // from the same rebuild.
    emit changed();
    if (home()) home()->fileEntryIndexLater();
}

// Makes the chakras readable from QML. All four keys are present in each map; a missing value is
// an invalid QVariant.
QVariantList DesktopJournalPageState::chakraMaps(const QList<Chakra> &chakras) {
    QVariantList out;
    for (const Chakra &c : chakras) {
        if (c.name == QLatin1String("Loading")) continue;  // the placeholder's stand-in row
        // The wave reads a missing score or flag as missing, not as zero.
        QVariantMap map{{QStringLiteral("name"), c.name ? QVariant(*c.name) : QVariant()},
                        {QStringLiteral("score"), c.score ? QVariant(*c.score) : QVariant()},
                        {QStringLiteral("engaged"), c.engaged ? QVariant(*c.engaged) : QVariant()},
                        {QStringLiteral("explanation"), c.explanation ? QVariant(*c.explanation) : QVariant()}};
        out << map;
    }
    return out;
}

// Copies the usual scores into a map QML can read; empty without a controller. The sample counts
// below use the same form.
QVariantMap DesktopJournalPageState::usualMeansMap() const {
    QVariantMap out;
    if (home())
        for (auto it = home()->usualEnergy().cbegin(); it != home()->usualEnergy().cend(); ++it) out.insert(it.key(), it.value());
    return out;
}

QVariantMap DesktopJournalPageState::usualCountsMap() const {
    QVariantMap out;
    if (home())
        for (auto it = home()->usualEnergySamples().cbegin(); it != home()->usualEnergySamples().cend(); ++it)
            out.insert(it.key(), it.value());
    return out;
}

// Builds a snapshot of the picked entry for the view. It does not follow later changes to the
// entry; the next rebuild makes a new one.
QVariantMap DesktopJournalPageState::shownMap(const std::shared_ptr<Analysis> &shownEntry) {
    const Analysis &entry = *shownEntry;
    const QList<Chakra> chakraList = entry.chakras.value_or(QList<Chakra>());
    const QVariantList chakras = chakraMaps(chakraList);
    // Empty tables are passed when there is no controller, so the headline is asked for in the
    // same way in both cases.
    const QHash<QString, double> noMeans;
    const QHash<QString, qint64> noCounts;
    const std::optional<QString> headline =
        energyHeadline(chakraList, home() ? home()->usualEnergy() : noMeans, home() ? home()->usualEnergySamples() : noCounts);
    QVariantList moves;
    for (const NextMoveOption &m : _moves.menu(shownEntry)) {
        moves << QVariantMap{{QStringLiteral("id"), m.id},
                             {QStringLiteral("text"), m.text},
                             {QStringLiteral("kind"), m.kind},
                             {QStringLiteral("icon"), moveIcon(m.kind)},
                             {QStringLiteral("effort"), QStringLiteral("%1m").arg(m.effortMin)},
                             {QStringLiteral("done"), m.isDone()},
                             {QStringLiteral("dismissed"), m.isDismissed()},
                             {QStringLiteral("listed"), m.listed},
                             {QStringLiteral("when"), m.when.value_or(QString())},
                             {QStringLiteral("busy"), _moves.isBusy(entry, m.id)}};
    }
    // History comes from the home controller's entry index even during a search, which takes its
    // rows from the store index.
    const QList<std::shared_ptr<Analysis>> history =
        home() ? historyIn(entry, home()->entryIndex(), JournalPrivacyService::to().hiddenInEffect()) : QList<std::shared_ptr<Analysis>>();
    QVariantList historyChakras;
    // The QVariant wrapper keeps one inner list per earlier entry. Appending a QVariantList
    // directly would join its elements on: two entries with 7 rows must give 2 lists, not 14 maps.
    for (const auto &earlier : history) historyChakras << QVariant(chakraMaps(earlier->chakras.value_or(QList<Chakra>())));
    return {{QStringLiteral("id"), entry.id.value_or(QString())},
            {QStringLiteral("title"), rowTitle(entry)},
            {QStringLiteral("processing"), isProcessing(entry)},
            {QStringLiteral("isError"), entry.isError},
            {QStringLiteral("fullDate"), fullDate(entry.date)},
            {QStringLiteral("avatarName"), entry.avatarName.value_or(QString())},
            {QStringLiteral("edited"), entry.isEdited},
            {QStringLiteral("published"), entry.isPublished},
            {QStringLiteral("chips"), chipsOf(entry)},
            {QStringLiteral("picture"), entry.picture.value_or(QString())},
            {QStringLiteral("text"), HtmlUtils::normalizeDisplayText(entry.entry.value_or(QString()))},
            {QStringLiteral("analysis"), HtmlUtils::normalizeDisplayText(entry.analysis.value_or(QString()))},
            {QStringLiteral("chakras"), chakras},
            {QStringLiteral("moves"), moves},
            {QStringLiteral("historyCount"), int(history.size())},
            {QStringLiteral("history"), historyChakras},
            {QStringLiteral("headline"), headline.value_or(QString())},
            {QStringLiteral("storyIdeas"), storyIdeas(entry)},
            {QStringLiteral("usualMeans"), usualMeansMap()},
            {QStringLiteral("usualCounts"), usualCountsMap()}};
}

// Lists the entry's characters first and its scenes after them. Suggestions without a name are
// skipped, so an index counts only the ideas listed: after two characters, index 2 is the first
// scene. makeStory depends on this order.
QVariantList DesktopJournalPageState::storyIdeas(const Analysis &entry) {
    QVariantList out;
    const auto add = [&](const QString &kind, const QString &label, const std::optional<QString> &name,
                         const std::optional<QString> &description, const std::optional<QString> &use) {
        const QString n = name.value_or(QString()).trimmed();
        if (n.isEmpty()) return;
        // The sheet text starts with the name, and a blank part is left out instead of leaving a
        // gap. A name with a use but no description gives two paragraphs.
        QStringList text{n};
        for (const auto &part : {description, use})
            if (const QString t = part.value_or(QString()).trimmed(); !t.isEmpty()) text << t;
        out << QVariantMap{{QStringLiteral("kind"), kind},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("name"), n},
                           {QStringLiteral("description"), description.value_or(QString()).trimmed()},
                           {QStringLiteral("sheetText"), text.join(QStringLiteral("\n\n"))}};
    };
    for (const CharacterSuggestion &c : entry.characterSuggestions.value_or(QList<CharacterSuggestion>()))
        add(QStringLiteral("character"), QStringLiteral("Character"), c.name, c.description, c.realLifeContext);
    for (const ScenarioSuggestion &s : entry.scenarioSuggestions.value_or(QList<ScenarioSuggestion>()))
        add(QStringLiteral("scenario"), QStringLiteral("Scene"), s.name, s.description, s.practicalApplication);
    return out;
}

void DesktopJournalPageState::makeStory(int index) {
    if (!_shownEntry) return;
    // The ideas are made again from the shown entry and the index is applied to that list. An
    // index outside it gives an empty map, which the next line turns into doing nothing.
    const QVariantMap idea = storyIdeas(*_shownEntry).value(index).toMap();
    if (idea.isEmpty()) return;
    CharacterScenarioCreation::showCreateFromSuggestion(idea.value(QStringLiteral("kind")).toString(),
                                                        idea.value(QStringLiteral("sheetText")).toString());
}

// Puts the user's message before the assistant's and leaves out an empty one, so the chat may
// start with two messages, one or none.
QVariantMap DesktopJournalPageState::analysisChatArguments(const Analysis &entry) {
    const SearchAgentDrawer::Options o = DetailAnalysisState::chatOptions(entry);
    QVariantList chat;
    if (!o.initialUserMessage.isEmpty())
        chat << QVariantMap{{QStringLiteral("content"), o.initialUserMessage}, {QStringLiteral("role"), QStringLiteral("user")}};
    if (!o.initialAssistantMessage.isEmpty())
        chat << QVariantMap{{QStringLiteral("content"), o.initialAssistantMessage}, {QStringLiteral("role"), QStringLiteral("assistant")}};
    QVariantMap args{{QStringLiteral("chat"), chat}, {QStringLiteral("title"), o.contextTitle}};
    // The context goes through JSON so that the route receives plain maps and lists; without a
    // context the key is absent.
    if (o.analysisContext)
        args.insert(QStringLiteral("context"), QJsonDocument::fromJson(dumpJson(o.analysisContext->toJson())).toVariant());
    return args;
}

void DesktopJournalPageState::openAnalysisChat() {
    // A failed or unfinished analysis has nothing to talk about yet, so no chat opens for it.
    if (!_shownEntry || _shownEntry->isError || _shownEntry->isAnalysisPending()) return;
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/analysis-chat"), analysisChatArguments(*_shownEntry)),
                            QStringLiteral("[journal] analysis chat"));
}

bool DesktopJournalPageState::locked() const { return JournalPrivacyService::to().contentLocked(); }

bool DesktopJournalPageState::lockEnabled() const { return JournalPrivacyService::to().lockInEffect(); }

void DesktopJournalPageState::select(const QString &entryId) {
    platform::fireAndForget(selectWhenReadable(entryId), QStringLiteral("[journal] select"));
}

// Selecting asks for the lock to be opened first and changes nothing if that is refused. The id is
// taken by value, since a reference from the caller could be gone when the coroutine resumes.
QCoro::Task<> DesktopJournalPageState::selectWhenReadable(QString entryId) {
    QPointer<DesktopJournalPageState> self(this);
    auto unlocking = JournalPrivacyService::to().unlockForReading();
    const bool readable = co_await std::move(unlocking);
    // The guarded pointer must be checked first: the page may have been destroyed during the wait,
    // and reading the selection would then touch freed memory.
    if (!self || !readable || entryId == _selectedId) co_return;
    _selectedId = entryId;
    rebuild();
}

void DesktopJournalPageState::unlock() {
    platform::fireAndForget(JournalPrivacyService::to().unlockForReading(), QStringLiteral("[journal] unlock"));
}

void DesktopJournalPageState::lockNow() { JournalPrivacyService::to().lockNow(); }

void DesktopJournalPageState::toggleHidden(const QString &entryId) {
    platform::fireAndForget(flipHidden(entryId), QStringLiteral("[journal] hide"));
}

// Turns an entry's hidden state round and tells the person only when the change succeeded. The old
// state is read before the wait, because afterwards the service already reports the new one.
QCoro::Task<> DesktopJournalPageState::flipHidden(QString entryId) {
    QPointer<DesktopJournalPageState> self(this);
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    const bool wasHidden = privacy.isEntryHidden(entryId);
    auto changing = privacy.setEntryHidden(entryId, !wasHidden);
    const bool done = co_await std::move(changing);
    if (!done || !self) co_return;
    if (wasHidden) {
        emit toast(QStringLiteral("Entry visible again"), {}, QStringLiteral("success"));
        co_return;
    }
    // Hiding the picked entry gives up the selection, so the rebuild shows the first visible
    // entry. Another entry's selection is left alone.
    if (_selectedId == entryId) {
        _selectedId.clear();
        rebuild();
    }
    // While hidden entries are shown, hiding changes nothing to see.
    if (!privacy.revealHidden()) emit toast(QStringLiteral("Entry hidden"), entryId);
}

void DesktopJournalPageState::undoHide(const QString &entryId) { JournalPrivacyService::to().undoHide(entryId); }

void DesktopJournalPageState::loadMore() {
    if (home()) home()->loadMoreEntries();
}

// Does nothing until the view is within the paging reach of the end: with a maximum of 2000 an
// offset of 1500 is ignored and 1700 goes on. A list too short to scroll is always within reach.
void DesktopJournalPageState::scrolled(qreal offset, qreal maximum) {
    if (offset < maximum - kPagingReach) return;
    // Rows already known but not yet made come first. Only when all of them exist are older
    // entries asked for.
    if (_rows.count() < _listed) {
        _window += FirstRows;
        rebuild();
        return;
    }
    // hasMoreEntries is true only with a controller, so the calls on home() here have one. The
    // loading check stops further scrolling from asking for the same page twice.
    if (!hasMoreEntries() || home()->isLoadingMore()) return;
    home()->loadMoreEntries();
}

void DesktopJournalPageState::retry(const QString &entryId) {
    if (home()) home()->retryEntry(entryId);
}

void DesktopJournalPageState::toggleMove(const QString &moveId) {
    // Moves that cannot be acted on are left as they are, as are calls made while no entry is
    // shown.
    if (!_shownEntry || !_moves.canAct(_shownEntry, moveId)) return;
    for (const NextMoveOption &m : _moves.menu(_shownEntry))
        if (m.id == moveId) {
            // A set-aside move becomes done as well.
            _moves.setStatus(_shownEntry, moveId, m.isDone() ? QStringLiteral("open") : QStringLiteral("done"));
            return;
        }
}

void DesktopJournalPageState::addMoveToList(const QString &moveId, const QVariantMap &pick) {
    if (_shownEntry) _moves.addToList(_shownEntry, moveId, pick);
}

} // namespace qh
