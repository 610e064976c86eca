/*
 * Tracks the slide on screen and its zoom, and follows the redoing of one slide until its new
 * picture arrives. A submit that the server accepts marks the slot and starts a periodic poll.
 * Each tick fetches the draft record again and compares the slot's picture with the one from
 * before the request. The poll ends when a new picture is in place or the tick limit is passed,
 * and both ends go through stopPolling. Coroutines hold a QPointer to the viewer, since it can be
 * destroyed while they wait.
 */
#include "features/agent_chat/turn/media/carousel_fullscreen_viewer.h"

#include <QPointer>
#include <chrono>
#include "platform/async/fire_and_forget.h"
#include "services/activity/action_required_service.h"

namespace qh {

namespace {

CarouselFullscreenViewer::Hooks &carouselViewerHooks() {
    static CarouselFullscreenViewer::Hooks hooks;
    return hooks;
}

} // namespace

void CarouselFullscreenViewer::setHooks(Hooks hooks) {
    Hooks &h = carouselViewerHooks();
    h = std::move(hooks);
    // The server's draft, through the action-required service.
    if (!h.slideInfo) h.slideInfo = [](QString draftId) { return ActionRequiredService::carouselSlideInfo(draftId); };
    if (!h.regenerateSlide)
        h.regenerateSlide = [](QString draftId, int slot, QString title, QString prompt, QString caption, QStringList refs) {
            return ActionRequiredService::regenerateCarouselSlide(draftId, slot, title, prompt, caption, refs);
        };
}

const CarouselFullscreenViewer::Hooks &CarouselFullscreenViewer::hooks() {
    // An empty slideInfo marks hooks that were never set up, as setHooks always fills it.
    if (!carouselViewerHooks().slideInfo) setHooks({});
    return carouselViewerHooks();
}

CarouselFullscreenViewer::CarouselFullscreenViewer(QObject *parent) : QObject(parent) {}

CarouselFullscreenViewer::~CarouselFullscreenViewer() { _poll.cancel(); }

void CarouselFullscreenViewer::setup(const QString &reviewId, const QStringList &urls, int initialIndex) {
    _reviewId = reviewId;
    _urls = urls;
    // With 3 slides a start index of 7 becomes 2. The inner max keeps the upper bound at 0 for an
    // empty list, because std::clamp needs low <= high.
    _index = std::clamp(initialIndex, 0, std::max<int>(0, int(_urls.size()) - 1));
    emit changed();
}

QString CarouselFullscreenViewer::counterText() const {
    return QStringLiteral("%1 / %2").arg(_index + 1).arg(_urls.size());
}

QString CarouselFullscreenViewer::pillText() const {
    // Tests whether a slot is set, not its number, so slot 0 counts as well.
    return _regenerating ? QStringLiteral("Regenerating\u2026") : QStringLiteral("Prompt & regenerate");
}

void CarouselFullscreenViewer::pageChanged(int page) {
    if (page == _index) return;
    // Set before the signal, so that a reader woken by it finds the slide just left: going from 2
    // to 3 reports 2.
    _resetSlot = _index;
    emit zoomReset();
    _index = page;
    _zoomed = false;
    emit changed();
}

void CarouselFullscreenViewer::zoomEnded(double scale) {
    const bool z = scale > kZoomedAbove;
    if (z == _zoomed) return;
    _zoomed = z;
    emit changed();
}

QCoro::Task<std::optional<Json>> CarouselFullscreenViewer::ensureSlideInfo(bool force) {
    // While a fetch runs, even a forced call starts no second one. It gets the record known so
    // far, which may be none.
    if ((_slideInfo && !force) || _fetching) {
        std::optional<Json> known = _slideInfo;  // returned as a copy: QCoro moves what it is given
        co_return known;
    }
    _fetching = true;
    QPointer<CarouselFullscreenViewer> self(this);
    std::optional<Json> result;
    try {
        auto fetch = hooks().slideInfo(_reviewId);
        result = co_await std::move(fetch);
    } catch (...) {
        // Without this reset a failed fetch would block every later one.
        if (self) self->_fetching = false;
        throw;
    }
    if (!self) co_return result;
    // The latest answer replaces the record even when it is none, so a later unforced call fetches
    // again.
    _slideInfo = result;
    _fetching = false;
    emit changed();
    co_return result;
}

std::optional<Json> CarouselFullscreenViewer::slideFor(int slot) const {
    if (!_slideInfo || !_slideInfo->is_object()) return std::nullopt;
    const auto slides = _slideInfo->find("slides");
    if (slides == _slideInfo->end() || !slides->is_array()) return std::nullopt;
    for (const Json &slide : *slides) {
        if (!slide.is_object()) continue;
        const auto s = slide.find("slot");
        if (s == slide.end() || !s->is_number()) continue;
        // Slides are matched by their "slot" number, not by their place in the array, and the
        // first match wins. The number is read as a double and cut to an int, so 2.0 matches slot
        // 2.
        if (static_cast<int>(s->get<double>()) == slot) return slide;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> CarouselFullscreenViewer::submit(int slot, QString prompt, QString title,
                                                                      QString caption, QStringList references) {
    // Taken before the request, as the mark by which the poll recognises a new picture. A slot
    // outside the list gives an empty text.
    const QString previous = slot >= 0 && slot < _urls.size() ? _urls[slot] : QString();
    QPointer<CarouselFullscreenViewer> self(this);
    auto request = hooks().regenerateSlide(_reviewId, slot, title, prompt, caption, references);
    const std::optional<QString> error = co_await std::move(request);
    if (!error && self) {
        self->_regenerating = slot;
        emit self->changed();
        self->startPolling(slot, previous);
    }
    co_return error;
}

void CarouselFullscreenViewer::startPolling(int slot, const QString &previousUrl) {
    // One poll at a time: a new job replaces the one before and gets the full number of ticks.
    _poll.cancel();
    _ticks = 0;
    QPointer<CarouselFullscreenViewer> self(this);
    _poll = platform::Clock::current().periodic(std::chrono::seconds(kPollSeconds), [self, slot, previousUrl] {
        if (self) platform::fireAndForget(self->pollTick(slot, previousUrl), QStringLiteral("[carousel] poll"));
    });
}

void CarouselFullscreenViewer::stopPolling() {
    _poll.cancel();
    _regenerating.reset();
    // Emitted after the slot is cleared, so the pill goes back to its normal text.
    emit changed();
}

QCoro::Task<> CarouselFullscreenViewer::pollTick(int slot, QString previousUrl) {
    // Failed fetches count too. Forty ticks, 6 seconds apart, give the job about four minutes; the
    // next tick gives up and leaves the old picture.
    if (++_ticks > kMaxTicks) {
        stopPolling();
        co_return;
    }
    QPointer<CarouselFullscreenViewer> self(this);
    auto fetch = ensureSlideInfo(true);
    const std::optional<Json> info = co_await std::move(fetch);
    // The poll may have been stopped during the fetch, in which case this answer is dropped.
    if (!self || !info || !_poll.isActive()) co_return;
    const std::optional<Json> slide = slideFor(slot);
    QString next;
    if (slide) {
        const auto u = slide->find("image_url");
        if (u != slide->end() && u->is_string()) next = QString::fromStdString(u->get<std::string>());
    }
    const auto regen = info->is_object() ? info->find("regen_slot") : info->end();
    // A "regen_slot" that is present and not null means the draft is still at work, whichever slot
    // it names.
    const bool stillRedoing = info->is_object() && regen != info->end() && !regen->is_null();
    // Not finished yet: the timer keeps running and the next tick looks again.
    if (next.isEmpty() || next == previousUrl || stillRedoing) co_return;
    // Comes before stopPolling, whose signal then announces the new address and the end of the job
    // together.
    if (slot >= 0 && slot < _urls.size()) _urls[slot] = next;
    stopPolling();
}

} // namespace qh
