/*
 * Turns one journal entry into the values its phone screen shows, and carries out the taps made
 * there. An entry comes in by id, looked up in the home controller's list, or directly through
 * setEntry, which also hands the same object to the edit actions. The getters cache nothing: they
 * compute from the held entry, the view flags and the home controller's figures whenever they are
 * read. Setters, move and edit actions and home controller updates therefore all end in the single
 * changed signal. Getters must cope with a missing entry, since the id may not be found.
 */
#include "features/analysis/detail_analysis_state.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "common/html_utils.h"
#include "features/home/home_controller.h"
#include "features/journal/question_suggestion_chat_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/navigator.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/registry.h"
#include "services/activity/user_activity_service.h"
#include "shared/journal/chakra_palette.h"
#include "shared/journal/energy_headline.h"
#include "widgets/wrap_around_text.h"

namespace qh {

namespace {

// A missing text is treated as an empty one, so callers can join, trim and measure the result
// without a check of their own.
QString normalized(const std::optional<QString> &text) { return HtmlUtils::normalizeDisplayText(text.value_or(QString())); }

// A field the entry lacks stays in the map as an invalid QVariant, which QML sees as undefined, so
// an absent score is not mistaken for 0. The order is kept: position n here is position n in the
// entry's own list, the one selectedChakra indexes.
QVariantList chakraMaps(const QList<Chakra> &chakras) {
    QVariantList out;
    for (const Chakra &c : chakras)
        out << QVariantMap{{QStringLiteral("name"), c.name ? QVariant(*c.name) : QVariant()},
                           {QStringLiteral("score"), c.score ? QVariant(*c.score) : QVariant()},
                           {QStringLiteral("engaged"), c.engaged ? QVariant(*c.engaged) : QVariant()},
                           {QStringLiteral("explanation"), c.explanation ? QVariant(*c.explanation) : QVariant()}};
    return out;
}

} // namespace

DetailAnalysisState::DetailAnalysisState(QObject *parent) : QObject(parent) {
    // In the edit actions the phone layout decides whether messages also go to the navigator's
    // snackbar, whether a progress dialog covers a delete, and whether the page is left
    // afterwards.
    _edit.setProperty("phoneLayout", true);
    // A saved edit changed the held entry in place: redraw it.
    connect(&_edit, &EntryEditActions::entryChanged, this, &DetailAnalysisState::changed);
    connect(&_moves, &JournalMoveActions::changed, this, &DetailAnalysisState::changed);
    // The lambda captures nothing; this is passed as the context object, so the connection ends
    // with the reading.
    connect(&_moves, &JournalMoveActions::refused, this, [](const QString &message) {
        platform::Message m;
        m.kind = QStringLiteral("snackbar");
        m.text = message;
        m.duration = std::chrono::seconds(4);
        platform::Navigator::instance().snackbar().show(std::move(m));
    });
    // As the journal screen does; it also makes sure a home controller is there.
    QuestionSuggestionChatController::ensureRegistered();
    // Has to follow the registration above: attach only looks a controller up, and without one the
    // reading has no entry list, usual figures or updates until setEntryId tries again.
    attach();
}

// The header only forward-declares HomeController, so the pointer is held as a QObject. The static
// cast holds because attach alone stores into it, and stores a HomeController or null. Once the
// controller is destroyed this returns null, so callers check it.
HomeController *DetailAnalysisState::home() const { return static_cast<HomeController *>(_homeObject.data()); }

// Returns early while a controller is held, so repeated calls do not connect twice. No ownership
// is kept: the registry's shared pointer is dropped at once and the QPointer notices when the
// controller goes, after which a later call can pick up a new one.
void DetailAnalysisState::attach() {
    if (home()) return;
    HomeController *found = platform::Registry::instance().tryFind<HomeController>().get();
    _homeObject = found;
    if (found) _homeUpdates = connect(found, &HomeController::updated, this, &DetailAnalysisState::changed);
}

// Before an entry is held this gives back the id that was asked for, so a binding reads what it
// wrote even when the lookup found nothing.
QString DetailAnalysisState::entryId() const { return _entry ? _entry->id.value_or(QString()) : _wantedId; }

// Setting the id of the entry already held does nothing, which matters because setEntry would
// close an open dimension card. Otherwise the first entry in the list with this id is taken.
void DetailAnalysisState::setEntryId(const QString &id) {
    if (_entry && _entry->id == id) return;
    _wantedId = id;
    attach();
    if (home())
        for (const auto &e : home()->entries())
            if (e->id == id) {
                // setEntry announces the change itself, so returning here avoids a second signal.
                setEntry(e);
                return;
            }
    emit changed();
}

void DetailAnalysisState::setEntry(std::shared_ptr<Analysis> entry) {
    _entry = std::move(entry);
    // The selection is an index into the previous entry's dimensions and means nothing for the new
    // one. It is dropped before the edit actions get the entry, because their entryChanged signal
    // is forwarded as changed and bindings may read the selection right then.
    _selected.reset();
    _edit.setEntry(_entry);
    if (_entry && home()) {
        // The suggestion ticks of this entry, for the screens that offer them.
        const qsizetype count = (_entry->characterSuggestions ? _entry->characterSuggestions->size() : 0) +
                                (_entry->scenarioSuggestions ? _entry->scenarioSuggestions->size() : 0);
        // One box per suggestion of both kinds: 3 character and 2 scenario suggestions give 5. A
        // missing list counts as 0 and a missing selection as an empty one.
        home()->initializeCheckboxes(int(count), _entry->selected.value_or(QList<std::int64_t>()));
    }
    emit changed();
}

void DetailAnalysisState::setTour(bool tour) {
    if (tour == _tour) return;
    _tour = tour;
    emit changed();
}

// An exact, case-sensitive match; an entry from any other source is labelled as written rather
// than as a transcript.
bool DetailAnalysisState::isRecorded(const Analysis &entry) {
    return entry.source == QLatin1String("DEVICE") || entry.source == QLatin1String("VR");
}

bool DetailAnalysisState::recorded() const { return _entry && isRecorded(*_entry); }

QString DetailAnalysisState::thoughtLabel() const { return recorded() ? QStringLiteral("Transcript") : QStringLiteral("Entry"); }

// The day is taken in this computer's time zone: an entry made at 23:30 UTC on 4 March reads as 05
// Mar where clocks are two hours ahead. The month name follows the default locale.
QString DetailAnalysisState::dateText() const {
    if (!_entry || !_entry->date) return {};
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(_entry->date->instant().millis()).toLocalTime();
    return QLocale().toString(local.date(), QStringLiteral("dd MMM yyyy"));
}

// The added quotes count towards the length that entryHasToggle measures, so an entry of 149 units
// is 151 here and gets a toggle. A held entry without text gives just the two quotes, no entry
// gives an empty string.
QString DetailAnalysisState::quotedEntry() const {
    if (!_entry) return {};
    return QStringLiteral("\"") + normalized(_entry->entry) + QStringLiteral("\"");
}

void DetailAnalysisState::setEntryExpanded(bool expanded) {
    if (expanded == _entryExpanded) return;
    _entryExpanded = expanded;
    emit changed();
}

// wrapLayout reads this flag to decide on its line limit, so a layout obtained before the change
// no longer fits and has to be asked for again.
void DetailAnalysisState::setAnalysisExpanded(bool expanded) {
    if (expanded == _analysisExpanded) return;
    _analysisExpanded = expanded;
    emit changed();
}

bool DetailAnalysisState::hasReadMore(const QString &text) {
    // An estimate by length alone: a short text that wraps early gets no toggle, and a text of
    // 151 units that fits in three lines still gets one.
    const qsizetype lines = (text.size() + 49) / 50;
    // Adding 49 before the division rounds up: 150 units give 199 / 50 = 3 and no toggle, 151 give
    // 200 / 50 = 4 and one. Empty text gives 0.
    return lines > 3;
}

QString DetailAnalysisState::picture() const { return _entry ? _entry->picture.value_or(QString()) : QString(); }

// Works on the stored text before any normalizing, because the placeholder is recognised only by
// an exact match with PendingAnalysis.
bool DetailAnalysisState::analysisShown(const std::optional<QString> &analysis) {
    return analysis && !analysis->isEmpty() && *analysis != PendingAnalysis;
}

bool DetailAnalysisState::showAnalysisCard() const { return _entry && analysisShown(_entry->analysis); }

QString DetailAnalysisState::analysisText() const { return _entry ? normalized(_entry->analysis) : QString(); }

bool DetailAnalysisState::wrapsWave() const { return _entry && _entry->chakras && _entry->chakras->size() >= 4; }

// Without a home controller both hashes are empty and the headline rests on the entry's own
// dimensions. No headline at all comes out as an empty string.
QString DetailAnalysisState::headline() const {
    if (!_entry) return {};
    const QHash<QString, double> means = home() ? home()->usualEnergy() : QHash<QString, double>();
    const QHash<QString, qint64> counts = home() ? home()->usualEnergySamples() : QHash<QString, qint64>();
    return energyHeadline(_entry->chakras.value_or(QList<Chakra>()), means, counts).value_or(QString());
}

QVariantList DetailAnalysisState::chakras() const {
    return _entry ? chakraMaps(_entry->chakras.value_or(QList<Chakra>())) : QVariantList();
}

QList<QList<Chakra>> DetailAnalysisState::energyHistory(const Analysis &entry, const QList<std::shared_ptr<Analysis>> &all) {
    QList<std::shared_ptr<Analysis>> earlier;
    // Without a date nothing can count as earlier, so the history is empty.
    if (!entry.date) return {};
    for (const auto &other : all)
        if (other->id != entry.id && other->date && other->date->instant() < entry.date->instant() && other->chakras &&
            !other->chakras->isEmpty())
            earlier << other;
    // The filter above let only dated entries through, so both dates can be dereferenced here.
    // Entries with the same instant keep their order from the list.
    std::stable_sort(earlier.begin(), earlier.end(), [](const auto &a, const auto &b) { return a->date->instant() > b->date->instant(); });
    QList<QList<Chakra>> out;
    // mid stops at the end of the list, so two earlier entries simply give two. The filter also
    // guarantees that chakras is set.
    for (const auto &e : earlier.mid(0, HistoryLength)) out << *e->chakras;
    return out;
}

// Earlier entries come from filteredEntries, whereas setEntryId searches entries. Each inner list
// is wrapped in a QVariant before it is appended; without that, Qt would append its maps one by
// one and the lists of different entries would run together.
QVariantList DetailAnalysisState::history() const {
    if (!_entry || !home()) return {};
    QVariantList out;
    // The inline wave draws only the newest three.
    for (const QList<Chakra> &list : energyHistory(*_entry, home()->filteredEntries()).mid(0, InlineHistoryLength))
        out << QVariant(chakraMaps(list));
    return out;
}

// Copies the hash into a map that QML can read as an object. Begin and end come from separate
// calls, so the loop depends on usualEnergy returning a reference to one container, not a copy.
// usualCounts depends on usualEnergySamples in the same way.
QVariantMap DetailAnalysisState::usualMeans() const {
    QVariantMap out;
    if (home())
        for (auto it = home()->usualEnergy().cbegin(); it != home()->usualEnergy().cend(); ++it) out.insert(it.key(), it.value());
    return out;
}

QVariantMap DetailAnalysisState::usualCounts() const {
    QVariantMap out;
    if (home())
        for (auto it = home()->usualEnergySamples().cbegin(); it != home()->usualEnergySamples().cend(); ++it)
            out.insert(it.key(), it.value());
    return out;
}

// Gives every field something to show: a blank name becomes "Dimension", a blank explanation a
// stock sentence, and a missing score counts as 0.0, unlike in chakraMaps, where it stays
// undefined. The colour is looked up by the name as stored, not by the fallback.
QVariantMap DetailAnalysisState::detailCard(const Chakra &chakra) {
    const QString name = chakra.name.value_or(QString()).trimmed();
    const QString explanation = chakra.explanation.value_or(QString()).trimmed();
    return {{QStringLiteral("name"), name.isEmpty() ? QStringLiteral("Dimension") : name},
            {QStringLiteral("score"), signedScore(chakra.score.value_or(0.0))},
            {QStringLiteral("color"), chakraColorFor(chakra.name)},
            {QStringLiteral("explanation"), explanation.isEmpty() ? QStringLiteral("This entry didn't say much about this one.") : explanation}};
}

QVariantMap DetailAnalysisState::selectedChakra() const {
    // selectDimension accepts any index, and the entry can change in place while a card is open,
    // so the range is checked on each read. An index that no longer fits gives an empty map.
    if (!_entry || !_selected || !_entry->chakras || *_selected < 0 || *_selected >= _entry->chakras->size()) return {};
    return detailCard((*_entry->chakras)[*_selected]);
}

// Tapping 2 opens card 2, tapping 3 next moves to card 3, and tapping 3 again closes it. An empty
// selection equals no index, so a first tap opens.
void DetailAnalysisState::selectDimension(int index) {
    if (_selected == index) _selected.reset();
    else _selected = index;
    emit changed();
}

void DetailAnalysisState::clearSelection() {
    if (!_selected) return;
    _selected.reset();
    emit changed();
}

bool DetailAnalysisState::showInnerSpace() const { return _entry && _entry->chakras && !_entry->chakras->isEmpty(); }

QString DetailAnalysisState::audio() const { return _entry ? _entry->audio.value_or(QString()) : QString(); }

// Title, texts and move are normalized and trimmed before the emptiness tests, so a title of
// spaces also gets the fallback. With analysis "A" and move "B" the assistant's turn reads "A", a
// blank line, then "Next move: B".
SearchAgentDrawer::Options DetailAnalysisState::chatOptions(const Analysis &entry) {
    QString title = normalized(entry.title).trimmed();
    if (title.isEmpty()) title = QStringLiteral("Journal Analysis");
    QString assistant = normalized(entry.analysis).trimmed();
    const QString move = normalized(entry.nextMove).trimmed();
    if (!move.isEmpty()) assistant += QStringLiteral("\n\nNext move: ") + move;
    SearchAgentDrawer::Options o;
    o.contextTitle = QStringLiteral("Questions about \"") + title + QStringLiteral("\"");
    o.initialUserMessage = normalized(entry.entry).trimmed();
    o.initialAssistantMessage = assistant;
    // Takes the title after the fallback, so heading and context agree. The analysis in the
    // context does not carry the "Next move" line.
    o.analysisContext = chatContext(entry, title);
    return o;
}

AnalysisChatContext DetailAnalysisState::chatContext(const Analysis &entry, const QString &title) {
    AnalysisChatContext c;
    c.entryText = normalized(entry.entry);
    c.analysis = normalized(entry.analysis);
    c.title = title;
    c.emotions = entry.emotions;
    if (entry.tags) {
        // Starts as an explicit array, so an empty tag list is passed on as an empty array. A
        // missing list leaves the field as the context had it, which keeps the two cases apart.
        Json tags = Json::array();
        for (const QString &t : *entry.tags) tags.push_back(t.toStdString());
        c.tags = std::move(tags);
    }
    if (entry.chakras) {
        Json list = Json::array();
        // Fields the entry lacks are written as JSON null, so each object has the same three keys.
        // The engaged flag is not passed on.
        for (const Chakra &ch : *entry.chakras)
            list.push_back(Json{{"name", ch.name ? Json(ch.name->toStdString()) : Json()},
                                {"score", ch.score ? Json(*ch.score) : Json()},
                                {"explanation", ch.explanation ? Json(ch.explanation->toStdString()) : Json()}});
        c.chakras = std::move(list);
    }
    return c;
}

// The entry's title goes only into the context here; the heading is a fixed sentence.
SearchAgentDrawer::Options DetailAnalysisState::onboardingChatOptions(const Analysis &entry) {
    QString title = normalized(entry.title);
    if (title.isEmpty()) title = QStringLiteral("Journal Analysis");
    SearchAgentDrawer::Options o;
    o.contextTitle = QStringLiteral("Ask anything, draft or manage posts, and keep growing from what you learn.");
    o.analysisContext = chatContext(entry, title);
    return o;
}

void DetailAnalysisState::openChat() {
    if (!_entry) return;
    UserActivityService::trackFeatureDiscovered(QStringLiteral("analysis_chat_button_tapped"));
    SearchAgentDrawer::show(chatOptions(*_entry));
}

// Runs as the last step of the tour. The preference is cleared only here, so leaving the tour
// earlier, or having no entry, does not clear it through this class.
void DetailAnalysisState::openOnboardingChat() {
    if (!_entry) return;
    SearchAgentDrawer::show(onboardingChatOptions(*_entry));
    platform::prefs::Prefs::instance().setBool(QStringLiteral("firstLoginAfterOnboarding"), false);
    UserActivityService::trackShowcaseCompleted(QStringLiteral("analysis_view_onboarding_final_step"), QStringLiteral("analysis_assistant"));
}

// The flag is shared with openFeed, so a second tap on either, while the first is still being
// handled, does not navigate twice.
void DetailAnalysisState::back() {
    if (_leaving) return;
    _leaving = true;
    platform::Navigator &nav = platform::Navigator::instance();
    // The first page: the journal takes its place.
    if (!nav.back())
        platform::fireAndForget(nav.replace(QStringLiteral("/journal"), QVariantMap{{QStringLiteral("initialTab"), 0}}),
                                QStringLiteral("[analysis] back"));
    // Cleared after this turn of the event loop, when the reading is still there.
    QMetaObject::invokeMethod(this, [self = QPointer(this)] { if (self) self->_leaving = false; }, Qt::QueuedConnection);
}

void DetailAnalysisState::openFeed() {
    if (_leaving) return;
    // Unlike in back, the flag stays set, since this page is being replaced by the journal.
    _leaving = true;
    platform::fireAndForget(platform::Navigator::instance().replace(QStringLiteral("/journal"), QVariantMap{{QStringLiteral("initialTab"), 1}}),
                            QStringLiteral("[analysis] feed"));
}

QVariantMap DetailAnalysisState::wrapLayout(const QString &text, const QFont &font, double lineHeight, double width) const {
    WrapAroundText::Params p;
    p.floatLines = 9;
    p.maxFloatFraction = 0.47;
    p.minFloatCap = 128;
    p.floatWidth = 190;
    p.gap = 12;
    // Only the collapsed text is limited; once expanded, the limit stays at the default of Params.
    // The truncated value comes from this real layout, whereas analysisHasToggle uses the length
    // estimate, so the two can disagree.
    if (!_analysisExpanded) p.maxLines = 5;
    const WrapAroundText::Layout l = WrapAroundText::layout(text, font, lineHeight, width, p);
    return {{QStringLiteral("stacked"), l.stacked},         {QStringLiteral("floatWidth"), l.floatBoxWidth},
            {QStringLiteral("floatHeight"), l.floatBoxHeight}, {QStringLiteral("columnWidth"), l.columnWidth},
            {QStringLiteral("head"), l.head},               {QStringLiteral("rest"), l.rest},
            {QStringLiteral("truncated"), l.truncated}};
}

QColor DetailAnalysisState::waveAccent(int colorTheme) {
    if (colorTheme == 1) return QColor::fromRgba(0xFFD4789C);
    if (colorTheme == 2) return QColor::fromRgba(0xFFD4944A);
    // Theme 0 and any unknown number end up here.
    return QColor::fromRgba(0xFF4A9BD9);
}

QString DetailAnalysisState::kindLabel(const QString &kind) {
    static const QHash<QString, QString> labels{{QStringLiteral("body"), QStringLiteral("BODY")},
                                                {QStringLiteral("connect"), QStringLiteral("CONNECT")},
                                                {QStringLiteral("voice"), QStringLiteral("VOICE")},
                                                {QStringLiteral("create"), QStringLiteral("CREATE")},
                                                {QStringLiteral("ship"), QStringLiteral("SHIP IT")},
                                                {QStringLiteral("rest"), QStringLiteral("REST")}};
    // The lookup is case sensitive: "ship" gives "SHIP IT", but "Ship" or an unknown kind gives
    // "REFLECT".
    return labels.value(kind, QStringLiteral("REFLECT"));
}

// Uses the same keys as kindLabel. A kind added to only one of the tables would pair its own label
// with the fallback icon, or the reverse.
QString DetailAnalysisState::kindIcon(const QString &kind) {
    static const QHash<QString, QString> icons{{QStringLiteral("body"), QStringLiteral("directions_walk")},
                                               {QStringLiteral("connect"), QStringLiteral("people")},
                                               {QStringLiteral("voice"), QStringLiteral("record_voice_over")},
                                               {QStringLiteral("create"), QStringLiteral("auto_awesome")},
                                               {QStringLiteral("ship"), QStringLiteral("send")},
                                               {QStringLiteral("rest"), QStringLiteral("self_improvement")}};
    return icons.value(kind, QStringLiteral("edit_note"));
}

QVariantList DetailAnalysisState::moves() const {
    QVariantList out;
    if (!_entry) return out;
    for (const NextMoveOption &m : _moves.menu(_entry)) {
        // Done is tested before dismissed, here and for the status, so a move that is both reads
        // as made. Only an open move shows its kind as the label; a dismissed one keeps its kind's
        // icon, a done one gets the check mark.
        const QString label = m.isDone() ? QStringLiteral("MADE") : m.isDismissed() ? QStringLiteral("SET ASIDE") : kindLabel(m.kind);
        const QString status = m.isDone() ? QStringLiteral("done") : m.isDismissed() ? QStringLiteral("dismissed") : QStringLiteral("open");
        out << QVariantMap{{QStringLiteral("id"), m.id},
                           {QStringLiteral("text"), HtmlUtils::normalizeDisplayText(m.text).trimmed()},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("icon"), m.isDone() ? QStringLiteral("check") : kindIcon(m.kind)},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("effort"), QStringLiteral("~%1 min").arg(m.effortMin)},
                           {QStringLiteral("listed"), m.listed},
                           {QStringLiteral("busy"), _moves.isBusy(*_entry, m.id)},
                           {QStringLiteral("message"), _moves.madeMessage(*_entry, m.id).value_or(JournalMoveActions::DefaultMadeMessage)},
                           {QStringLiteral("when"), m.when.value_or(QString())}};
    }
    return out;
}

QString DetailAnalysisState::movesTitle() const {
    // Only a menu of exactly one move gets the singular; an empty menu or no entry reads "Next
    // moves".
    return _entry && _moves.menu(_entry).size() == 1 ? QStringLiteral("Next move") : QStringLiteral("Next moves");
}

QString DetailAnalysisState::madePill() const {
    if (!_entry) return {};
    const QList<NextMoveOption> &menu = _moves.menu(_entry);
    const auto made = std::count_if(menu.begin(), menu.end(), [](const NextMoveOption &m) { return m.isDone(); });
    // A single move gets no pill, nor does a menu with nothing made. Dismissed moves still count
    // in the total: three moves with one made and one set aside give "1 of 3 made".
    if (menu.size() < 2 || made < 1) return {};
    return QStringLiteral("%1 of %2 made").arg(made).arg(menu.size());
}

void DetailAnalysisState::setMovesPage(int page) {
    if (page == _movesPage) return;
    _movesPage = page;
    emit changed();
}

// The tour asks this when the analysis card is tapped, to choose between the moves step and going
// straight to the assistant.
bool DetailAnalysisState::movesStepEnabled() const { return _tour && _entry && !_moves.menu(_entry).isEmpty(); }

// Emits nothing itself: the redraw comes from the changed signal of the move actions, connected in
// the constructor.
void DetailAnalysisState::setMoveStatus(const QString &moveId, const QString &status) {
    if (_entry) _moves.setStatus(_entry, moveId, status);
}

bool DetailAnalysisState::canAddToList(const QString &moveId) const { return _entry && _moves.canAct(_entry, moveId); }

void DetailAnalysisState::addMoveToList(const QString &moveId, const QVariantMap &pick) {
    if (_entry) _moves.addToList(_entry, moveId, pick);
}

} // namespace qh
