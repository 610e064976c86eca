/*
 * Turns the home controller's filtered entries into card rows and passes the card actions on to
 * the controller, the privacy service and the navigator. A controller update, a privacy revision
 * or a change of the light flag runs rebuild, which replaces the whole row list and then emits
 * changed. The controller can close and be replaced while this object lives, so the other methods
 * reach it through home(), which looks it up again when needed and can give null. Opening, hiding
 * and refreshing are coroutines that check this object still exists after their wait.
 */
#include "features/journal/journal_entry_list_state.h"
#include "base/cloud/app_cloud.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "common/date_time_extension.h"
#include "common/html_utils.h"
#include "features/home/home_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/activity/user_activity_service.h"

namespace qh {

// The numbers tie each field to a position, so inserting one in the middle shifts what the later
// positions mean. A position outside 0 to 10 gives an invalid QVariant.
QVariant JournalCardRow::value(int position) const {
    switch (position) {
    case 0: return id;
    case 1: return kind;
    case 2: return pending;
    case 3: return title;
    case 4: return time;
    case 5: return edited;
    case 6: return text;
    case 7: return picture;
    case 8: return hidden;
    case 9: return dots;
    case 10: return tourStep;
    default: return {};
    }
}

JournalEntryListState::JournalEntryListState(QObject *parent) : QObject(parent) {
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    // Rows hold a copy of each entry's hidden state, so a privacy change shows only once they are
    // built again.
    connect(&privacy, &JournalPrivacyService::revisionChanged, this, &JournalEntryListState::rebuild);
    attach();
    rebuild();
}

JournalEntryListState::~JournalEntryListState() {
    disconnect(_homeUpdates);
    disconnect(_homeToasts);
}

HomeController *JournalEntryListState::home() const {
    attach();
    return static_cast<HomeController *>(_homeObject.data());
}

// Keeps the held controller while it is open; otherwise drops its connections before looking for
// another, so a closed controller can no longer trigger a rebuild here. It is const because const
// readers such as loading() get here through home(). When none is found the pointer stays null and
// the next call looks again.
void JournalEntryListState::attach() const {
    auto *current = static_cast<HomeController *>(_homeObject.data());
    if (current && !current->isClosed()) return;
    disconnect(_homeUpdates);
    disconnect(_homeToasts);
    HomeController *found = platform::Registry::instance().tryFind<HomeController>().get();
    _homeObject = found;
    if (!found) return;
    auto *self = const_cast<JournalEntryListState *>(this);
    _homeUpdates = connect(found, &HomeController::updated, self, &JournalEntryListState::rebuild);
    _homeToasts = connect(found, &HomeController::errorToast, self,
                          [self](const QString &message) { emit self->toast(message, {}, QStringLiteral("error")); });
}

// With no controller this and hasMore both answer false.
bool JournalEntryListState::loading() const { return home() && home()->isLoading(); }
bool JournalEntryListState::hasMore() const { return home() && home()->hasMoreEntries(); }
bool JournalEntryListState::locked() const { return JournalPrivacyService::to().contentLocked(); }
bool JournalEntryListState::lockEnabled() const { return JournalPrivacyService::to().lockInEffect(); }

// The fallback dot colour is stored in the rows, so a real change of the flag needs a rebuild,
// while setting the same value costs nothing.
void JournalEntryListState::setLight(bool light) {
    if (light == _light) return;
    _light = light;
    rebuild();
}

// The order matters: an entry without a title is "none" even when its id is among the failed ones.
// An entry without an id can be "error" only through its own flag.
QString JournalEntryListState::cardKind(const Analysis &entry, const QStringList &failedIds) {
    if (!entry.title) return QStringLiteral("none");
    if (entry.isError || (entry.id && failedIds.contains(*entry.id))) return QStringLiteral("error");
    return QStringLiteral("normal");
}

// Names must match exactly, including case. A missing or unknown name gets the neutral colour:
// grey when light, otherwise white at 70% opacity.
QColor JournalEntryListState::dotColor(const std::optional<QString> &name, bool light) {
    static const QHash<QString, QRgb> colours{
        {QStringLiteral("Primal Frequency"), 0xFFF44336},        {QStringLiteral("Root Chakra"), 0xFFF44336},
        {QStringLiteral("Creative Frequency"), 0xFFFF9800},      {QStringLiteral("Sacral Chakra"), 0xFFFF9800},
        {QStringLiteral("Power Frequency"), 0xFFFFEB3B},         {QStringLiteral("Solar Plexus Chakra"), 0xFFFFEB3B},
        {QStringLiteral("Love Frequency"), 0xFF4CAF50},          {QStringLiteral("Heart Chakra"), 0xFF4CAF50},
        {QStringLiteral("Truth Frequency"), 0xFF2196F3},         {QStringLiteral("Throat Chakra"), 0xFF2196F3},
        {QStringLiteral("Perception Frequency"), 0xFF3F51B5},    {QStringLiteral("Third Eye Chakra"), 0xFF3F51B5},
        {QStringLiteral("Enlightenment Frequency"), 0xFF9C27B0}, {QStringLiteral("Crown Chakra"), 0xFF9C27B0},
    };
    if (name) {
        const auto it = colours.constFind(*name);
        if (it != colours.cend()) return QColor::fromRgba(*it);
    }
    return light ? QColor::fromRgba(0xFF6B6B6B) : QColor::fromRgbF(1, 1, 1, 0.7f);
}

QVariantList JournalEntryListState::dots(const Analysis &entry, bool light) {
    QVariantList out;
    const QString source = entry.source.value_or(QString());
    if (source == QLatin1String("DEVICE") || source == QLatin1String("VR")) return out;
    QList<Chakra> chakras = entry.chakras.value_or(QList<Chakra>());
    // Strength is the distance from zero, with a missing score counted as 0. Scores of 10, -80, 40
    // and 40 sort to -80, 40, 40, 10, and the last gets no dot. The stable sort keeps equal scores
    // in their given order, so dots don't swap places between rebuilds.
    std::stable_sort(chakras.begin(), chakras.end(), [](const Chakra &a, const Chakra &b) {
        return std::abs(a.score.value_or(0)) > std::abs(b.score.value_or(0));
    });
    for (const Chakra &c : chakras.mid(0, 3)) out << dotColor(c.name, light);
    return out;
}

QString JournalEntryListState::cardTitle(const Analysis &entry) {
    if (entry.isAnalysisPending()) return PendingTitle;
    return HtmlUtils::normalizeDisplayText(entry.displayTitle());
}

void JournalEntryListState::rebuild() {
    attach();
    const QList<std::shared_ptr<Analysis>> entries = home() ? home()->filteredEntries() : QList<std::shared_ptr<Analysis>>();
    const QStringList failed = home() ? home()->wrongIndex() : QStringList();
    const JournalPrivacyService &privacy = JournalPrivacyService::to();
    std::vector<JournalCardRow> rows;
    // The first entry with an id gets the card; later ones with the same id are skipped.
    QSet<QString> seen;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Analysis &e = *entries[i];
        JournalCardRow row;
        // An entry without an id is keyed by its place in the list: the third one becomes "row-2".
        // Such a key can pass to a different entry when the list changes.
        row.id = e.id.value_or(QStringLiteral("row-%1").arg(i));
        if (seen.contains(row.id)) continue;  // the model's keys are unique
        seen.insert(row.id);
        row.kind = cardKind(e, failed);
        row.pending = e.isAnalysisPending();
        row.title = cardTitle(e);
        row.time = e.date ? DateTimeExtension::timeAgo(e.date->instant(), AppCloud::agreedNow()) : QString();
        row.edited = e.isEdited;
        row.text = HtmlUtils::normalizeDisplayText(e.entry.value_or(QString()));
        row.picture = e.picture.value_or(QString()).trimmed();
        row.hidden = privacy.isEntryHidden(e.id);
        if (!row.pending) row.dots = dots(e, _light);
        // Only the very first entry can carry the tour step; if its card is "none" or "error", no
        // card does.
        row.tourStep = i == 0 && row.kind == QLatin1String("normal");
        rows.push_back(std::move(row));
    }
    // The rows are in place before changed goes out, so whoever reacts to it reads the new list.
    _rows.replaceAll(std::move(rows));
    emit changed();
}

bool JournalEntryListState::firstEntryAnalysing() const {
    if (!home()) return false;
    const QList<std::shared_ptr<Analysis>> entries = home()->filteredEntries();
    // A missing title compares unequal to the placeholder, so an untitled first entry does not
    // count as analysing.
    return !entries.isEmpty() && entries.first()->title == QLatin1String(Analysis::PendingTitle);
}

void JournalEntryListState::openEntry(const QString &entryId, bool tour) {
    platform::fireAndForget(_openEntry(entryId, tour), QStringLiteral("[JournalView] open entry"));
}

// Gives true once the entry page has been requested, without waiting for it to close. An unknown
// id, the placeholder entry or a declined unlock gives false. The first two are checked before the
// unlock, so they never cause a prompt.
QCoro::Task<bool> JournalEntryListState::_openEntry(QString entryId, bool tour) {
    QPointer<JournalEntryListState> self(this);
    std::shared_ptr<Analysis> entry = home() ? home()->entryById(entryId) : nullptr;
    if (!entry) co_return false;
    // Only the submit path's own placeholder stays shut: there is nothing to read yet.
    if (entry->title == QLatin1String(Analysis::PendingTitle)) co_return false;
    auto unlocking = JournalPrivacyService::to().unlockForReading();
    const bool readable = co_await std::move(unlocking);
    if (!readable || !self) co_return false;
    if (tour) UserActivityService::trackFeatureDiscovered(QStringLiteral("journal_entry_card_completed"));
    platform::fireAndForget(platform::Navigator::instance().push(
                                QStringLiteral("/journal-entry"),
                                QVariantMap{{QStringLiteral("entryId"), entryId}, {QStringLiteral("tour"), tour}}),
                            QStringLiteral("[JournalView] entry page"));
    co_return true;
}

void JournalEntryListState::toggleHidden(const QString &entryId) {
    platform::fireAndForget(_toggleHidden(entryId), QStringLiteral("[JournalView] hide"));
}

QCoro::Task<> JournalEntryListState::_toggleHidden(QString entryId) {
    QPointer<JournalEntryListState> self(this);
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    // Read before the change, because the toast below depends on the state the entry had then.
    const bool wasHidden = privacy.isEntryHidden(entryId);
    auto changing = privacy.setEntryHidden(entryId, !wasHidden);
    const bool done = co_await std::move(changing);
    if (!done || !self) co_return;
    // Only an entry hidden while hidden ones are not revealed sends its id with the toast; that id
    // is what undoHide takes.
    if (wasHidden) emit toast(QStringLiteral("Entry visible again"), {}, QStringLiteral("success"));
    else if (privacy.revealHidden()) emit toast(QStringLiteral("Entry hidden"), {}, QStringLiteral("success"));
    else emit toast(QStringLiteral("Entry hidden"), entryId);
}

void JournalEntryListState::undoHide(const QString &entryId) { JournalPrivacyService::to().undoHide(entryId); }

void JournalEntryListState::retry(const QString &entryId) {
    if (home()) home()->retryEntry(entryId);
}

void JournalEntryListState::refresh() {
    // runRefresh sets the flag before its first wait, so a second pull during a refresh ends here.
    if (_refreshing || !home()) return;
    platform::fireAndForget(runRefresh(), QStringLiteral("[JournalView] refresh"));
}

QCoro::Task<> JournalEntryListState::runRefresh() {
    QPointer<JournalEntryListState> self(this);
    _refreshing = true;
    emit changed();
    try {
        auto refreshing = home()->refreshEntries();
        co_await std::move(refreshing);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[JournalView] refresh failed:" << e.what();
    }
    if (!self) co_return;
    // A logged failure also arrives here, so the refreshing state does not stay on after an error.
    _refreshing = false;
    emit changed();
}

// The comparison is strict: with exactly PagingReach remaining, nothing is loaded.
void JournalEntryListState::scrollEnded(double remaining) {
    if (home() && remaining < PagingReach) home()->loadMoreEntries();
}

// While a lock is in effect the tap switches between unlocking and locking at once; without one it
// does nothing.
void JournalEntryListState::lockChipTapped() {
    JournalPrivacyService &privacy = JournalPrivacyService::to();
    if (!privacy.lockInEffect()) return;
    if (privacy.contentLocked())
        platform::fireAndForget(privacy.unlockForReading(), QStringLiteral("[JournalView] unlock"));
    else privacy.lockNow();
}

} // namespace qh
