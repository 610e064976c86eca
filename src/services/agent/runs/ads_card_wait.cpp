#include "services/agent/runs/ads_card_wait.h"
#include "platform/registry/process_instance.h"
#include <QDebug>
#include <memory>
#include "core/signed_in_user.h"
#include "platform/async/error_text.h"
#include "platform/async/result_slot.h"
#include "platform/time/clock.h"
#include "services/requests/ads_cards.h"

namespace qh {

namespace {

struct AdsCardEventSource {
    AdsCardWait::Events events;  // none: the signed-in person's card documents
};

AdsCardWait::Events &replacedEvents() { return platform::processInstance<AdsCardEventSource>().events; }

platform::Subscription signedInEvents(const QString &cardId, StreamSink<std::optional<Json>> sink) {
    const QString uid = SignedInUser::uid();
    if (uid.isEmpty()) return platform::Subscription();
    return AdsCards::event(uid, cardId, std::move(sink));
}

// One wait: the subscription, the ticking timer and the latest document. Owned by the waiting
// coroutine alone; the callbacks hold it weakly, so whatever arrives after it is gone finds
// nothing. It releases both sources on every end, including its own destruction.
class Wait : public std::enable_shared_from_this<Wait> {
public:
    using Slot = platform::ResultSlot<QString>;

    explicit Wait(std::function<bool()> personHasSpoken)
        : _personHasSpoken(std::move(personHasSpoken)), _start(platform::now()), _slot(std::make_shared<Slot>()) {}
    ~Wait() { release(); }
    Wait(const Wait &) = delete;
    Wait &operator=(const Wait &) = delete;

    void start(const QString &cardId) {
        const std::weak_ptr<Wait> weak = weak_from_this();
        StreamSink<std::optional<Json>> sink;
        sink.data = [weak](const std::optional<Json> &document) {
            if (const auto self = weak.lock()) self->onDocument(document);
        };
        // The timer keeps checking whatever the stream does.
        sink.error = [cardId](std::exception_ptr error) {
            qDebug().noquote() << "[AdsCardWait] card stream error:" << cardId << platform::errorText(error);
        };
        _timer = platform::Clock::current().periodic(AdsCardWait::tick, [weak] {
            if (const auto self = weak.lock()) self->check();
        });
        platform::Subscription subscription;
        try {
            subscription = AdsCardWait::events(cardId, std::move(sink));
        } catch (...) {
            qDebug().noquote() << "[AdsCardWait] card stream failed:" << cardId << platform::errorText(std::current_exception());
        }
        // A stream may deliver while it is being set up and so end the wait before it is stored.
        if (_slot->isSet()) subscription.cancel();
        else _subscription = std::move(subscription);
    }

    const std::shared_ptr<Slot> &slot() const { return _slot; }
    const std::optional<Json> &latest() const { return _latest; }

    void release() {
        _timer.cancel();
        _subscription.cancel();
    }

private:
    void onDocument(const std::optional<Json> &document) {
        if (_slot->isSet()) return;
        _latest = document;
        check();
    }

    void check() {
        if (_slot->isSet()) return;
        // Kept alive across the release: finishing resumes the waiter, which may drop its hold.
        const auto keep = shared_from_this();
        try {
            if (const auto reason = reasonToEnd()) finish(*reason);
        } catch (...) {
            release();
            _slot->setError(std::current_exception());
        }
    }

    std::optional<QString> reasonToEnd() {
        const QString state = AdsCards::stateOf(_latest);
        const platform::Timestamp now = platform::now();
        if (state == QLatin1String("running")) {
            if (!_runningSince) _runningSince = now;
            if (now.micros() - _runningSince->micros() >= platform::Micros(AdsCardWait::finishFor).count()) return QString();
            return std::nullopt;
        }
        if (state != QLatin1String("waiting")) return QString();
        if (_personHasSpoken && _personHasSpoken()) return QStringLiteral("message");
        if (now.micros() - _start.micros() >= platform::Micros(AdsCardWait::holdFor).count()) return QStringLiteral("timeout");
        return std::nullopt;
    }

    void finish(const QString &reason) {
        release();
        _slot->setValue(reason);
    }

    std::function<bool()> _personHasSpoken;
    platform::Timestamp _start;
    std::optional<platform::Timestamp> _runningSince;
    std::optional<Json> _latest;
    std::shared_ptr<Slot> _slot;
    platform::TimerHandle _timer;
    platform::Subscription _subscription;
};

} // namespace

platform::Subscription AdsCardWait::events(const QString &cardId, StreamSink<std::optional<Json>> sink) {
    // A copy: a test may replace the operation while a stream starts.
    const Events replaced = replacedEvents();
    return replaced ? replaced(cardId, std::move(sink)) : signedInEvents(cardId, std::move(sink));
}

void AdsCardWait::setEvents(Events events) { replacedEvents() = std::move(events); }

QCoro::Task<Json> AdsCardWait::outcome(Json result, std::function<bool()> personHasSpoken) {
    const QString cardId =
        result.is_object() && result.contains("card_id") ? AdsCards::_text(&result["card_id"]).trimmed() : QString();
    if (!AdsCards::isCardId(cardId)) co_return result;

    auto wait = std::make_shared<Wait>(std::move(personHasSpoken));
    wait->start(cardId);
    const std::shared_ptr<Wait::Slot> slot = wait->slot();
    const QString reason = co_await slot->take();
    wait->release();
    const std::optional<Json> latest = wait->latest();
    co_return AdsCards::outcome(result, latest, reason);
}

} // namespace qh
