/*
 * Holds the state behind a delivered video's card and turns the attachment map into what the card
 * shows. The texts and addresses are worked out on each read, so the setters just store a value
 * and emit the one shared signal. Poster, player, editor and download go through process-wide
 * hooks, which fill themselves with defaults on first use. Saving and opening the editor run as
 * detached coroutines.
 */
#include "features/agent_chat/turn/media/agent_delivered_video.h"

#include <cmath>
#include "features/agent_chat/turn/cards/local_video_card.h"
#include "features/agent_chat/turn/steps/thread_notice.h"
#include "platform/async/fire_and_forget.h"
#include "services/ai/video_delivery.h"
#include "services/media_tools/editor_launcher.h"

namespace qh {

namespace {

AgentDeliveredVideo::Hooks &deliveredVideoHooks() {
    static AgentDeliveredVideo::Hooks hooks;
    return hooks;
}

} // namespace

// Replaces the whole set: a member left empty gets its default, not the value from an earlier
// call.
void AgentDeliveredVideo::setHooks(Hooks hooks) {
    Hooks &h = deliveredVideoHooks();
    h = std::move(hooks);
    if (!h.poster) h.poster = [](QString url) { return url; };
    if (!h.openEditor)
        h.openEditor = [](QString path) -> QCoro::Task<> {
            auto opening = EditorLauncher::open(path);
            co_await std::move(opening);
        };
    if (!h.player) h.player = [](QString) { return QUrl(QStringLiteral("qrc:/Quarnhold/kit/controls/VideoPlayerWidget.qml")); };
    if (!h.onComputer) h.onComputer = [] { return true; };
    if (!h.download)
        h.download = [](QPointer<QObject> view, QString kind, QString title, QString url) {
            return ThreadNotice::downloadMediaFromThread(view, kind, title, url);
        };
}

const AgentDeliveredVideo::Hooks &AgentDeliveredVideo::hooks() {
    // An empty poster means setHooks has not run yet, because setHooks never leaves it empty.
    if (!deliveredVideoHooks().poster) setHooks({});
    return deliveredVideoHooks();
}

AgentDeliveredVideo::AgentDeliveredVideo(QObject *parent) : QObject(parent) {}

void AgentDeliveredVideo::setAttachment(const QVariantMap &attachment) {
    _attachment = attachment;
    emit changed();
}

void AgentDeliveredVideo::setProjectId(const QString &id) {
    _projectId = id;
    emit changed();
}

void AgentDeliveredVideo::setCostCredits(const QVariant &cost) {
    _cost = cost;
    emit changed();
}

QString AgentDeliveredVideo::titleOf(const QVariantMap &attachment) {
    const QString t = attachment.value(QStringLiteral("title")).toString().trimmed();
    return t.isEmpty() ? QStringLiteral("Your video") : t;
}

QString AgentDeliveredVideo::cover() const {
    const QString c = _attachment.value(QStringLiteral("thumbnailUrl")).toString().trimmed();
    return !c.isEmpty() && VideoDelivery::isOurStorageUrl(c) ? c : QString();
}

QString AgentDeliveredVideo::posterSource() const {
    const QString c = cover();
    return c.isEmpty() ? QString() : hooks().poster(c);
}

QUrl AgentDeliveredVideo::playerSource() const {
    return hooks().player(_attachment.value(QStringLiteral("url")).toString());
}

QString AgentDeliveredVideo::clockText() const {
    // A missing or unreadable duration converts to 0 and so shows no clock.
    const qint64 d = _attachment.value(QStringLiteral("duration")).toLongLong();
    return d > 0 ? clock(d) : QString();
}

// Minutes do not roll over into hours, and two digits are a minimum: 6000 gives 100:00. Negative
// input gives 00:00.
QString AgentDeliveredVideo::clock(qint64 seconds) {
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString AgentDeliveredVideo::costText() const {
    bool ok = false;
    const double c = _cost.toDouble(&ok);
    // An unset, null or non-numeric cost is passed on as no value, which keeps it apart from a
    // real cost of 0.
    return VideoDelivery::costText(_cost.isValid() && !_cost.isNull() && ok ? std::optional<double>(c) : std::nullopt);
}

double AgentDeliveredVideo::cardWidth(double aspect, double windowHeight) {
    const double cap = std::isnan(aspect) || aspect >= 1 ? 320 : 260;
    // The height is held to 55 % of the window: aspect 0.5625 gives 247.5 at a window height of
    // 800, and the cap of 260 at 1000. The cap must stay the first argument, since std::min
    // returns the first when the comparison with NaN is false.
    return std::min(cap, 0.55 * windowHeight * aspect);
}

void AgentDeliveredVideo::play() {
    if (_playing) return;
    _playing = true;
    emit changed();
}

void AgentDeliveredVideo::save() { platform::fireAndForget(saveVideo(), QStringLiteral("[video] save")); }

void AgentDeliveredVideo::openEditor() {
    if (_projectId.isEmpty()) return;
    platform::fireAndForget(hooks().openEditor(VideoDelivery::editorHref(_projectId)), QStringLiteral("[video] editor"));
}

void AgentDeliveredVideo::coverLoaded(double width, double height) {
    // A size that arrives when there is no cover to show must not reshape the card.
    if (cover().isEmpty()) return;
    const double a = LocalVideoCard::coverAspect(_aspect, width, height);
    if (a == _aspect) return;
    _aspect = a;
    emit changed();
}

QCoro::Task<> AgentDeliveredVideo::saveVideo() {
    if (_saving) co_return;
    _saving = true;
    emit changed();
    QPointer<AgentDeliveredVideo> self(this);
    // Runs when the coroutine ends, also by an exception, so the card cannot stay stuck in saving.
    // The QPointer is null if the card was destroyed meanwhile.
    struct ClearSaving {
        QPointer<AgentDeliveredVideo> card;
        ~ClearSaving() {
            if (card) { card->_saving = false; emit card->changed(); }
        }
    } clear{self};
    auto saving = hooks().download(QPointer<QObject>(this), QStringLiteral("video"), title(),
                                   _attachment.value(QStringLiteral("url")).toString());
    co_await std::move(saving);
}

} // namespace qh
