/*
 * Runs a fixed questionnaire: it loads stored answers, tracks the page shown, edits answers and
 * saves them both on the device and in the user's cloud document. The questions come from code;
 * storage contributes only answers, matched by question text. Choosing an option saves at once,
 * whereas typed text stays in memory until a save runs. _recordedText remembers which free-text
 * answers were already reported as activity, so leaving a page or saving does not report the same
 * text twice.
 */
#include "features/preferences/preferences_controller.h"

#include <QDebug>
#include <QHash>
#include <QPointer>

#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/prefs/prefs.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/activity/user_activity_service.h"

namespace qh {

namespace cloud = platform::cloud;
using platform::prefs::Prefs;

namespace {

PreferencesModel question(const char *text, const char *description, QStringList options, bool multi, bool other) {
    PreferencesModel q;
    q.question = QString::fromUtf8(text);
    q.description = QString::fromUtf8(description);
    q.options = std::move(options);
    q.multiSelect = multi;
    q.allowOther = other;
    return q;
}

// Turns a stored value into text whatever its type: null becomes empty, and other non-strings
// become their JSON form, so 5 gives "5".
QString textOf(const Json &value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return {};
    return QString::fromStdString(value.dump());
}

} // namespace

PreferencesController::PreferencesController(QObject *parent) : QObject(parent), _questions(defaultQuestions()) {}

// The question text is the key under which answers are stored, so rewording a question detaches
// its saved answer. Options of multi-select questions must not contain a comma, because answers
// are joined and split on it. A question with no options is a free-text one.
QList<PreferencesModel> PreferencesController::defaultQuestions() {
    return {
        question("Which option represents you best?", "This helps us understand your perspective",
                 {"Female", "Male", "Others", "Prefer not to say"}, false, false),
        question("What is taking up the most room in your head right now?",
                 "Pick everything that is true. This is what I will be listening for.",
                 {"Work or career", "Money", "My body or health", "A relationship", "Family", "Where my life is going",
                  "Something I am making", "Feeling alone", "A decision I keep postponing"},
                 true, false),
        question("What does your life revolve around?", "Pick what fits. Add your own if it is not here.",
                 {"Sports", "Movies", "Fitness", "School or career", "Adventure", "Partying", "Friends"}, true, true),
        question("What do you want to be different six months from now?",
                 "One sentence. It does not have to be impressive \u2014 just true.", {}, false, false),
        question("How do you want me to talk to you?", "You can change this any time in Settings.",
                 {"Straight and direct", "Warm and gentle", "Push me", "Mostly just listen"}, false, false),
    };
}

void PreferencesController::onInit() {
    _questions = defaultQuestions();
    _recordedText.clear();
    platform::fireAndForget(loadPreferences(), QStringLiteral("[preferences] load"));
}

// Starts from the default questions and fills in what was stored. Entries that are malformed or
// name an unknown question are dropped, new questions stay unanswered, and the last of two entries
// for the same question wins.
QList<PreferencesModel> PreferencesController::merged(const Json &stored) {
    QHash<QString, QString> answers;
    if (stored.is_array())
        for (const Json &item : stored) {
            if (!item.is_object()) continue;
            const auto q = item.find("question");
            if (q == item.end() || !q->is_string() || q->get_ref<const std::string &>().empty()) continue;
            const auto a = item.find("selectedAnswer");
            answers.insert(textOf(*q), a == item.end() ? QString() : textOf(*a));
        }
    QList<PreferencesModel> out = defaultQuestions();
    for (PreferencesModel &q : out) q.selectedAnswer = answers.value(q.question, q.selectedAnswer);
    return out;
}

// Reads the device copy first and turns to the cloud document only when there is none. Any failure
// is logged and loading still ends, so the view is not left waiting.
QCoro::Task<> PreferencesController::loadPreferences() {
    QPointer<PreferencesController> self(this);
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("No user is signed in");
        const std::optional<QString> local = Prefs::instance().getString(storeKey(uid));
        if (local) {
            // Text that is not valid JSON throws before the assignment, so the questions keep
            // their present state.
            _questions = merged(Json::parse(local->toStdString()));
        } else if (cloud::CloudDb *db = AppCloud::db()) {
            auto reading = db->doc(QStringLiteral("users/") + uid).get();
            const cloud::DocumentSnapshot snap = co_await std::move(reading);
            // The controller may be destroyed during the read; no member may be touched before
            // this check.
            if (!self) co_return;
            const cloud::CloudValue *prefs = snap.exists() ? snap.data().find(QStringLiteral("prefs")) : nullptr;
            if (prefs && prefs->isArray() && !prefs->toArray().empty()) _questions = merged(prefs->toJson());
        }
        // Loaded free-text answers count as already recorded. Otherwise, leaving their page would
        // report them again as new.
        _recordedText.clear();
        for (int i = 0; i < _questions.size(); ++i)
            if (_questions[i].options.isEmpty()) _recordedText.insert(i, _questions[i].selectedAnswer);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error loading preferences: " + QString::fromUtf8(e.what());
    }
    if (!self) co_return;
    _loading = false;
    // Passing the same page settles nothing; it recomputes the selected option from the answers
    // just loaded.
    setCurrentPage(_currentPage);
    emit questionsChanged();
    emit changed();
}

void PreferencesController::setCurrentPage(int page) {
    if (page < 0 || page >= _questions.size()) return;
    // Leaving a page is what settles its typed answer. This must run before _currentPage changes,
    // and it does nothing for questions with options.
    if (page != _currentPage) settleFreeText(_currentPage);
    _currentPage = page;
    const PreferencesModel &q = _questions[page];
    // The whole answer is looked up, so a multi-select answer such as "Money, Family" gives -1;
    // answerEntries supplies the separate entries.
    _selectedOptionIndex = q.selectedAnswer.isEmpty() || q.options.isEmpty() ? -1 : int(q.options.indexOf(q.selectedAnswer));
    emit changed();
}

QVariantList PreferencesController::questionsForView() const {
    QVariantList out;
    for (const PreferencesModel &q : _questions)
        out << QVariantMap{{QStringLiteral("question"), q.question},
                           {QStringLiteral("description"), q.description},
                           {QStringLiteral("options"), q.options},
                           {QStringLiteral("multiSelect"), q.multiSelect},
                           {QStringLiteral("allowOther"), q.allowOther}};
    return out;
}

QStringList PreferencesController::answers() const {
    QStringList out;
    for (const PreferencesModel &q : _questions) out << q.selectedAnswer;
    return out;
}

// Splits on commas, trims the parts and drops blank ones: "Money, , Family" gives "Money" and
// "Family".
QStringList PreferencesController::entriesOf(const QString &answer) {
    QStringList out;
    for (const QString &part : answer.split(u',')) {
        const QString entry = part.trimmed();
        if (!entry.isEmpty()) out << entry;
    }
    return out;
}

// Keeps one element per question so that positions match the questions. Free-text questions give
// an empty list; an unanswered single-choice question gives a list holding one empty string.
QVariantList PreferencesController::answerEntries() const {
    QVariantList out;
    for (const PreferencesModel &q : _questions) {
        if (q.options.isEmpty()) out << QStringList();
        else out << (q.multiSelect ? entriesOf(q.selectedAnswer) : QStringList{q.selectedAnswer});
    }
    return out;
}

// Returns the entries that are not among the options: for "Sports, Chess" this is "Chess".
QString PreferencesController::ownAnswersOf(int index) const {
    if (index < 0 || index >= _questions.size()) return {};
    const PreferencesModel &q = _questions[index];
    QStringList own;
    for (const QString &entry : entriesOf(q.selectedAnswer))
        if (!q.options.contains(entry)) own << entry;
    return own.join(QStringLiteral(", "));
}

// Replaces the person's own entries and keeps the chosen options, which come first. With "Sports,
// Chess" stored and "Golf, Golf" typed, the answer becomes "Sports, Golf". Nothing is saved or
// tracked here; the next savePreferences writes it.
void PreferencesController::setOwnAnswers(int index, const QString &text) {
    if (index < 0 || index >= _questions.size() || !_questions[index].allowOther) return;
    PreferencesModel &q = _questions[index];
    QStringList entries;
    for (const QString &entry : entriesOf(q.selectedAnswer))
        if (q.options.contains(entry)) entries << entry;
    for (const QString &own : entriesOf(text))
        if (!entries.contains(own)) entries << own;
    const QString answer = entries.join(QStringLiteral(", "));
    if (answer == q.selectedAnswer) return;
    q.selectedAnswer = answer;
    emit changed();
}

// Fills the preferences from answers keyed by question text, but only where neither the device nor
// the cloud holds any. It returns true once the cloud update has gone through; false covers both
// nothing to do and a failure.
QCoro::Task<bool> PreferencesController::seedFromOnboarding(QVariantMap answers) {
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty() || answers.isEmpty()) co_return false;
        Prefs &prefs = Prefs::instance();
        // A device copy, even an outdated one, takes precedence, and the cloud is not asked.
        if (prefs.getString(storeKey(uid))) co_return false;
        cloud::CloudDb *db = AppCloud::db();
        if (!db) co_return false;
        const cloud::DocumentReference ref = db->doc(QStringLiteral("users/") + uid);
        auto reading = ref.get();
        const cloud::DocumentSnapshot snap = co_await std::move(reading);
        const cloud::CloudValue *stored = snap.exists() ? snap.data().find(QStringLiteral("prefs")) : nullptr;
        if (stored && stored->isArray() && !stored->toArray().empty()) co_return false;
        Json list = Json::array();
        bool any = false;
        for (PreferencesModel &q : defaultQuestions()) {
            q.selectedAnswer = answers.value(q.question).toString().trimmed();
            // Unanswered questions are still put in the list, but if none has an answer nothing is
            // written, since a stored list would block later seeding.
            any = any || !q.selectedAnswer.isEmpty();
            list.push_back(q.toJson());
        }
        if (!any) co_return false;
        // Written before the cloud update, so it remains if that update fails, and loadPreferences
        // will find it first.
        prefs.setString(storeKey(uid), QString::fromStdString(list.dump()));
        cloud::CloudMap fields;
        fields.insert(QStringLiteral("prefs"), cloud::CloudValue::fromJson(list));
        auto updating = ref.update(std::move(fields));
        co_await std::move(updating);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error saving preferences: " + QString::fromUtf8(e.what());
    }
    co_return false;
}

// Reports the answer in the background; the caller does not wait for it or learn the outcome.
void PreferencesController::track(const QString &question, const QString &answer) {
    cloud::CloudMap details;
    details.insert(QStringLiteral("question"), cloud::CloudValue(question));
    details.insert(QStringLiteral("answer"), cloud::CloudValue(answer));
    platform::fireAndForget(UserActivityService::track(QStringLiteral("preference_answered"), std::move(details)),
                            QStringLiteral("[preferences] track"));
}

// Sets or toggles an answer, then tracks it. A negative index stands for the current page.
void PreferencesController::selectOption(const QString &answer, int index) {
    if (index < 0) index = _currentPage;
    if (index < 0 || index >= _questions.size()) return;
    PreferencesModel &q = _questions[index];
    if (q.multiSelect && q.options.contains(answer)) {
        // "Pick everything that is true": a tap adds or removes one entry.
        QStringList entries = entriesOf(q.selectedAnswer);
        if (entries.contains(answer)) entries.removeOne(answer);
        else entries << answer;
        // With "Money, Family" stored, tapping "Money" leaves "Family"; tapping it again gives
        // "Family, Money".
        q.selectedAnswer = entries.join(QStringLiteral(", "));
    } else {
        q.selectedAnswer = answer;
    }
    _selectedOptionIndex = q.options.isEmpty() ? -1 : int(q.options.indexOf(answer));
    track(q.question, answer);
    // Free text was tracked just above, so it is marked as recorded to keep settleFreeText from
    // reporting it again. Questions with options are saved right away instead.
    if (q.options.isEmpty()) _recordedText.insert(index, answer);
    else platform::fireAndForget(savePreferences(), QStringLiteral("[preferences] save"));
    emit changed();
}

void PreferencesController::setAnswerText(int index, const QString &text) {
    if (index < 0 || index >= _questions.size() || !_questions[index].options.isEmpty()) return;
    if (_questions[index].selectedAnswer == text) return;
    // Typing is not an answer yet: one record per settled answer, not one cloud write per key.
    _questions[index].selectedAnswer = text;
    emit changed();
}

// Reports a free-text answer once it differs from the last recorded one. A question without a
// record compares as empty, so leaving it blank reports nothing, while clearing an earlier answer
// does report the empty text.
void PreferencesController::settleFreeText(int index) {
    if (index < 0 || index >= _questions.size() || !_questions[index].options.isEmpty()) return;
    const QString answer = _questions[index].selectedAnswer;
    if (_recordedText.value(index) == answer) return;
    _recordedText.insert(index, answer);
    track(_questions[index].question, answer);
}

// Writes the complete list, not just the changed answer, first to the device and then to the
// cloud. It returns true only after the cloud update succeeds; when that fails, the device copy
// has already been replaced.
QCoro::Task<bool> PreferencesController::savePreferences() {
    // The current page has not been left yet, so its typed text would otherwise go unreported.
    settleFreeText(_currentPage);
    bool any = false;
    Json list = Json::array();
    for (const PreferencesModel &q : _questions) {
        any = any || !q.selectedAnswer.trimmed().isEmpty();
        list.push_back(q.toJson());
    }
    // Stops before storage is touched, so a blank questionnaire does not overwrite saved answers.
    if (!any) {
        qDebug() << "No preference answers to save. Skipping save.";
        co_return false;
    }
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw std::runtime_error("No user is signed in");
        Prefs &prefs = Prefs::instance();
        prefs.remove(storeKey(uid));
        prefs.setString(storeKey(uid), QString::fromStdString(list.dump()));
        cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("the cloud database is not open");
        cloud::CloudMap fields;
        fields.insert(QStringLiteral("prefs"), cloud::CloudValue::fromJson(list));
        auto updating = db->doc(QStringLiteral("users/") + uid).update(std::move(fields));
        // No member is used after this wait, so the controller may go away while the update runs.
        co_await std::move(updating);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error saving preferences: " + QString::fromUtf8(e.what());
    }
    co_return false;
}

// Saves and then tells the person the outcome. The snackbar appears even if the controller is gone
// by then; the saved signal needs it alive.
void PreferencesController::save() {
    QPointer<PreferencesController> self(this);
    // The pointer is passed as a parameter because coroutine parameters are copied into the
    // coroutine's frame. A capture would belong to the lambda object, which is destroyed when
    // save() returns.
    auto run = [](QPointer<PreferencesController> self) -> QCoro::Task<> {
        auto saving = self->savePreferences();
        const bool ok = co_await std::move(saving);
        platform::Message message;
        message.kind = QStringLiteral("snackbar");
        message.title = ok ? SavedTitle : IncompleteTitle;
        message.text = ok ? SavedText : IncompleteText;
        platform::Navigator::instance().snackbar().show(std::move(message));
        if (self) emit self->saved(ok);
    };
    platform::fireAndForget(run(self), QStringLiteral("[preferences] save"));
}

} // namespace qh
