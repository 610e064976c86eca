/*
 * Carries the answers of one step from the flow controller to the view and back. setStep picks the
 * step's question texts and splits each saved answer into _picked options and _typed text;
 * toggleOption and setText edit those two maps, and answerFor joins them again. Edits stay in this
 * object until proceed, which saves them and then navigates. The step has to be set first: before
 * that there are no questions and isComplete is false. The question's text is the key throughout,
 * in the table, in both maps and in the flow.
 */
#include "features/onboarding/onboarding_question_controller.h"

#include <QVariantMap>

#include "features/onboarding/first_time_flow_controller.h"
#include "features/onboarding/sign_in_routes.h"
#include "features/preferences/preferences_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"

namespace qh {

namespace {

// Each wording must equal a text in the questionnaire's table letter for letter: find compares
// whole strings, and setStep and questions() rely on a match. It is also the key of the stored
// answer, so a changed wording no longer finds answers saved under the old one.
const QString FocusQuestion = QStringLiteral("What is taking up the most room in your head right now?");
const QString LifeQuestion = QStringLiteral("What does your life revolve around?");
const QString DirectionQuestion = QStringLiteral("What do you want to be different six months from now?");
const QString ToneQuestion = QStringLiteral("How do you want me to talk to you?");

// Comma-separated typed entries, trimmed, empties dropped.
QStringList typedEntries(const QString &text) {
    QStringList out;
    for (const QString &part : text.split(u',')) {
        const QString entry = part.trimmed();
        if (!entry.isEmpty()) out << entry;
    }
    return out;
}

} // namespace

const QList<OnboardingQuestionController::Question> &OnboardingQuestionController::onboardingQuestions() {
    // The questionnaire's table, without its first question, which onboarding does not ask.
    static const QList<Question> questions = [] {
        QList<Question> out;
        const QList<PreferencesModel> all = PreferencesController::defaultQuestions();
        for (qsizetype i = 1; i < all.size(); ++i)
            out << Question{all[i].question, all[i].description, all[i].options, all[i].multiSelect, all[i].allowOther};
        return out;
    }();
    // Built on the first call and unchanged afterwards, so the pointers that find hands out into
    // this list stay valid.
    return questions;
}

OnboardingQuestionController::OnboardingQuestionController(QObject *parent)
    : QObject(parent), _flow(FirstTimeFlowController::ensureRegistered()) {}

OnboardingQuestionController::~OnboardingQuestionController() = default;

const OnboardingQuestionController::Question *OnboardingQuestionController::find(const QString &text) const {
    for (const Question &q : onboardingQuestions())
        if (q.text == text) return &q;
    return nullptr;
}

void OnboardingQuestionController::setStep(int step) {
    if (step == _step) return;
    _step = step;
    // A step other than 3 or 4 gets the two questions of step 5.
    _texts = step == 3 ? QStringList{FocusQuestion} : step == 4 ? QStringList{LifeQuestion} : QStringList{DirectionQuestion, ToneQuestion};
    _picked.clear();
    _typed.clear();
    // Saved answers come back: options are picked again, the rest is typed text.
    for (const QString &text : _texts) {
        const Question *q = find(text);
        const QString saved = _flow->questionAnswers().value(text).toString();
        if (saved.isEmpty()) continue;
        // A free-text answer is kept whole, commas included.
        if (q->options.isEmpty()) {
            _typed.insert(text, saved);
            continue;
        }
        QStringList own;
        // Only a multi-select answer is split. With options "Work" and "Family", a saved "Work,
        // Family, my dog" gives the picks Work and Family and the typed text "my dog". A single
        // choice is compared whole, so an option with a comma in its text still matches.
        for (const QString &entry : q->multiSelect ? typedEntries(saved) : QStringList{saved}) {
            if (q->options.contains(entry)) _picked[text] << entry;
            else own << entry;
        }
        // Entries that match no option are dropped when the question takes no typed answers.
        if (q->ownAnswers && !own.isEmpty()) _typed.insert(text, own.join(QStringLiteral(", ")));
    }
    // Both are needed: the questions, title and button label listen to changed, while complete and
    // picked listen to answersChanged.
    emit changed();
    emit answersChanged();
}

QString OnboardingQuestionController::title() const {
    switch (_step) {
    case 3: return QStringLiteral("What is loudest right now?");
    case 4: return QStringLiteral("What does your life revolve around?");
    case 5: return QStringLiteral("Where you are headed");
    default: return {};
    }
}

QString OnboardingQuestionController::subtitle() const {
    switch (_step) {
    case 3: return QStringLiteral("Pick everything that is true. This is what I will be listening for when you write.");
    case 4: return QStringLiteral("So the things I suggest fit the week you actually have.");
    case 5: return QStringLiteral("Last one. Then you meet your avatar.");
    default: return {};
    }
}

QString OnboardingQuestionController::hintFor(const QString &question) {
    return question == DirectionQuestion ? QStringLiteral("I want to have shipped the thing instead of talking about it.") : QString();
}

QVariantMap OnboardingQuestionController::picked() const {
    QVariantMap out;
    for (auto it = _picked.cbegin(); it != _picked.cend(); ++it) out.insert(it.key(), it.value());
    return out;
}

// "selected" and "value" are the state at the moment of reading. Since only setStep emits changed,
// the view is not told to read them again after a pick or a keystroke; picked() is the live
// counterpart for the options.
QVariantList OnboardingQuestionController::questions() const {
    QVariantList out;
    for (const QString &text : _texts) {
        const Question *q = find(text);
        out << QVariantMap{{QStringLiteral("text"), text},
                           {QStringLiteral("showText"), _texts.size() > 1},
                           {QStringLiteral("description"), q->description},
                           {QStringLiteral("options"), q->options},
                           {QStringLiteral("selected"), _picked.value(text)},
                           {QStringLiteral("multiSelect"), q->multiSelect},
                           {QStringLiteral("ownAnswers"), q->ownAnswers},
                           {QStringLiteral("freeText"), q->options.isEmpty()},
                           {QStringLiteral("value"), _typed.value(text)},
                           {QStringLiteral("hint"), q->options.isEmpty() ? hintFor(text) : QStringLiteral("Something else…")}};
    }
    return out;
}

void OnboardingQuestionController::toggleOption(const QString &question, const QString &option) {
    const Question *q = find(question);
    if (!q || !q->options.contains(option)) return;
    QStringList &picked = _picked[question];
    // Tapping a picked option clears it, for a single choice too, which can make the step
    // incomplete again. Otherwise a multi-select adds the option at the end and a single choice
    // replaces the one before.
    if (picked.contains(option)) picked.removeAll(option);
    else if (q->multiSelect) picked << option;
    else picked = {option};
    emit answersChanged();
}

void OnboardingQuestionController::setText(const QString &question, const QString &text) {
    // The text is kept as typed, spaces and commas included; trimming and splitting wait until
    // answerFor, so the field's content is not altered while someone types.
    if (_typed.value(question) == text) return;
    _typed.insert(question, text);
    emit answersChanged();
}

QString OnboardingQuestionController::answerFor(const QString &question) const {
    const Question *q = find(question);
    if (!q) return {};
    if (q->options.isEmpty()) return _typed.value(question).trimmed();
    // Picks Work and Family with the typed text "my dog, Work" give "Work, Family, my dog": the
    // typed Work is already in the list and is not added twice.
    QStringList entries = _picked.value(question);
    if (q->ownAnswers)
        for (const QString &own : typedEntries(_typed.value(question)))
            if (!entries.contains(own)) entries << own;
    // For a single choice the picked option comes first in the list and so wins over typed text;
    // with neither, value(0) gives an empty string, which counts as unanswered.
    return q->multiSelect ? entries.join(QStringLiteral(", ")) : entries.value(0);
}

bool OnboardingQuestionController::isComplete() const {
    // Without this check a controller whose step was never set would count as complete, having no
    // unanswered question.
    if (_texts.isEmpty()) return false;
    for (const QString &text : _texts)
        if (answerFor(text).isEmpty()) return false;
    return true;
}

void OnboardingQuestionController::save() {
    for (const QString &text : _texts) _flow->setQuestionAnswer(text, answerFor(text));
}

void OnboardingQuestionController::proceed() {
    if (!isComplete()) return;
    const std::int64_t now = platform::now().micros();
    // 700'000 microseconds are 700 ms. After an accepted press at 1,000,000, one at 1,500,000 is
    // ignored and one at 1,700,000 goes through. An ignored press does not move the mark, so
    // repeated tapping cannot extend the wait; -1 means no press has been accepted yet.
    if (_lastTapMicros >= 0 && now - _lastTapMicros < 700'000) return;
    _lastTapMicros = now;
    // Saved before leaving, so the flow already holds the answers when the next step reads from it
    // or the avatar generation starts.
    save();
    if (_step == 3) SignInRoutes::push(QString::fromLatin1(SignInRoutes::Question4));
    else if (_step == 4) SignInRoutes::push(QString::fromLatin1(SignInRoutes::Question5));
    else {
        // Not awaited: the confirmation page opens while the generation may still be running.
        platform::fireAndForget(_flow->startAvatarGenerationEarly(), QStringLiteral("[onboarding] start avatar"));
        SignInRoutes::replaceAll(QString::fromLatin1(SignInRoutes::AvatarConfirmation));
    }
}

} // namespace qh
