/*
 * Builds gate cards for the questions that waiting runs have put to one thread. The light supplies
 * the runs, waitingCardOf reduces each to what the question finder reads, and redraw turns the
 * finder's result into rows, reusing gate controllers by key. Nothing is drawn before
 * componentComplete, so properties set earlier only store their values. The light is retained
 * while held and released when replaced or when the view is destroyed.
 */
#include "features/agent_chat/turn/steps/thread_job_questions_view.h"

#include <QTimer>
#include "features/loops/board/activity_light.h"
#include "services/loops/model/loop.h"
#include "services/ai/events/flow_gate_event.h"
#include "services/chat/thread_documents.h"

namespace qh {

ThreadJobQuestionsView::ThreadJobQuestionsView(QObject *parent) : QObject(parent) {}

ThreadJobQuestionsView::~ThreadJobQuestionsView() {
    // The pointer clears itself if the light was destroyed first, and then there is nothing to
    // release.
    if (_light) _light->release();
}

WaitingCard ThreadJobQuestionsView::waitingCardOf(const Loop &card) {
    WaitingCard w;
    w.id = card.id;
    if (card.conversationId) w.conversationId = Json(card.conversationId->toStdString());
    w.runConversationId = card.runConversationId().value_or(QString());
    w.runStatus = card.run.status();
    w.runPhase = card.runPhase();
    const Json &run = card.runMap();
    // Keeps a missing key apart from a key holding null: the first gives no value, the second a
    // JSON null. A run map that is not an object gives no value for any key.
    const auto field = [&run](const char *key) -> std::optional<Json> {
        if (!run.is_object()) return std::nullopt;
        const auto it = run.find(key);
        return it == run.end() ? std::nullopt : std::optional<Json>(*it);
    };
    w.needs = field("needs");
    w.questionId = field("question_id");
    w.askedAt = field("asked_at");
    w.askedOptions = card.runAskedOptions();
    w.waitingSince = card.runWaitingSince();
    return w;
}

void ThreadJobQuestionsView::setThreadId(const QString &id) {
    if (_threadId == id) return;
    _threadId = id;
    emit inputsChanged();
    redraw();
}

void ThreadJobQuestionsView::setDrawn(const QStringList &ids) {
    // Compared as sets, so order and repeats do not matter: going from a, b to b, a, a causes no
    // redraw.
    const QSet<QString> next(ids.begin(), ids.end());
    if (_drawn == next) return;
    _drawn = next;
    emit inputsChanged();
    redraw();
}

void ThreadJobQuestionsView::hold(ActivityLight *light) {
    // Setting the same light again must stop here, or it would be retained and connected twice but
    // released only once.
    if (_light == light) return;
    if (_light) {
        // Without this the old light's signals would go on redrawing the view after its release.
        disconnect(_light, nullptr, this, nullptr);
        _light->release();
    }
    _light = light;
    if (!light) return;
    light->retain();
    // The light recounts whenever its waiting runs change.
    connect(light, &ActivityLight::countChanged, this, &ThreadJobQuestionsView::redraw);
    connect(light, &ActivityLight::chatsChanged, this, &ThreadJobQuestionsView::redraw);
}

void ThreadJobQuestionsView::setLight(ActivityLight *light) {
    hold(light);
    redraw();
}

void ThreadJobQuestionsView::componentComplete() {
    _complete = true;
    // A light set before completion takes precedence over the app's own; its earlier redraw was
    // skipped, so it is drawn now.
    if (_light) return redraw();
    if (ActivityLight::ready()) return setLight(&ActivityLight::instance());
    // Not ready yet: look once more after the first frame, then not again.
    QPointer self(this);
    QTimer::singleShot(0, this, [self] {
        // Checked again because a light may have been set while the timer was waiting.
        if (self && !self->_light && ActivityLight::ready()) self->setLight(&ActivityLight::instance());
    });
}

void ThreadJobQuestionsView::redraw() {
    if (!_complete) return;
    QList<WaitingCard> cards;
    // With no light the card list stays empty, and existing rows are cleared through the same
    // path.
    if (_light)
        for (const LoopPtr &run : _light->runs())
            if (run) cards << waitingCardOf(*run);
    const auto questions =
        WaitingJobQuestions::questionsFor(_threadId, _drawn, cards, &ThreadDocuments::conversationIdFor);
    std::vector<ThreadServerCardRow> rows;
    QHash<QString, AgentFlowGateCardController *> kept;
    for (const auto &q : questions) {
        const QString key = QStringLiteral("job_question_") + q->activityId.value_or(QString());
        // A gate taken here is reused with its state; what stays behind in _gates belongs to
        // questions no longer asked and is deleted below.
        AgentFlowGateCardController *gate = _gates.take(key);
        if (!gate) gate = new AgentFlowGateCardController(this);
        // A question without a gate entry hands the controller an empty object.
        gate->setEvent(q->toJson().value("gate", Json::object()));
        kept.insert(key, gate);
        rows.push_back(ThreadServerCardRow{key, gate});
    }
    const int before = _cards.count();
    _cards.replaceAll(std::move(rows));
    for (AgentFlowGateCardController *gone : std::as_const(_gates)) gone->deleteLater();
    _gates = kept;
    // Sent last, so a handler already sees the new rows and gates, and only when the number of
    // rows differs; swapping one question for another sends nothing.
    if (before != _cards.count()) emit countChanged();
}

} // namespace qh
