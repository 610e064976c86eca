/*
 * Runs one round of dictation for the remote computer and sends the resulting words over the input
 * sender. A round moves from speaking, to finishing while the engine stops, and back to idle; the
 * two flags and the text are shared by the tasks, the labels and the cancel path, and
 * speechChanged follows their changes. Dictated text collects in _speechText and leaves only once
 * stopping has completed. The microphone and the typing helper are built on first use and then
 * kept.
 */
#include "features/cloud_screen/cloud_screen_controller.h"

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

// ---- speech

DictationToggle &CloudScreenController::mic() {
    // The dictation target reads and writes _speechText directly, and its cursor is reported as
    // the text's length, so new words land at the end. The cursor position handed back on a write
    // is ignored for the same reason.
    if (!_mic) {
        auto field = DictationTarget::of([this] { return _speechText; }, [this] { return int(_speechText.size()); },
                                         [this](const QString &text, int) {
                                             _speechText = text;
                                             emit speechChanged();
                                         });
        _mic = new DictationToggle(std::move(field), [this](const QString &text) { say(text); }, this, _speechEngine);
        connect(_mic, &DictationToggle::changed, this, &CloudScreenController::speechChanged);
    }
    return *_mic;
}

bool CloudScreenController::listening() const { return _mic && _mic->listening(); }

// Recognised words win over the status text, even while finishing. The placeholder appears only
// when the trimmed text is empty, so a text of blanks counts as nothing said.
QString CloudScreenController::speechWords() const {
    const QString words = _speechText.trimmed();
    if (!words.isEmpty()) return words;
    return _finishing ? QStringLiteral("Finishing…") : QStringLiteral("Listening… speak now");
}

QString CloudScreenController::micLabel() const {
    return _speaking ? QStringLiteral("Insert what you said") : QStringLiteral("Speak to the computer");
}

void CloudScreenController::toggleSpeak() { platform::fireAndForget(toggleSpeakTask(), QStringLiteral("cloud-screen speech")); }
void CloudScreenController::finishSpeech(bool pressEnter) {
    platform::fireAndForget(finishSpeechTask(pressEnter), QStringLiteral("cloud-screen speech"));
}

QCoro::Task<> CloudScreenController::toggleSpeakTask() {
    // A second toggle ends the round without pressing Enter. While the first finish is still
    // waiting _speaking stays true, so a further toggle also lands here and is turned away by the
    // _finishing guard.
    if (_speaking) {
        QCoro::Task<> finishing = finishSpeechTask(false);
        co_await std::move(finishing);
        co_return;
    }
    QPointer self(this);
    _speechText.clear();
    _speaking = true;
    emit speechChanged();
    QCoro::Task<> starting = mic().start();
    co_await std::move(starting);
    // The controller can be destroyed or disposed while the start is awaited, so members may be
    // touched only after this check.
    if (!self || _disposed) co_return;
    // A start that returns without listening takes back the _speaking flag set in advance;
    // otherwise the label would keep offering to insert words from a round that never began.
    if (!listening()) {
        _speaking = false;
        emit speechChanged();
    }
}

QCoro::Task<> CloudScreenController::finishSpeechTask(bool pressEnter) {
    // Only one finish may run at a time, since a second one would stop the microphone again and
    // compete for the same text.
    if (_finishing) co_return;
    QPointer self(this);
    _finishing = true;
    emit speechChanged();
    QCoro::Task<> stopping = mic().stop();
    co_await std::move(stopping);
    if (!self || _disposed) co_return;
    // The words are copied before the shared text is cleared, and the flags are reset before
    // sending, so listeners see an idle state by the time the text goes out.
    const QString words = _speechText.trimmed();
    _speechText.clear();
    _finishing = false;
    _speaking = false;
    emit speechChanged();
    if (words.isEmpty()) co_return;
    if (!_typing)
        _typing = std::make_unique<RemoteTyping>([this](const QString &chord) { _sender.send(Json{{"t", "combo"}, {"s", toStd(chord)}}); },
                                                 [this](const RemoteKey &k) { key(k.code); },
                                                 [this](const QString &text) { _sender.send(Json{{"t", "text"}, {"s", toStd(text)}}); });
    _typing->emitText(words);
    // Enter follows the text, and is not pressed at all when nothing was said because the task has
    // already returned.
    if (pressEnter) key(RemoteKeys::Enter);
}

void CloudScreenController::cancelSpeech() {
    if (_mic) _mic->discard();
    _speechText.clear();
    _speaking = false;
    _finishing = false;
    emit speechChanged();
}

} // namespace qh
