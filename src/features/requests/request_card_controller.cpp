/*
 * Keeps the live state of one request card by layering local facts over the request its source
 * hands in. setRequest() stores the source's copy, press() and sendTyped() record their progress
 * in _sending, _undelivered and _localAnswer, and effective() folds these into the one model the
 * readers draw from. Both flows suspend while a handler works, so they compare _generation
 * afterwards to learn whether the card still shows the same request. Redraws are asked for through
 * changed(), which a timer also emits so that a passing deadline becomes visible.
 */
#include "features/requests/request_card_controller.h"
#include "base/cloud/app_cloud.h"
#include <QPointer>
#include <algorithm>
#include <QVariantMap>
#include "platform/async/fire_and_forget.h"
#include "services/requests/request_contract.h"
#include "features/requests/request_footer_layout.h"
#include "platform/registry/navigator.h"

namespace qh {

RequestCardController::RequestCardController(QObject *parent) : QObject(parent) {
    // Connected before a view can connect, and Qt runs direct slots in connection order, so a
    // view's slot on changed() already reads the new revision.
    connect(this, &RequestCardController::changed, this, [this] { ++_revision; });
}

RequestCardController::~RequestCardController() { _tick.cancel(); }

QDateTime RequestCardController::now() const { return _fixedNow ? *_fixedNow : AppCloud::agreedNow().toDateTime(); }

void RequestCardController::setRequest(const RequestModel &request) {
    const bool first = !_hasRequest;
    const RequestModel previous = _request;
    _request = request;
    _hasRequest = true;
    // Edits, a pending answer and a failure belong to one id. A refreshed copy with the same id
    // that arrives mid-press leaves the busy mark and the typed words in place.
    if (first || previous.id != request.id) {
        _sending.clear();
        _undelivered = false;
        _localAnswer.reset();
        _localAnsweredAt.reset();
        _words.clear();
        ++_generation;
    }
    if (request.settled()) {
        _sending.clear();
        _undelivered = false;
    }
    // An unchanged deadline and state leave the running timer alone, so frequent refreshes cannot
    // keep pushing the next tick back.
    if (first || previous.lapsesAt != request.lapsesAt || previous.state != request.state) startTick();
    emit changed();
    if (first || !(previous.things == request.things) || previous.title != request.title || previous.kind != request.kind)
        emit bodyChanged();
    // A new ask is news to someone who cannot see it arrive; the views that draw it again do not repeat it.
    if (isOpen() && !request.id.isEmpty())
        platform::Navigator::instance().announcer().sayOnce(QStringLiteral("ask:") + request.id, arrivalWords());
}

QString RequestCardController::arrivalWords() const {
    const QString headline = this->headline().simplified();
    return headline.isEmpty() ? QStringLiteral("Waiting on you") : QStringLiteral("Waiting on you: ") + headline;
}

void RequestCardController::setSize(RequestSize size) {
    if (_size == size) return;
    _size = size;
    emit changed();
}

void RequestCardController::setSizeIndex(int size) { setSize(RequestSize(std::clamp(size, 0, 2))); }

// The order of the tests is the rule: a settled source wins, then a locally taken answer, one
// being sent, a failed one, and last a deadline that has passed. With the lapse test first, an
// answer accepted just before the deadline would later show as lapsed. _request itself stays as
// the source gave it; derived states are changed copies.
RequestModel RequestCardController::effective() const {
    if (!_request.settled() && _localAnswer) {
        RequestModel::Changes c;
        c.state = RequestState::answered;
        c.answer = *_localAnswer;
        c.answeredAt = _localAnsweredAt;
        return _request.copyWith(c);
    }
    if (!_request.settled() && !_sending.isEmpty())
        return _request.copyWith({.sending = _sending, .state = RequestState::sending});
    if (!_request.settled() && _undelivered && _request.state != RequestState::sending)
        return _request.copyWith({.state = RequestState::undelivered});
    if (_request.state == RequestState::waiting && Requests::hasLapsed(_request.lapsesAt, now()))
        return _request.copyWith({.state = RequestState::lapsed});
    return _request;
}

QString RequestCardController::errorLine() const {
    const RequestModel r = effective();
    if (r.state != RequestState::undelivered) return {};
    return !r.error.isEmpty() ? r.error : RequestContract::word(QStringLiteral("notDelivered"));
}

QString RequestCardController::metaLine() const { return Requests::metaLine(effective(), now()); }

QString RequestCardController::settledLine() const { return Requests::settledLine(effective()); }

void RequestCardController::setExpanded(bool expanded) {
    if (_expanded == expanded) return;
    _expanded = expanded;
    emit changed();
}

void RequestCardController::setShowAll(bool showAll) {
    if (_showAll == showAll) return;
    _showAll = showAll;
    emit changed();
    emit bodyChanged();
}

void RequestCardController::startTick() {
    _tick.cancel();
    if (!_request.lapsesAt || _request.settled()) return;
    QPointer<RequestCardController> self(this);
    _tick = platform::Clock::current().periodic(TickInterval, [self] {
        if (!self) return;
        // settled() looks at the effective state, so a state worked out locally counts before the
        // source confirms it. After the cancel, changed() still goes out once to draw the final
        // state.
        if (self->settled()) {
            self->_tick.cancel();
        }
        emit self->changed();
    });
}

QString RequestCardController::footnote() const { return RequestFooterLayout::footnote(effective()); }

QString RequestCardController::kindLabel() const { return RequestContract::requestKindLabel(nameOf(_request.kind)); }

QStringList RequestCardController::bodyLines() const {
    QStringList lines;
    for (const RequestThing &thing : Requests::bodyThings(effective())) {
        const QString text = displayTextOf(thing).trimmed();
        if (!text.isEmpty()) lines << text;
    }
    return lines;
}

QVariantList RequestCardController::buttons() const {
    const RequestModel r = effective();
    QVariantList out;
    for (const RequestButton &b : r.buttons) out << buttonMap(b, r);
    return out;
}

void RequestCardController::sendTypedReply(const QString &text) {
    platform::fireAndForget(sendTyped(text), QStringLiteral("[RequestCard] typed reply"));
}

void RequestCardController::setWords(int position, const QString &text) { _words.insert(position, text); }

// While an answer travels its words are already copied, so later typing is ignored. The equality
// test stops a box that reloads its own text from reporting an edit. changed() is not emitted,
// which leaves the box undisturbed during typing.
void RequestCardController::editWords(int position, const QString &text) {
    if (isSending()) return;
    if (wordsAt(position) == text) return;
    setWords(position, text);
    if (_onWords) _onWords(text);
}

QString RequestCardController::wordsAt(int position) const {
    // contains() rather than an emptiness test, so a box the person cleared stays empty instead of
    // falling back to the item's words.
    if (_words.contains(position)) return _words.value(position);
    if (position < 0 || position >= _request.things.size()) return {};
    const auto *words = std::get_if<RequestWords>(&_request.things[position]);
    return words ? words->words : QString();
}

// With a text item, a read-only words item and an editable one, the loop skips 0 and 1 and answers
// for position 2. An emptied box gives an empty string; nullopt means there is no editable box.
std::optional<QString> RequestCardController::editedWords() const {
    for (int i = 0; i < _request.things.size(); ++i) {
        const auto *words = std::get_if<RequestWords>(&_request.things[i]);
        if (!words || words->readOnly) continue;
        return _words.contains(i) ? _words.value(i) : words->words;
    }
    return std::nullopt;
}

// Were the limit 8, "Ship it on Monday" would be cut to "Ship it ", lose the trailing space and
// end as "Ship it…". The ellipsis comes after the cut, so a result can be one character over the
// limit.
QString RequestCardController::typedAnswerLabel(const QString &text) {
    if (text.size() <= Requests::MaxAnswerLabelChars) return text;
    QString cut = text.left(Requests::MaxAnswerLabelChars);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QChar(0x2026);
}

QCoro::Task<> RequestCardController::press(RequestButton button) {
    if (effective().state == RequestState::sending || button.disabled) co_return;
    if (button.id == QLatin1String("open")) {
        if (_onOpen) _onOpen();
        co_return;
    }
    if (button.url && !button.url->isEmpty()) {
        if (_onLink) _onLink(*button.url);
        co_return;
    }
    if (button.ownWords) {
        if (_request.typed && _size == RequestSize::full) emit focusTypedReply();
        else if (_onOpen) _onOpen();
        co_return;
    }
    // Set before the first suspension, so a second press meets the guard at the top and returns.
    _sending = button.id;
    _undelivered = false;
    emit changed();
    const std::optional<QString> words = editedWords();
    QPointer<RequestCardController> self(this);
    const quint64 generation = _generation;
    bool taken = false;
    if (_onAnswer) {
        try {
            // The copy lives in the coroutine frame, so replacing the handler or deleting the
            // controller during the wait does not destroy the callable still in use.
            const AnswerHandler handler = _onAnswer;
            taken = co_await handler(button, words);
        } catch (...) {
            taken = false;
        }
    }
    // The card went away, or shows another request, while the answer travelled.
    if (!self || self->_generation != generation) co_return;
    self->_sending.clear();
    if (taken) {
        self->_localAnswer = button.label;
        self->_localAnsweredAt = self->now();
        self->_tick.cancel();
    } else {
        self->_undelivered = true;
    }
    emit self->changed();
}

// Follows the same steps as press(), with TypedValue in _sending so that typedBusy() can tell a
// typed reply from a button. Blank text or a missing handler ends it before the state changes.
QCoro::Task<> RequestCardController::sendTyped(QString textIn) {
    const QString text = textIn.trimmed();
    if (text.isEmpty() || !_onTyped || effective().state == RequestState::sending) co_return;
    _sending = TypedValue;
    _undelivered = false;
    emit changed();
    QPointer<RequestCardController> self(this);
    const quint64 generation = _generation;
    bool taken = false;
    try {
        const TypedHandler handler = _onTyped;
        taken = co_await handler(text);
    } catch (...) {
        taken = false;
    }
    if (!self || self->_generation != generation) co_return;
    self->_sending.clear();
    if (taken) {
        self->_localAnswer = typedAnswerLabel(text);
        self->_localAnsweredAt = self->now();
    } else {
        self->_undelivered = true;
    }
    emit self->changed();
}

} // namespace qh
