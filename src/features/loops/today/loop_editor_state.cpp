/*
 * Holds the working copy of one card's fields for a QML dialog and turns it into a create or an
 * edit call. start() resets the fields and fills them from the card, the setters and pick methods
 * change them, and save() checks the lengths and hands the values to a background coroutine. That
 * coroutine reports back through saveEnded(), which either asks the dialog to close or shows the
 * error. Nearly all properties share the one changed() signal, so whatever alters a field must
 * emit it. The _open flag decides whether late answers still have an effect.
 */
#include "features/loops/today/loop_editor_state.h"

#include <QLocale>
#include <algorithm>
#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/job_facts.h"
#include "features/loops/board/loops_controller.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/loop.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"

namespace qh {

QString LoopKinds::label(const QString &kind) {
    static const QHash<QString, QString> labels = {{"body", "Body"},      {"create", "Make"}, {"ship", "Work"},
                                                   {"connect", "People"}, {"voice", "Say"},  {"reflect", "Think"},
                                                   {"rest", "Rest"}};
    return labels.value(kind, QStringLiteral("Think"));
}

namespace {

// Builds the time in the system's time zone, the same one localOf() converts to, so values from
// both can be compared and shown together.
QDateTime localAt(const QDate &day, int hour, int minute) { return QDateTime(day, QTime(hour, minute, 0)); }

QDateTime localOf(platform::Timestamp t) { return t.toDateTime().toLocalTime(); }

// Monday 0 … Sunday 6.
int weekdayOf(const QDate &day) { return day.dayOfWeek() - 1; }

// Rethrows the stored exception to choose the words by its type. The pointer must not be null,
// which saveCard() ensures by calling this only after a failure. CardStateError is caught first so
// that its own message() is shown, and anything that is not a standard exception gets the general
// sentence.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CardStateError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Could not save this change. Please try again.");
    }
}

} // namespace

LoopEditorState::LoopEditorState(QObject *parent) : QObject(parent) {
    // The chips and assignee names are read from the directory on each request, so its change
    // signal is passed on as changed() to make QML read them again. Without a directory there is
    // nothing to connect.
    if (const auto directory = AssigneeDirectory::registered())
        connect(directory.get(), &AssigneeDirectory::avatarsChanged, this, &LoopEditorState::changed);
}

LoopEditorState::~LoopEditorState() = default;

QString LoopEditorState::agentNote() {
    return QStringLiteral("Agent tasks run when your desktop app is open. Model calls use credits; paid actions may need your approval.");
}

void LoopEditorState::setController(LoopsController *c) { _c = c; }

// A controller that was set explicitly wins; otherwise the registry is asked on each call. The
// result can be null, which openOn() answers with false and the save and drop coroutines check for
// themselves.
LoopsController *LoopEditorState::controller() const {
    if (_c) return _c;
    const auto held = platform::Registry::instance().tryFind<LoopsController>();
    return held.get();
}

// An empty id needs no controller, so a new card can be started without one. An id that is not
// among the controller's cards gives false and leaves the fields alone.
bool LoopEditorState::openOn(const QString &cardId) {
    if (cardId.isEmpty()) return start(nullptr);
    LoopsController *c = controller();
    if (!c) return false;
    for (const LoopPtr &card : c->cards())
        if (card->id == cardId) return start(card);
    return false;
}

bool LoopEditorState::start(std::shared_ptr<const Loop> card) {
    // Must stay ahead of the resets, so that a refused card leaves the present fields as they
    // were. A null card passes and starts an empty one.
    if (card && card->isVirtual()) return false;
    _card = std::move(card);
    // Every field goes back to its default before the card is read, so nothing from an earlier
    // card shows through where this one has no value. The single changed() at the end shows QML
    // the finished state, not the steps between.
    _text.clear();
    _note.clear();
    _kind = QStringLiteral("reflect");
    _due.reset();
    _hasTime = false;
    _freq = QStringLiteral("none");
    _weekdays.clear();
    _assignee.reset();
    _avatarIds.clear();
    _saving = false;
    _open = true;
    _error.clear();
    if (_card) {
        const Loop &c = *_card;
        _text = c.text;
        _note = c.note;
        _kind = c.kind.isEmpty() ? QStringLiteral("reflect") : c.kind;
        if (c.dueAt) _due = localOf(*c.dueAt);
        _hasTime = c.hasTime;
        _freq = c.repeatFreq.isEmpty() ? QStringLiteral("none") : c.repeatFreq;
        _weekdays = c.repeatWeekdays;
        if (c.assignee && !c.assignee->isEmpty()) _assignee = c.assignee;
        const Json shown = c.displayContext();
        const auto directory = AssigneeDirectory::registered();
        if (shown.is_object() && shown.contains("avatars") && shown["avatars"].is_array())
            for (const Json &a : shown["avatars"]) {
                // Entries that are not objects with a string id are skipped, because
                // get<std::string>() would throw on another type. The ids go through canonicalId()
                // since avatarChips() and toggleAvatar() compare them by exact match.
                if (!a.is_object() || !a.contains("id") || !a["id"].is_string()) continue;
                const QString id = QString::fromStdString(a["id"].get<std::string>());
                _avatarIds << (directory ? directory->canonicalId(id) : id);
            }
    }
    emit changed();
    return true;
}

void LoopEditorState::setText(const QString &t) {
    // An equal value emits nothing, so an input field that writes back the text it was just given
    // does not set off another round of updates.
    if (t == _text) return;
    _text = t;
    emit changed();
}

void LoopEditorState::setNote(const QString &n) {
    if (n == _note) return;
    _note = n;
    emit changed();
}

QVariantList LoopEditorState::weekdaysList() const {
    QVariantList out;
    for (int d : _weekdays) out << d;
    return out;
}

QString LoopEditorState::dateLabel() const {
    if (!_due) return QStringLiteral("Pick a date");
    return QLocale().toString(_due->date(), QStringLiteral("ddd d MMM yyyy"));
}

QString LoopEditorState::timeLabel() const {
    if (!_due || !_hasTime) return QStringLiteral("Add a time");
    // The locale is fixed to English so that the half of the day reads AM or PM everywhere, while
    // dateLabel() follows the user's default locale.
    return QLocale(QLocale::English).toString(_due->time(), QStringLiteral("h:mm AP"));
}

// The order of this list is a contract: pickQuick() takes an index into it. At 16:59 "Later today"
// is 18:00 the same day; at 22:40 it is 22 + 2 = 24 hours after midnight, so 00:00 of the next
// day.
QList<LoopEditorState::QuickTime> LoopEditorState::quickTimesAt(const QDateTime &now) {
    const QDate today = now.date();
    const int hour = now.time().hour();
    // From 17:00 on, "Later today" is two hours ahead on the hour, past midnight if need be.
    const QDateTime later = hour >= 17 ? localAt(today, 0, 0).addSecs(qint64(hour + 2) * 3600) : localAt(today, 18, 0);
    return {{QStringLiteral("Later today"), later},
            {QStringLiteral("Tonight"), localAt(today, 21, 0)},
            {QStringLiteral("Tomorrow"), localAt(today.addDays(1), 9, 0)},
            {QStringLiteral("Next week"), localAt(today.addDays(7), 9, 0)},
            {QStringLiteral("No date"), std::nullopt}};
}

QVariantList LoopEditorState::quickTimes() const {
    QVariantList out;
    for (const QuickTime &q : quickTimesAt(localOf(ActivityClock::now()))) {
        bool selected = false;
        if (!q.at) selected = !_due;
        else if (_due) selected = _due->secsTo(*q.at) / 60 == 0;
        out << QVariantMap{{QStringLiteral("label"), q.label}, {QStringLiteral("selected"), selected}};
    }
    return out;
}

QVariantList LoopEditorState::kinds() {
    QVariantList out;
    for (const QString &k : Loop::kinds())
        out << QVariantMap{{QStringLiteral("value"), k},
                           {QStringLiteral("label"), LoopKinds::label(k)},
                           {QStringLiteral("tip"), Loop::hintOf(k).value_or(QString())}};
    return out;
}

QVariantList LoopEditorState::repeats() {
    static const QList<std::pair<QString, QString>> table = {
        {"none", "Once"}, {"daily", "Daily"}, {"weekdays", "Weekdays"}, {"weekly", "Weekly"}, {"monthly", "Monthly"}};
    QVariantList out;
    for (const auto &[value, label] : table)
        out << QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
    return out;
}

// An unset assignee stands for the user, whose id is given here so that the list has an entry to
// select. pickAssignee() does the reverse and turns that id back into unset.
QString LoopEditorState::assigneeValue() const { return _assignee.value_or(Assignee::me().id); }

QVariantList LoopEditorState::assigneeEntriesFor(const QList<Assignee> &everyone, const std::optional<QString> &assignee) {
    QVariantList out;
    // The list must contain the present value or the selection would have nothing to point at. So
    // an unknown id gets an entry of its own, and an avatar is listed only when it is the current
    // assignee: with avatars A and B and B assigned, A is left out.
    if (assignee && std::none_of(everyone.begin(), everyone.end(), [&](const Assignee &a) { return a.id == *assignee; }))
        out << QVariantMap{{QStringLiteral("value"), *assignee}, {QStringLiteral("name"), QStringLiteral("Current assignee")}};
    for (const Assignee &a : everyone) {
        if (a.kind == AssigneeKind::avatar && a.id != assignee.value_or(QString())) continue;
        out << QVariantMap{{QStringLiteral("value"), a.id}, {QStringLiteral("name"), a.name}};
    }
    return out;
}

QVariantList LoopEditorState::assigneeEntries() const {
    const auto directory = AssigneeDirectory::registered();
    return assigneeEntriesFor(directory ? directory->everyone() : QList<Assignee>{Assignee::me()}, _assignee);
}

QVariantList LoopEditorState::avatarChips() const {
    QVariantList out;
    const auto directory = AssigneeDirectory::registered();
    if (!directory) return out;
    for (const Assignee &a : directory->avatars())
        out << QVariantMap{{QStringLiteral("id"), a.id}, {QStringLiteral("name"), a.name}, {QStringLiteral("selected"), _avatarIds.contains(a.id)}};
    return out;
}

QStringList LoopEditorState::jobLines() const { return _card ? JobFacts::linesOf(*_card) : QStringList(); }

LoopEditorState::Status LoopEditorState::statusOf(const Loop &card) {
    // A run waiting for input is reported before its status is looked at, so the request to the
    // user wins over "running" or "failed". Blank details fall back to a fixed sentence, and a
    // status outside these cases gives an empty banner.
    if (card.runNeedsInput()) {
        const QString needs = card.runNeeds().trimmed();
        return {QStringLiteral("front_hand_rounded"), needs.isEmpty() ? QStringLiteral("Waiting for you") : needs, QStringLiteral("user")};
    }
    const QString status = card.runStatus().value_or(QString());
    if (status == QLatin1String("failed")) {
        const QString error = card.runError().trimmed();
        return {QStringLiteral("error_rounded"), error.isEmpty() ? QStringLiteral("This run failed") : error, QStringLiteral("failed")};
    }
    if (status == QLatin1String("running")) return {QStringLiteral("autorenew_rounded"), QStringLiteral("Working on this now"), QStringLiteral("working")};
    if (status == QLatin1String("queued"))
        return {QStringLiteral("schedule_rounded"), QStringLiteral("Queued — it runs on your desktop"), QStringLiteral("working")};
    return {};
}

QString LoopEditorState::statusLine() const { return _card ? statusOf(*_card).line : QString(); }
QString LoopEditorState::statusIcon() const { return _card ? statusOf(*_card).icon : QString(); }
QString LoopEditorState::statusTone() const { return _card ? statusOf(*_card).tone : QString(); }

QString LoopEditorState::provenanceOf(const Loop &card) {
    static const QHash<QString, QString> from = {
        {"chat", "from a conversation"}, {"journal", "from your journal"}, {"nightly", "from last night's review"}};
    const auto it = from.constFind(card.origin);
    // An origin outside the table gives no line at all. For a proposed card with origin "chat" the
    // result is "Suggested by your companion, from a conversation".
    if (it == from.constEnd()) return {};
    return (card.isProposed() ? QStringLiteral("Suggested") : QStringLiteral("Added")) + QStringLiteral(" by your companion, ") + *it;
}

QString LoopEditorState::provenance() const { return _card ? provenanceOf(*_card) : QString(); }

QString LoopEditorState::primaryLabel() const {
    if (_saving) return QStringLiteral("Saving…");
    return _card ? QStringLiteral("Save") : QStringLiteral("Add");
}

Json LoopEditorState::contextFor(const Loop *card, const QStringList &avatarIds) {
    // Starts from a copy of the card's context so that keys other than "avatars" survive the save;
    // a context that is not an object is replaced by an empty one. Each avatar is written with its
    // id alone.
    Json context = card && card->context.is_object() ? card->context : Json::object();
    Json avatars = Json::array();
    for (const QString &id : avatarIds) avatars.push_back(Json{{"id", id.toStdString()}});
    context["avatars"] = std::move(avatars);
    return context;
}

void LoopEditorState::pickQuick(int index) {
    // The list is computed again for the present moment, so the time stored is the one valid at
    // the tap, not when the chips were drawn. "No date" has no time and clears both the date and
    // the time flag.
    const QList<QuickTime> quick = quickTimesAt(localOf(ActivityClock::now()));
    if (index < 0 || index >= quick.size()) return;
    _due = quick[index].at;
    _hasTime = _due.has_value();
    emit changed();
}

void LoopEditorState::pickRepeat(const QString &freq) {
    _freq = freq;
    // A repeat needs a first date, but one already chosen is kept. On a Saturday at 8:30,
    // "weekdays" starts from that day's 9:00, which is still ahead, then moves past Saturday and
    // Sunday to Monday 9:00. At exactly 9:00 the comparison fails and the day moves on.
    if (_freq != QLatin1String("none") && !_due) {
        // The first run is the next 9:00 AM: one already gone by today would run the card at once.
        const QDateTime now = localOf(ActivityClock::now());
        QDate day = now.date();
        if (!(localAt(day, 9, 0) > now)) day = day.addDays(1);
        if (_freq == QLatin1String("weekdays"))
            while (day.dayOfWeek() > 5) day = day.addDays(1);
        _due = localAt(day, 9, 0);
        _hasTime = true;
    }
    // Reading _due is valid here because any repeat other than "none" has been given a date above.
    // Days picked earlier are kept; with none, the weekday of the due date is used, so a Wednesday
    // gives 2.
    if (_freq == QLatin1String("weekly") && _weekdays.isEmpty()) _weekdays = {weekdayOf(_due->date())};
    emit changed();
}

void LoopEditorState::toggleWeekday(int day) {
    if (day < 0 || day > 6) return;
    if (_weekdays.contains(day)) _weekdays.removeAll(day);
    else _weekdays << day;
    // Days are appended when switched on, so sorting restores Monday-first order: {0, 4} with 2
    // added becomes {0, 2, 4}.
    std::sort(_weekdays.begin(), _weekdays.end());
    emit changed();
}

void LoopEditorState::pickKind(const QString &kind) {
    _kind = kind;
    emit changed();
}

void LoopEditorState::pickAssignee(const QString &value) {
    if (_saving) return;
    if (value.isEmpty() || value == Assignee::me().id) _assignee.reset();
    else _assignee = value;
    emit changed();
}

void LoopEditorState::toggleAvatar(const QString &id) {
    if (_saving || id.isEmpty()) return;
    if (_avatarIds.contains(id)) _avatarIds.removeAll(id);
    else _avatarIds << id;
    emit changed();
}

QDate LoopEditorState::pickerDate() const { return _due ? _due->date() : localOf(ActivityClock::now()).date(); }
int LoopEditorState::pickerHour() const { return _due && _hasTime ? _due->time().hour() : 9; }
int LoopEditorState::pickerMinute() const { return _due && _hasTime ? _due->time().minute() : 0; }

void LoopEditorState::pickDate(const QDate &day) {
    if (!day.isValid()) return;
    // Changing the date keeps a chosen time of day. Without one, 9:00 is stored while _hasTime
    // stays false, so timeLabel() still offers to add a time.
    const QTime at = _due && _hasTime ? _due->time() : QTime(9, 0);
    _due = localAt(day, at.hour(), at.minute());
    emit changed();
}

void LoopEditorState::pickTime(int hour, int minute) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return;
    // A time alone is not enough for a due date, so today is used when no date has been picked.
    const QDate day = _due ? _due->date() : localOf(ActivityClock::now()).date();
    _due = localAt(day, hour, minute);
    _hasTime = true;
    emit changed();
}

void LoopEditorState::dismissed() { _open = false; }

namespace {

// Runs detached from the dialog, so editor and controller are held as QPointers that turn null if
// the object is destroyed during the wait. The shared card pointer keeps the card alive even if
// the editor starts on another one. A non-null card means edit, a null one create.
QCoro::Task<> saveCard(QPointer<LoopEditorState> self, QPointer<LoopsController> c, LoopPtr card,
                       LoopsController::NewCardArgs fresh, LoopsController::EditArgs edit) {
    std::exception_ptr failure;
    try {
        // Thrown inside the try block so that a missing controller takes the same path as a failed
        // call and its text reaches the error field.
        if (!c) throw CardStateError("Not signed in");
        if (card) co_await c->edit(card, std::move(edit));
        else co_await c->create(std::move(fresh));
    } catch (...) {
        failure = std::current_exception();
    }
    // The editor may be gone by the time the call ends, so this check has to come after the
    // co_await.
    if (!self) co_return;
    self->saveEnded(failure ? failureText(failure) : QString(), !failure);
}

QCoro::Task<> dropCard(QPointer<LoopEditorState> self, QPointer<LoopsController> c, LoopPtr card) {
    if (!c) co_return;
    try {
        co_await c->drop(card);
    } catch (...) {
        // A failing drop leaves the dialog as it is.
        co_return;
    }
    if (self) self->dropEnded();
}

} // namespace

void LoopEditorState::save() {
    const QString title = _text.trimmed();
    // A blank title or a save already under way is ignored without a message; the second check
    // keeps a double tap from creating two cards.
    if (title.isEmpty() || _saving) return;
    // The limit applies to the trimmed title, and exactly 280 is accepted. QString::size() counts
    // UTF-16 units, so a character outside the basic plane, such as many emoji, counts as two. The
    // note is measured untrimmed, as it is stored.
    if (title.size() > TitleLimit) {
        _error = QStringLiteral("Titles hold up to 280 characters (") + QString::number(title.size()) +
                 QStringLiteral(" now) — keep a short title and put the rest in the detail.");
        emit changed();
        return;
    }
    if (_note.size() > NoteLimit) {
        _error = QStringLiteral("The detail holds up to 2,000 characters (") + QString::number(_note.size()) + QStringLiteral(" now).");
        emit changed();
        return;
    }
    // Set before the coroutine starts, because a save that ends at once calls saveEnded(), which
    // clears the flag again; setting it afterwards would leave the editor stuck in saving.
    _saving = true;
    _error.clear();
    emit changed();

    const Json context = contextFor(_card.get(), _avatarIds);
    std::optional<platform::Timestamp> due;
    if (_due) due = platform::Timestamp::fromDateTime(*_due);
    LoopsController::NewCardArgs fresh;
    LoopsController::EditArgs edit;
    // Only the argument set that matches the mode is filled. The other stays at its defaults and
    // goes unused, since saveCard() picks by the same card pointer.
    if (_card) {
        edit.assignee = _assignee;
        edit.context = context;
        edit.due = due;
        edit.hasTime = _hasTime;
        edit.kind = _kind;
        edit.note = _note;
        edit.repeatFreq = _freq;
        edit.repeatWeekdays = _weekdays;
        edit.text = title;
    } else {
        fresh.assignee = _assignee;
        fresh.due = due;
        fresh.hasTime = _hasTime;
        fresh.text = title;
        fresh.kind = _kind;
        fresh.note = _note;
        fresh.repeatFreq = _freq;
        fresh.repeatWeekdays = _weekdays;
        fresh.cardContext = context;
    }
    platform::fireAndForget(saveCard(QPointer(this), controller(), _card, std::move(fresh), std::move(edit)),
                            QStringLiteral("[activity] editor save"));
}

void LoopEditorState::saveEnded(const QString &failure, bool ok) {
    // After dismissed() the result is dropped, so no error or close request reaches a dialog that
    // has gone. The next start() resets the saving flag.
    if (!_open) return;
    _saving = false;
    if (ok) {
        emit changed();
        emit closeRequested();
        return;
    }
    // The fields stay as typed and saving is off again, so the user can correct them and save once
    // more.
    _error = failure;
    emit changed();
}

void LoopEditorState::drop() {
    // A new card has nothing stored to drop. For an existing one the dialog closes only when the
    // controller's call succeeds, through dropEnded().
    if (!_card) return;
    platform::fireAndForget(dropCard(QPointer(this), controller(), _card), QStringLiteral("[activity] editor drop"));
}

void LoopEditorState::dropEnded() {
    if (_open) emit closeRequested();
}

} // namespace qh
