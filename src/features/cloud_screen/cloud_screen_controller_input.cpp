/*
 * Carries this computer's clipboard, pointer, wheel, keys and touches to the remote host. Pointer
 * and wheel events are translated into the pointer helper's terms and touches go to the touch
 * layer, while a key is first routed and then ignored, handled locally, sent on, or turned into a
 * paste. A paste runs as a coroutine that holds the shared sender until it ends, so its content
 * and chord go out through sendNow in the meantime. Text offers and text pastes share the last
 * clip text, so the same words are not offered twice in a row.
 */
#include "features/cloud_screen/cloud_screen_controller.h"
#include "features/cloud_screen/cloud_screen_controller_detail.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include "kit/core/desktop_window_service.h"
#include "kit/core/shell_immersive.h"
#include "features/cloud_screen/remote_typing.h"
#include "platform/async/error_text.h"
#include "platform/async/fire_and_forget.h"
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/media/media_engine.h"
#include "platform/registry/registry.h"
#include "services/cloud/node_nicknames.h"
#include "services/screen_share/gst_rtc.h"
#include "services/speech/dictation_target.h"
#include "services/speech/dictation_toggle.h"
#include "common/widgets/full_bleed_policy.h"

namespace qh {

using namespace std::chrono_literals;

namespace {
using cloud_screen_detail::kTag;
using cloud_screen_detail::micros;
// Pictures above this many bytes (2 MiB) get a progress message before sending starts.
constexpr qint64 BigPicture = 2'097'152;
// sendChunked waits while the control channel has this many bytes (1 MiB) or more still queued.
constexpr qint64 BufferLimit = 1'048'576;
} // namespace

// ---- clipboard

QCoro::Task<> CloudScreenController::offerClipboard() {
    // Needs a live session and a host that announced clip support; the capability set comes from
    // the sender.
    if (!_live || !hostCaps().contains(QStringLiteral("clip"))) co_return;
    const std::optional<QString> text = clipForWire(_clipboard.text ? _clipboard.text() : std::nullopt);
    if (!text || text == _lastClip) co_return;
    _lastClip = text;
    _sender.send(Json{{"t", "clip"}, {"s", toStd(*text)}});
}

// Tries text first, then a picture if the host takes them, and otherwise sends the bare chord. The
// chord travels inside the clip or picture messages, so the host gets content and keystroke
// together.
QCoro::Task<> CloudScreenController::pasteFromHere(QString chord) {
    QPointer self(this);
    _sender.holdForPaste();
    // Releases the hold on every way out, including the early returns and destruction of a
    // suspended coroutine. The guarded pointer covers a controller deleted during an await.
    struct Done {
        QPointer<CloudScreenController> self;
        ~Done() {
            if (self) self->_sender.releasePaste();
        }
    } done{self};
    const std::optional<QString> whole = _clipboard.text ? _clipboard.text() : std::nullopt;
    const std::optional<QString> text = clipForWire(whole);
    if (text) {
        // Recorded here too, so a later offerClipboard does not send the text that was just
        // pasted.
        _lastClip = text;
        _sender.sendNow(Json{{"t", "clip"}, {"s", toStd(*text)}, {"paste", toStd(chord)}});
        qDebug().noquote() << kTag << QStringLiteral("pasted %1 chars (%2)").arg(text->size()).arg(chord);
        if (whole->size() > remote_protocol::ClipLimit) say(QStringLiteral("Pasted the first 60,000 characters"));
        co_return;
    }
    if (hostCaps().contains(QStringLiteral("clipimg")) && _clipboard.readPng) {
        QCoro::Task<std::optional<QByteArray>> reading = _clipboard.readPng();
        const std::optional<QByteArray> png = co_await std::move(reading);
        // The controller may have been deleted or disposed during the read; self must be tested
        // before any member is touched.
        if (!self || _disposed) co_return;
        if (png && !png->isEmpty()) {
            if (png->size() > remote_protocol::PictureLimit) {
                say(QStringLiteral("That picture is too big to paste (over 10 MB)"));
                co_return;
            }
            if (png->size() > BigPicture) say(QStringLiteral("Sending the picture…"));
            // Microseconds in base 36 give each paste its own short id, which is passed along when
            // the picture is split.
            const QString id = QString::number(platform::now().micros(), 36);
            QCoro::Task<> sending = sendChunked(pictureChunks(*png, id, chord).value_or(QList<Json>()));
            co_await std::move(sending);
            if (self) qDebug().noquote() << kTag << QStringLiteral("pasted a picture, %1 bytes (%2)").arg(png->size()).arg(chord);
            co_return;
        }
    }
    // Nothing here to paste: the remote computer pastes its own clipboard.
    _sender.sendNow(Json{{"t", "combo"}, {"s", toStd(chord)}});
}

// Takes the list by value so the messages outlive the suspensions below.
QCoro::Task<> CloudScreenController::sendChunked(QList<Json> messages) {
    QPointer self(this);
    int sent = 0;
    for (Json &m : messages) {
        if (!self || !_control || _disposed) co_return;
        _sender.sendNow(std::move(m));
        // The queue is checked after every eighth message: 20 messages are checked after 8 and 16.
        if (++sent % 8 != 0) continue;
        // Waits at most 400 × 15 ms, about 6 seconds, then sends on even if the queue is still
        // full. A vanished controller or channel ends the wait, and the outer loop's check then
        // stops the sending.
        for (int i = 0; i < 400; ++i) {
            if (!self || !_control || _control->bufferedAmount() < BufferLimit) break;
            co_await platform::Clock::current().sleep(micros(15ms));
        }
    }
}

// ---- input

void CloudScreenController::pointerEvent(int kind, double x, double y, double width, double height, int id, int buttons,
                                         int modifiers) {
    if (_disposed) return;
    RemotePointer::Event e;
    // Clamping keeps the cast within the five kinds: 9 becomes 4, a hover.
    e.kind = RemotePointer::Event::Kind(std::clamp(kind, 0, 4));
    e.at = QPointF(x, y);
    e.id = id;
    e.buttons = buttons;
    e.shift = modifiers & Qt::ShiftModifier;
    // Control and Meta count as one modifier for the pointer; keyEvent keeps them apart.
    e.ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    e.alt = modifiers & Qt::AltModifier;
    _pointer.pointer(e, QSizeF(width, height));
}

void CloudScreenController::wheelEvent(double x, double y, double width, double height, double angleX, double angleY,
                                       double pixelX, double pixelY, int modifiers, int phase) {
    if (_disposed) return;
    const QSizeF area(width, height);
    const bool shift = modifiers & Qt::ShiftModifier;
    // A touchpad's phased scrolling is a pan that scrolls where it began.
    if (phase == Qt::ScrollBegin) {
        _pointer.panStart(QPointF(x, y));
        return;
    }
    if (phase == Qt::ScrollEnd) {
        _pointer.panEnd();
        return;
    }
    // Qt's wheel is positive upwards, 120 a notch; the remote's pixels are positive downwards.
    const bool pixels = pixelX != 0 || pixelY != 0;
    // Pixel deltas win if either axis has one, so the angles are then ignored. An angleY of 60
    // without pixels gives minus half of PixelsPerNotch; a pixelY of -12 gives 12.
    const double dx = pixels ? -pixelX : -angleX / 120 * RemotePointer::PixelsPerNotch;
    const double dy = pixels ? -pixelY : -angleY / 120 * RemotePointer::PixelsPerNotch;
    _pointer.scrollPixels(QPointF(x, y), area, dx, dy, shift);
}

bool CloudScreenController::keyEvent(int qtKey, const QString &text, int modifiers, bool repeat, bool up) {
    if (_disposed) return false;
    RemoteKeyboard::Press p;
    p.key = qtKey;
    p.text = text;
    p.shift = modifiers & Qt::ShiftModifier;
    p.ctrl = modifiers & Qt::ControlModifier;
    p.alt = modifiers & Qt::AltModifier;
    p.meta = modifiers & Qt::MetaModifier;
    p.repeat = repeat;
    p.up = up;
    // The host's capabilities take part in the routing, so the same key can go a different way on
    // another host.
    const RemoteKeyboard::Route route = RemoteKeyboard::route(p, hostCaps());
    switch (route.kind) {
    case RemoteKeyboard::Route::Ignored: return false;
    case RemoteKeyboard::Route::ToggleImmersive: setImmersive(!_immersive); return true;
    case RemoteKeyboard::Route::Paste:
        // The key is reported as taken at once, while the paste may still be reading the
        // clipboard.
        platform::fireAndForget(pasteFromHere(route.chord), QStringLiteral("cloud-screen paste"));
        return true;
    case RemoteKeyboard::Route::Handled:
        for (const Json &m : route.messages) _sender.send(m);
        return true;
    }
    return false;
}

// Unlike pointerEvent, touches carry no area size; setAreaSize records that separately.
void CloudScreenController::touchDown(int id, double x, double y, qint64 timeMs) { _touch.down(id, QPointF(x, y), timeMs); }
void CloudScreenController::touchMove(int id, double x, double y) { _touch.move(id, QPointF(x, y)); }
void CloudScreenController::touchUp(int id, qint64 timeMs) { _touch.up(id, timeMs); }
void CloudScreenController::touchCancel(int id) { _touch.cancel(id); }

} // namespace qh
