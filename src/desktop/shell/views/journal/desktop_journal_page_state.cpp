/*
 * Turns the home controller's journal entries into list rows and a map of the entry on show, and
 * carries out what the page asks for. Changes meet in rebuild(), which filters by the query,
 * applies the lock, picks the shown entry, replaces the rows and emits changed. A controller
 * update first drops the values cached per entry. A change to a move is written to the entry at
 * once, sent by a coroutine and taken back if the server refuses; _busyMoves blocks a second
 * change to the same move meanwhile.
 */
#include "desktop/shell/views/journal/desktop_journal_page_state.h"

#include <QTimeZone>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>
#include <algorithm>

#include "base/http/api_client.h"
#include "common/html_utils.h"
#include "features/main/controller/home_controller.h"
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
    // An invalid zone falls back to the slower system conversion.
    if (!zone.isValid()) return localOf(date);
    return QDateTime::fromMSecsSinceEpoch(date.instant().millis(), zone);
}

// Picks the three strongest scores whatever their sign; a missing score sorts as 0. Scores 0.2,
// -0.9, none and 0.5 give dots for -0.9, 0.5 and 0.2. The sort works on a copy, so the entry keeps
// its own order.
QVariantList dotsOf(const Analysis &entry) {
    QList<Chakra> chakras = entry.chakras.value_or(QList<Chakra>());
    std::stable_sort(chakras.begin(), chakras.end(), [](const Chakra &a, const Chakra &b) {
        return std::abs(a.score.value_or(0)) > std::abs(b.score.value_or(0));
    });
    QVariantList dots;
    for (const Chakra &c : chakras.mid(0, 3)) {
        QString tip = c.name.value_or(QString());
        if (c.score) tip += QStringLiteral("  ") + QString::number(*c.score, 'f', 2);
        dots << QVariantMap{{QStringLiteral("color"), chakraColorFor(c.name)}, {QStringLiteral("tip"), tip}};
    }
    return dots;
}

QString rowTitle(const Analysis &entry) {
    if (DesktopJournalPageState::isProcessing(entry)) return QStringLiteral("Analysing your thoughts…");
    return HtmlUtils::normalizeDisplayText(entry.displayTitle());
}

} // namespace

QString DesktopJournalPageState::moveIcon(const QString &kind) {
    static const QHash<QString, QString> icons{{QStringLiteral("body"), QStringLiteral("directions_run")},
                                               {QStringLiteral("connect"), QStringLiteral("people")},
                                               {QStringLiteral("voice"), QStringLiteral("record_voice_over")},
                                               {QStringLiteral("create"), QStringLiteral("brush")},
                                               {QStringLiteral("ship"), QStringLiteral("rocket_launch")},
                                               {QStringLiteral("reflect"), QStringLiteral("self_improvement")},
                                               {QStringLiteral("rest"), QStringLiteral("bedtime")}};
    return icons.value(kind, QStringLiteral("bolt"));
}

// Takes the server's own words when the body is an object with a non-blank text under detail.
// Invalid JSON, a list under detail or an empty body all lead to the fixed sentence.
QString DesktopJournalPageState::serverReason(const QByteArray &body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonValue detail = doc.object().value(QStringLiteral("detail"));
        if (detail.isString() && !detail.toString().trimmed().isEmpty()) return detail.toString().trimmed();
    }
    return QStringLiteral("Could not add it to your list. Try again.");
}

// Readers ask for fields by these numbers, so a changed number changes which field they get. An
// unknown position gives an invalid QVariant.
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

DesktopJournalPageState::DesktopJournalPageState(QObject *parent) : QObject(parent) {
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    connect(&privacy, &JournalPrivacyService::revisionChanged, this, &DesktopJournalPageState::rebuild);
    connect(&privacy, &JournalPrivacyService::notice, this, [this](const QString &message, bool error) {
        emit toast(message, {}, error ? QStringLiteral("error") : QString());
    });
    // The page is filled at once, without waiting for a first update.
    attach();
    rebuild();
}

// The handler uses _derived, so the link is cut before the members go; QObject would cut it only
// after them.
DesktopJournalPageState::~DesktopJournalPageState() { disconnect(_homeUpdates); }

// The cast holds because attach() is the one place that sets _homeObject, from a HomeController.
HomeController *DesktopJournalPageState::home() const { return static_cast<HomeController *>(_homeObject.data()); }

void DesktopJournalPageState::attach() {
    // Cheap to call on each rebuild: a live controller is kept, and only a missing or closed one
    // is looked up again.
    if (home() && !home()->isClosed()) return;
    disconnect(_homeUpdates);
    HomeController *found = platform::Registry::instance().tryFind<HomeController>().get();
    // May be null; the page then shows an empty list until a later rebuild finds a controller.
    _homeObject = found;
    if (found) _homeUpdates = connect(found, &HomeController::updated, this, [this] {
        // Entries change in place: what was worked out from them is stale.
        _derived.clear();
        rebuild();
    });
}

void DesktopJournalPageState::setQuery(const QString &query) {
    if (query == _query) return;
    _query = query;
    rebuild();
}

bool DesktopJournalPageState::isLoadingMore() const { return home() && home()->isLoadingMore(); }
bool DesktopJournalPageState::hasMoreEntries() const { return home() && home()->hasMoreEntries(); }

QString DesktopJournalPageState::footerText() const {
    return QStringLiteral("That’s everything — %1 entries").arg(_rows.count());
}

QVariantList DesktopJournalPageState::busyMoves() const {
    QVariantList out;
    for (const QString &id : _busyMoves) out << id;
    return out;
}

bool DesktopJournalPageState::isProcessing(const Analysis &entry) {
    // An entry that failed is not processing, even if it still bears the pending title.
    return !entry.isError && Analysis::isPendingTitleText(entry.title);
}

QString DesktopJournalPageState::searchText(const Analysis &entry) {
    // Lower case here and in rebuild()'s query makes the search ignore case. The parts are joined
    // by a space, so words of neighbouring parts do not run together.
    QStringList parts;
    for (const auto &text : {entry.title, entry.entry, entry.analysis})
        if (text) parts << *text;
    for (const auto &list : {entry.emotions, entry.keywords, entry.tags})
        if (list) parts << *list;
    return parts.join(u' ').toLower();
}

QString DesktopJournalPageState::subtitleFor(int total, int visible, bool searching) {
    // The noun follows the total, not the matches: one match in 40 gives "1 of 40 entries", a
    // total of 1 without a search "1 entry".
    const QString noun = total == 1 ? QStringLiteral("entry") : QStringLiteral("entries");
    if (!searching) return QStringLiteral("%1 %2").arg(total).arg(noun);
    return QStringLiteral("%1 of %2 %3").arg(visible).arg(total).arg(noun);
}

bool DesktopJournalPageState::sameDay(const std::optional<EntryDate> &a, const std::optional<EntryDate> &b) {
    if (!a || !b) return false;
    return localOf(*a).date() == localOf(*b).date();
}

QString DesktopJournalPageState::dayLabel(const std::optional<EntryDate> &date, const QDateTime &now) {
    if (!date) return {};
    return dayLabel(localOf(*date).date(), now.toLocalTime().date());
}

QString DesktopJournalPageState::dayLabel(const QDate &day, const QDate &today) {
    if (!day.isValid()) return {};
    // Counts calendar days, not hours: an entry from 23:50 seen at 00:10 is YESTERDAY. Six days
    // back still gets the weekday's name; seven days back gets a date, as the name would be
    // today's own.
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

QStringList DesktopJournalPageState::chipsOf(const Analysis &entry) {
    QStringList chips;
    for (const auto &list : {entry.emotions, entry.keywords, entry.tags}) {
        for (const QString &s : list.value_or(QStringList())) {
            // The limit spans all three lists, so 5 emotions and 6 keywords, all different, give 5
            // and 3 and no tags. Repeats are found by exact text, so "Calm" and "calm" both stay.
            if (chips.size() == 8) return chips;
            if (!s.trimmed().isEmpty() && !chips.contains(s)) chips << s;
        }
    }
    return chips;
}

// Only dated entries strictly earlier than this one and with chakras count. They are sorted newest
// first before the cut, so the nearest HistoryLength remain.
QList<std::shared_ptr<Analysis>> DesktopJournalPageState::historyBefore(const Analysis &entry,
                                                                         const QList<std::shared_ptr<Analysis>> &all) {
    QList<std::shared_ptr<Analysis>> out;
    if (!entry.date) return out;
    for (const auto &other : all)
        if (other->id != entry.id && other->date && other->date->instant() < entry.date->instant() && other->chakras &&
            !other->chakras->isEmpty())
            out << other;
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->date->instant() > b->date->instant(); });
    return out.mid(0, HistoryLength);
}

const DesktopJournalPageState::Derived &DesktopJournalPageState::derived(const Analysis &e) {
    // The key is the entry's address, so the cache has to be emptied when entries change in place
    // or may go away. Move states are not cached here, which lets a move change rebuild without
    // clearing. A later insertion may move the stored values: finish with one result before asking
    // for the next.
    auto it = _derived.find(&e);
    if (it != _derived.end()) return *it;
    Derived d;
    d.search = searchText(e);
    d.title = rowTitle(e);
    d.processing = isProcessing(e);
    d.snippet = HtmlUtils::normalizeDisplayText(e.entry.value_or(QString()));
    if (e.date) {
        const QDateTime local = localOf(*e.date, _zone);
        d.day = local.date();
        d.time = local.toString(QStringLiteral("HH:mm"));
    }
    d.dots = dotsOf(e);
    return *_derived.insert(&e, std::move(d));
}

void DesktopJournalPageState::rebuild() {
    attach();
    // Set before the first derived() call below, which turns dates into times with it.
    _zone = QTimeZone::systemTimeZone();
    // Without a home controller nothing is cached against entries that may go away.
    if (!home()) _derived.clear();
    QList<std::shared_ptr<Analysis>> all = home() ? home()->filteredEntries() : QList<std::shared_ptr<Analysis>>();
    // Spaces alone count as no search.
    const QString q = _query.trimmed().toLower();
    QList<std::shared_ptr<Analysis>> visible;
    for (const auto &e : all)
        if (q.isEmpty() || derived(*e).search.contains(q)) visible << e;

    const JournalPrivacyService &privacy = JournalPrivacyService::to();
    const bool isLocked = privacy.contentLocked();
    std::shared_ptr<Analysis> shown;
    for (const auto &e : visible)
        if (!_selectedId.isEmpty() && e->id == _selectedId) shown = e;
    // The fallback leaves _selectedId as it was: an entry that a search filters out is shown again
    // when the search is cleared.
    if (!shown && !visible.isEmpty()) shown = visible.first();
    // Under the lock no entry is on show, so no row is marked selected and _shown becomes empty.
    if (isLocked) shown = nullptr;

    // Local time is worked out once per list, not per row: each conversion asks the system.
    const QDate today = localOf(EntryDate::utc(platform::now()), _zone).date();
    // Labels such as TODAY hold for one day only, so a new day empties the cache.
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
    rows.reserve(size_t(visible.size()));
    // The day of the last row added. Only the first row of a run gets a label: days 5, 5 and 4
    // give a label, none and a label.
    QDate previous;
    QSet<QString> seen;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const Analysis &e = *visible[i];
        JournalListRow row;
        // An entry without an id is keyed by its place among the visible ones, the third as row-2.
        row.id = e.id.value_or(QStringLiteral("row-%1").arg(i));
        if (seen.contains(row.id)) continue;  // the model's keys are unique
        seen.insert(row.id);
        const Derived &d = derived(e);
        row.title = d.title;
        row.processing = d.processing;
        row.isError = e.isError;
        row.snippet = d.snippet;
        row.time = d.time;
        // Missing dates never share a day.
        row.dayLabel = (i == 0 || !d.day.isValid() || d.day != previous) ? labelOf(d.day) : QString();
        row.selected = shown && visible[i] == shown;
        row.dots = d.dots;
        row.hidden = privacy.isEntryHidden(e.id);
        row.obscured = isLocked && !row.processing;
        previous = d.day;
        rows.push_back(std::move(row));
    }
    _rows.replaceAll(std::move(rows));
    // Counts entries before rows with a repeated id are dropped, while footerText() counts the
    // rows.
    _subtitle = subtitleFor(int(all.size()), int(visible.size()), !q.isEmpty());
    // Shared ownership keeps the entry alive for toggleMove() and addMoveToList(), even if the
    // controller drops it.
    _shownEntry = shown;
    _shown = shown ? shownMap(*shown) : QVariantMap();
    emit changed();
}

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

// A snapshot: changes to the entry or to _busyMoves reach the view only through another rebuild().
QVariantMap DesktopJournalPageState::shownMap(const Analysis &entry) const {
    const QList<Chakra> chakraList = entry.chakras.value_or(QList<Chakra>());
    const QVariantList chakras = chakraMaps(chakraList);
    // Without a controller the headline is worked out from the entry's chakras and two empty maps.
    const QHash<QString, double> noMeans;
    const QHash<QString, qint64> noCounts;
    const std::optional<QString> headline =
        energyHeadline(chakraList, home() ? home()->usualEnergy() : noMeans, home() ? home()->usualEnergySamples() : noCounts);
    QVariantList moves;
    for (const NextMoveOption &m : entry.movesMenu()) {
        moves << QVariantMap{{QStringLiteral("id"), m.id},
                             {QStringLiteral("text"), m.text},
                             {QStringLiteral("kind"), m.kind},
                             {QStringLiteral("icon"), moveIcon(m.kind)},
                             {QStringLiteral("effort"), QStringLiteral("%1m").arg(m.effortMin)},
                             {QStringLiteral("done"), m.isDone()},
                             {QStringLiteral("dismissed"), m.isDismissed()},
                             {QStringLiteral("listed"), m.listed},
                             {QStringLiteral("when"), m.when.value_or(QString())},
                             {QStringLiteral("busy"), _busyMoves.contains(m.id)}};
    }
    // Taken from the controller's entries, not the search result, so a query does not shorten the
    // history.
    const QList<std::shared_ptr<Analysis>> history =
        home() ? historyBefore(entry, home()->filteredEntries()) : QList<std::shared_ptr<Analysis>>();
    QVariantList historyChakras;
    // Wrapped in a QVariant because << with a bare list would append its elements and lose the
    // border between entries.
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
            {QStringLiteral("usualMeans"), usualMeansMap()},
            {QStringLiteral("usualCounts"), usualCountsMap()}};
}

bool DesktopJournalPageState::locked() const { return JournalPrivacyService::to().contentLocked(); }

bool DesktopJournalPageState::lockEnabled() const { return JournalPrivacyService::to().lockEnabled(); }

void DesktopJournalPageState::select(const QString &entryId) {
    platform::fireAndForget(selectWhenReadable(entryId), QStringLiteral("[journal] select"));
}

// The id is held by value, since the coroutine can outlive the caller's string.
QCoro::Task<> DesktopJournalPageState::selectWhenReadable(QString entryId) {
    QPointer<DesktopJournalPageState> self(this);
    auto unlocking = JournalPrivacyService::to().unlockForReading();
    const bool readable = co_await std::move(unlocking);
    // self is tested first: the page may have gone during the wait, and the last test reads one of
    // its members. A refused unlock leaves the selection as it was.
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

QCoro::Task<> DesktopJournalPageState::flipHidden(QString entryId) {
    QPointer<DesktopJournalPageState> self(this);
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    // Read before the change, as it decides both the new value and the message.
    const bool wasHidden = privacy.isEntryHidden(entryId);
    auto changing = privacy.setEntryHidden(entryId, !wasHidden);
    const bool done = co_await std::move(changing);
    if (!done || !self) co_return;
    if (wasHidden) {
        emit toast(QStringLiteral("Entry visible again"), {}, QStringLiteral("success"));
        co_return;
    }
    // A hidden entry gives up its selection, so rebuild() falls back to the first visible one.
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

void DesktopJournalPageState::scrolled(qreal offset, qreal maximum) {
    if (!home() || home()->isLoadingMore() || !home()->hasMoreEntries()) return;
    // With a maximum of 2000 loading starts at 1600. A list too short to scroll, with a maximum of
    // 0, loads at once.
    if (offset >= maximum - kPagingReach) home()->loadMoreEntries();
}

void DesktopJournalPageState::retry(const QString &entryId) {
    if (home()) home()->retryEntry(entryId);
}

void DesktopJournalPageState::toggleMove(const QString &moveId) {
    // The entry needs an id because the request path is built from it.
    if (!_shownEntry || !_shownEntry->id || _shownEntry->id->isEmpty() || _busyMoves.contains(moveId)) return;
    // Held on its own, since the rebuild() below may put another entry into _shownEntry.
    std::shared_ptr<Analysis> entry = _shownEntry;
    NextMoveOption *it = moveOf(*entry, moveId);
    if (!it) return;
    // Both old values are kept before anything is written, for sendMove() to put back.
    const QString oldStatus = it->status;
    const std::optional<QString> oldLegacy = entry->nextMoveStatus;
    const QString status = it->isDone() ? QStringLiteral("open") : QStringLiteral("done");
    _busyMoves.insert(moveId);
    it->status = status;
    // The entry's single status mirrors the first move alone. nextMoves is set here, because
    // moveOf() fills it before it returns a move.
    if (it == &entry->nextMoves->first()) entry->nextMoveStatus = status;
    rebuild();
    platform::fireAndForget(sendMove(entry, moveId, status, oldStatus, oldLegacy), QStringLiteral("[journal] move"));
}

// Saves locally only after the server accepts. The entry and the old values are parameters held by
// the coroutine, so a refused change can be undone even when the page has gone.
QCoro::Task<> DesktopJournalPageState::sendMove(std::shared_ptr<Analysis> entry, QString moveId, QString status, QString oldStatus,
                                                std::optional<QString> oldLegacy) {
    QPointer<DesktopJournalPageState> self(this);
    // Stays false when the request throws, so that counts as a refusal too.
    bool ok = false;
    try {
        // Encoded so that a slash or question mark in the id cannot change the path.
        const QString path = QStringLiteral("/journal/move/") + QString::fromUtf8(QUrl::toPercentEncoding(*entry->id));
        auto posting = ApiClient::post(path, Json{{"status", status.toStdString()}, {"source", "desktop"}, {"move_id", moveId.toStdString()}});
        const auto response = co_await std::move(posting);
        ok = response.isSuccess();
        if (ok) {
            auto saving = StoragePrefs::updateJournalEntry(*entry);
            co_await std::move(saving);
        }
    } catch (const std::exception &e) {
        // A failed save after the server took the move is not undone: the move did happen.
        qDebug().noquote() << "[journal] move change failed:" << e.what();
    }
    if (!ok) {
        // A refused move is put back at once, so no later save of the entry stores it.
        for (NextMoveOption &m : *entry->nextMoves)
            if (m.id == moveId) m.status = oldStatus;
        // Restored together with the move's own status, ahead of the test for the page.
        entry->nextMoveStatus = oldLegacy;
    }
    if (!self) co_return;
    // Only now may the move be changed again.
    _busyMoves.remove(moveId);
    rebuild();
}

// Can change the entry: an empty nextMoves is filled from movesMenu() so that a change has a
// stored move to land on. The pointer leads into that list and holds until the list is changed;
// null means no such move.
NextMoveOption *DesktopJournalPageState::moveOf(Analysis &entry, const QString &moveId) {
    // The menu is the entry's list of moves, or one made from its older single move.
    if (!entry.nextMoves || entry.nextMoves->isEmpty()) entry.nextMoves = entry.movesMenu();
    for (NextMoveOption &m : *entry.nextMoves)
        if (m.id == moveId) return &m;
    return nullptr;
}

void DesktopJournalPageState::addMoveToList(const QString &moveId, const QVariantMap &pick) {
    if (!_shownEntry || !_shownEntry->id || _shownEntry->id->isEmpty() || _busyMoves.contains(moveId)) return;
    std::shared_ptr<Analysis> entry = _shownEntry;
    NextMoveOption *move = moveOf(*entry, moveId);
    // Adding goes one way: a move already listed is left alone.
    if (!move || move->listed) return;
    _busyMoves.insert(moveId);
    move->listed = true;
    rebuild();
    platform::fireAndForget(sendListing(entry, moveId, pick), QStringLiteral("[journal] move list"));
}

QCoro::Task<> DesktopJournalPageState::sendListing(std::shared_ptr<Analysis> entry, QString moveId, QVariantMap pick) {
    QPointer<DesktopJournalPageState> self(this);
    // Holds the failure and its message in one: unset means the server took the move.
    std::optional<QString> refusal;
    try {
        const QString path = QStringLiteral("/journal/move/") + QString::fromUtf8(QUrl::toPercentEncoding(*entry->id)) +
                             QStringLiteral("/list");
        // A pick without due_at sends an empty text, and has_time counts as true unless the pick
        // says otherwise.
        Json body{{"move_id", moveId.toStdString()},
                  {"due_at", pick.value(QStringLiteral("due_at")).toString().toStdString()},
                  {"has_time", pick.value(QStringLiteral("has_time"), true).toBool()}};
        auto posting = ApiClient::post(path, std::move(body));
        const auto response = co_await std::move(posting);
        // The body is read only from a response that is ok(); otherwise the fixed sentence is
        // used.
        if (!response.isSuccess()) refusal = serverReason(response.ok() ? response.body : QByteArray());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[journal] adding a move to the list failed:" << e.what();
        refusal = serverReason({});
    }
    if (!refusal) {
        // Saved in a try of its own, so a failed save is logged without becoming a refusal.
        try {
            auto saving = StoragePrefs::updateJournalEntry(*entry);
            co_await std::move(saving);
        } catch (const std::exception &e) {
            // The server has the move; the local copy catches up with the next save.
            qDebug().noquote() << "[journal] saving the listed move failed:" << e.what();
        }
    } else {
        // Undone even when the page is gone, so no later save of the entry stores it.
        if (NextMoveOption *move = moveOf(*entry, moveId)) move->listed = false;
    }
    if (!self) co_return;
    _busyMoves.remove(moveId);
    rebuild();
    // Told after the rebuild, when the shown entry already has the move as not listed.
    if (refusal) emit toast(*refusal);
}

} // namespace qh
