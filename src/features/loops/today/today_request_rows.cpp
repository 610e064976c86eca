/*
 * Shows the request a card raises, as a controller in its list row or in a dialog, and sends the
 * person's answer on. requestCard() keeps one controller per card id in _requestCards and reuses
 * it, while requestDialogCard() makes a new one for each call. Answers from both go through
 * answerFromRow() to answerRequest(), which picks a call on the loops controller for a run's
 * request and RequestAnswers for the rest. refreshRequestCards(), called at the end of each
 * rebuild, brings the row controllers up to date.
 */
#include "features/loops/today/today_screen_state.h"

#include "features/loops/board/loops_controller.h"
#include "services/loops/model/activity_clock.h"
#include "services/loops/model/card_presentation.h"
#include "services/loops/model/card_time.h"
#include "services/loops/model/loop.h"
#include "features/requests/request_answers.h"
#include "features/requests/request_card_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/time/clock.h"
#include "services/media_tools/editor_launcher.h"

namespace qh {

namespace {

// A view that drew the card lets go of it only as its list or dialog moves on: freed a moment
// later, so no binding of the leaving view reads a controller that is gone.
void releaseLater(RequestCardController *card) {
    // The controllers are children of the page, so one may be deleted with it before the timer
    // fires; the guarded pointer turns that into a no-op.
    QPointer<RequestCardController> gone(card);
    platform::Clock::current().singleShot(std::chrono::seconds(1), [gone] {
        if (gone) gone->deleteLater();
    });
}

// Takes copies, since opening the link may outlast both the row and the page.
QCoro::Task<> openRowLink(QPointer<TodayScreenState> page, QString url, std::optional<QString> avatarId) {
    const bool opened = co_await EditorLauncher::open(url, avatarId);
    if (!opened && page) emit page->toast(QStringLiteral("Couldn't open a browser for the editor."));
}

} // namespace

// The small line under a request: how long it has waited, then where it comes from. A card titled
// "Plan trip" whose request is headed "Pick a hotel" gives the time and "Plan trip"; if the
// headline is "Plan trip" too, the time stands alone. A virtual card names its asker instead. With
// nothing known the line is empty.
QString TodayScreenState::requestMeta(const Loop &card, const RequestModel &request, platform::Timestamp now) {
    QStringList parts;
    std::optional<platform::Timestamp> since;
    // The most exact start wins: when the request was asked, else when the run began to wait, else
    // the card's own time.
    if (request.askedAt) since = platform::Timestamp::fromDateTime(*request.askedAt);
    else if (const Loop::Time waiting = card.runWaitingSince()) since = *waiting;
    else if (const std::optional<CardSince> s = CardTime::since(card, now)) since = s->at;
    if (since) parts << CardTime::waitedFor(*since, now);
    if (!card.isVirtual()) {
        const QString title = CardPresentation::title(card);
        if (!title.isEmpty() && title != Requests::headline(request)) parts << title;
    } else if (const QString asker = request.asker.trimmed(); !asker.isEmpty()) {
        parts << asker;
    }
    return parts.join(QStringLiteral(" · "));
}

QCoro::Task<bool> TodayScreenState::answerFromRow(QPointer<TodayScreenState> self, QString cardId, RequestButton button,
                                                  std::optional<QString> words) {
    if (!self) co_return false;
    const LoopPtr card = self->find(cardId);
    // The request is read from the row controller in _requestCards, for the dialog's answers as
    // well; without an entry there the answer is not taken.
    RequestCardController *own = self->_requestCards.value(cardId);
    if (!card || !own) co_return false;
    // Copied before the wait, because a rebuild in the meantime may release the row's controller.
    RequestModel asked = own->request();
    std::function<void(QString)> toast = [self](QString text) {
        if (self) emit self->toast(text);
    };
    const bool taken = co_await answerRequest(self->_c, card, std::move(asked), std::move(button), std::move(words), std::move(toast));
    co_return taken;
}

// Returns whether the answer was taken. Needs no page: whatever has to be said goes through toast,
// which may be empty.
QCoro::Task<bool> TodayScreenState::answerRequest(QPointer<LoopsController> c, LoopPtr card, RequestModel request,
                                                  RequestButton button, std::optional<QString> words,
                                                  std::function<void(QString)> toast) {
    // The controller's words are shown; an answer that came back with words was not taken.
    const auto said = [&toast](const std::optional<QString> &message) {
        if (message && !message->isEmpty()) {
            if (toast) toast(*message);
            return false;
        }
        return true;
    };
    if (c && card && request.source == RequestSource::run) {
        // These fixed ids are matched before the request's kind is looked at, so they work for
        // approvals and questions alike.
        const QString value = button.id;
        if (value == QLatin1String("retry")) {
            const std::optional<QString> m = co_await c->continueWork(card);
            co_return said(m);
        }
        if (value == QLatin1String("resume")) {
            const std::optional<QString> m = co_await c->continueWork(card, false, true);
            co_return said(m);
        }
        if (value == QLatin1String("stop")) {
            const QString m = co_await c->stopRun(card);
            // Stopping may succeed and still come back with words, so stopWorked() decides; only
            // words it does not accept are shown and count as a refusal.
            if (!m.isEmpty() && !LoopsController::stopWorked(m)) {
                if (toast) toast(m);
                co_return false;
            }
            co_return true;
        }
        if (value == QLatin1String("open-work")) {
            const QString link = card->runEditorUrl();
            const bool opened = co_await EditorLauncher::open(link, card->avatarId);
            if (!opened && toast) toast(QStringLiteral("Couldn't open a browser for the editor."));
            co_return true;
        }
        if (request.kind == RequestKind::approval) {
            // An approval is answered by the option's position. With asked values "yes" and "no",
            // a button with id "no" sends index 1. An id that matches no option falls through to
            // RequestAnswers below.
            const int asked = int(card->runAskedOptions().size());
            for (int i = 0; i < asked; ++i)
                if (card->approvalValueAt(i) == value) {
                    const std::optional<QString> m = co_await c->answerApproval(card, i);
                    co_return said(m);
                }
        } else if (request.kind == RequestKind::question) {
            // A question is answered with the text on the button, not with its id.
            const std::optional<QString> m = co_await c->answer(card, button.label);
            co_return said(m);
        }
    }
    const bool sent = co_await RequestAnswers::send(std::move(request), std::move(button), std::move(words));
    co_return sent;
}

// Called by the view and by refreshRequestCards(). Null means that the card is gone, archived or
// asks nothing, and any controller it had is released.
QObject *TodayScreenState::requestCard(const QString &cardId) {
    const LoopPtr card = find(cardId);
    std::optional<RequestModel> request;
    if (card && _c && !CardPresentation::isArchived(*card)) request = _c->requestFor(*card);
    const auto it = _requestCards.find(cardId);
    if (!request) {
        if (it != _requestCards.end()) {
            releaseLater(it.value());
            // The entry goes at once although the object lives a moment longer, so a new request
            // in that time gets a new controller.
            _requestCards.erase(it);
        }
        return nullptr;
    }
    RequestCardController *rc = it != _requestCards.end() ? it.value() : nullptr;
    if (!rc) {
        rc = new RequestCardController(this);
        rc->setSize(RequestSize::row);
        QPointer<TodayScreenState> self(this);
        // The callbacks keep the id, not the card: the controller outlives many refreshes, and
        // each answer must find the card as it is then.
        rc->setOnAnswer([self, cardId](RequestButton button, std::optional<QString> words) {
            return answerFromRow(self, cardId, std::move(button), std::move(words));
        });
        // Opening the row opens the card (its request's sheet, its chat or its run), never while
        // an action of the card runs.
        rc->setOnOpen([self, cardId] {
            if (self && !self->_acting.contains(cardId)) self->openCard(cardId);
        });
        rc->setOnLink([self, cardId](QString link) {
            const LoopPtr now = self ? self->find(cardId) : nullptr;
            const std::optional<QString> avatar = now ? now->avatarId : std::nullopt;
            platform::fireAndForget(openRowLink(self, link, avatar), QStringLiteral("[activity] request link"));
        });
        _requestCards.insert(cardId, rc);
    }
    // Runs for new and reused controllers alike, so the view keeps its object while the request
    // inside it changes.
    rc->setRequest(*request);
    return rc;
}

QObject *TodayScreenState::requestDialogCard(const QString &cardId) {
    const LoopPtr card = find(cardId);
    const std::optional<RequestModel> request = card && _c ? _c->requestFor(*card) : std::nullopt;
    // The former dialog's controller is released even when there is nothing new to show.
    if (_dialogCard) releaseLater(_dialogCard);
    if (!request) return nullptr;
    _dialogCard = new RequestCardController(this);
    _dialogCard->setSize(RequestSize::full);
    QPointer<TodayScreenState> self(this);
    _dialogCard->setOnAnswer([self, cardId](RequestButton button, std::optional<QString> words) -> QCoro::Task<bool> {
        QCoro::Task<bool> answering = answerFromRow(self, cardId, std::move(button), std::move(words));
        const bool taken = co_await std::move(answering);
        // The dialog is told to finish only after a taken answer; a refused one leaves it open for
        // another try.
        if (taken && self) emit self->requestDialogDone();
        co_return taken;
    });
    _dialogCard->setRequest(*request);
    return _dialogCard;
}

QString TodayScreenState::requestMetaOf(const QString &cardId) const {
    const LoopPtr card = find(cardId);
    if (!card || !_c) return {};
    const std::optional<RequestModel> request = _c->requestFor(*card);
    if (!request) return {};
    return requestMeta(*card, *request, ActivityClock::now());
}

void TodayScreenState::refreshRequestCards() {
    // Cards that no longer ask drop their row card; the rest take the controller's new request.
    const QStringList ids = _requestCards.keys();
    // Goes over a copy of the keys, because requestCard() erases entries whose request has ended.
    for (const QString &id : ids) requestCard(id);
    // Raised before the signal, so whoever reads the revision in response sees the new number.
    ++_requestRevision;
    emit requestsChanged();
}

} // namespace qh
