/*
 * Runs a voice sample panel: a file is picked, copied into a private temporary folder, measured,
 * previewed and later uploaded. At most one player exists at a time; attachPlayer() replaces it
 * and followPlayer() copies its position, length and playing state into the members the view
 * reads. _pendingPath names a picked file and _savedUrl a stored sample, and playback prefers the
 * stored one. The coroutines can outlive the panel, so they check a QPointer after waiting before
 * they touch members again.
 */
#include "features/avatar_setup/voice_sample_recorder_widget_state.h"

#include <QColor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "platform/media/video_player_handle.h"
#include "platform/media/wav_audio.h"
#include "platform/os/pickers.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "platform/time/clock.h"
#include "services/storage/storage_accounting.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

// The panel's own failures read "Exception: " and the message in the snack bar.
class PanelError : public std::runtime_error {
public:
    // The prefix becomes part of what(), so the upload snack bar reads "Failed to upload voice
    // sample: Exception: User not authenticated".
    explicit PanelError(const QString &message) : std::runtime_error(("Exception: " + message).toStdString()) {}
};

void floatingSnackbar(const QString &text, quint32 background, std::chrono::milliseconds duration = std::chrono::seconds(4)) {
    platform::Message m;
    m.kind = QStringLiteral("snackbar");
    m.text = text;
    m.duration = duration;
    m.style.insert(QStringLiteral("position"), QStringLiteral("floating"));
    // The colour travels as text in #AARRGGBB form, so its alpha is kept.
    m.style.insert(QStringLiteral("background"), QColor::fromRgba(background).name(QColor::HexArgb));
    platform::Navigator::instance().snackbar().show(std::move(m));
}

// The picker used unless another is put in. Its second filter lets any file through, so the
// extension cannot be relied on to be one of the audio types listed.
QCoro::Task<std::optional<QString>> pickAudio() {
    platform::FilePickRequest request;
    request.title = QStringLiteral("Choose an audio file");
    request.nameFilters = {QStringLiteral("Audio (*.aac *.mp3 *.m4a *.mp4 *.wav *.ogg *.oga *.opus *.flac *.webm)"),
                           QStringLiteral("All files (*)")};
    auto picking = platform::Pickers::current().pickFile(std::move(request));
    co_return co_await std::move(picking);
}

} // namespace

VoiceSampleRecorderWidgetState::VoiceSampleRecorderWidgetState(std::optional<QString> voiceSampleUrl, QObject *parent)
    : QObject(parent), _openedUrl(voiceSampleUrl), _savedUrl(std::move(voiceSampleUrl)), _picker(pickAudio) {}

VoiceSampleRecorderWidgetState::~VoiceSampleRecorderWidgetState() { stopPlayer(); }

// Decides by the text after the last dot, in lower case: "take.MP3" gives mp3 and audio/mpeg. An
// unlisted extension or none at all, such as "take.xyz" or "take", gives aac and audio/aac. The
// result names the private copy as well as the uploaded object.
VoiceSampleRecorderWidgetState::AudioFormat VoiceSampleRecorderWidgetState::audioFormatOf(const QString &path) {
    static const QList<std::pair<const char *, const char *>> table{
        {"aac", "audio/aac"}, {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},  {"mp4", "audio/mp4"},   {"wav", "audio/wav"},
        {"ogg", "audio/ogg"}, {"oga", "audio/ogg"},  {"opus", "audio/ogg"}, {"flac", "audio/flac"}, {"webm", "audio/webm"}};
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : path.mid(dot + 1).toLower();
    for (const auto &[ext, type] : table)
        if (extension == QLatin1String(ext)) return {extension, QString::fromLatin1(type)};
    return {QStringLiteral("aac"), QStringLiteral("audio/aac")};
}

// Drops fractions of a second and treats negative input as zero. 65,999 ms gives "01:05";
// 3,725,000 ms is 3,725 seconds and gives "1:02:05", the hours appearing only from 3,600 seconds
// on.
QString VoiceSampleRecorderWidgetState::_formatDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const QString mmss = QStringLiteral("%1:%2").arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds >= 3600 ? QString::number(seconds / 3600) + QLatin1Char(':') + mmss : mmss;
}

void VoiceSampleRecorderWidgetState::setDisabled(bool disabled) {
    if (_disabled == disabled) return;
    _disabled = disabled;
    emit changed();
}

QString VoiceSampleRecorderWidgetState::title() const {
    return _isNewSample ? QStringLiteral("New Recording") : QStringLiteral("Voice Sample");
}

QString VoiceSampleRecorderWidgetState::subtitle() const {
    return _isNewSample ? QStringLiteral("Ready to upload") : QStringLiteral("Tap to preview");
}

double VoiceSampleRecorderWidgetState::sliderValue() const {
    // An unknown length is 0 and would otherwise be divided by. With a position of 3,000 and a
    // length of 12,000 the slider stands at 0.25.
    if (_duration < 1) return 0;
    return std::clamp(double(_position) / double(_duration), 0.0, 1.0);
}

void VoiceSampleRecorderWidgetState::dispose() {
    // Cleared before the player stops, so a change reported by the player while it is being
    // stopped makes followPlayer() return early.
    _shown = false;
    stopPlayer();
}

// Does nothing without a player, so the destructor, dispose() and attachPlayer() can all call it
// whatever happened before.
void VoiceSampleRecorderWidgetState::stopPlayer() {
    if (!_player) return;
    _player->pause();
    _player->dispose();
    _player.reset();
}

// Releases the old player before creating the new one. The new player is not prepared here; both
// callers await prepare() themselves.
void VoiceSampleRecorderWidgetState::attachPlayer(bool network, const QString &source) {
    stopPlayer();
    _player = platform::VideoPlayerHandle::create(network, source);
    _player->onValueChanged(this, [this] { followPlayer(); });
}

void VoiceSampleRecorderWidgetState::followPlayer() {
    if (!_player || !_shown) return;
    // The end is recognised by the step from playing to stopped, for example at position 12,000 of
    // 12,000. _isPlaying is already false when seekTo() and pause() are called, so any
    // notification they cause does not enter the rewind again.
    const bool wasPlaying = _isPlaying;
    _position = _player->positionMs();
    // A player that does not know its length yet reports nothing useful, so the length measured
    // when the file was picked stays in place.
    if (const qint64 length = _player->durationMs(); length > 0) _duration = length;
    _isPlaying = _player->isPlaying();
    // At the end the next play starts from the beginning.
    if (wasPlaying && !_isPlaying && _duration > 0 && _position >= _duration) {
        _position = 0;
        _player->seekTo(0);
        _player->pause();
    }
    emit changed();
}

void VoiceSampleRecorderWidgetState::recordTapped() {
    if (_disabled || _isUploading) return;
    showInfoToast(RecordUnavailable);
}

void VoiceSampleRecorderWidgetState::pickAudioFile() {
    if (_disabled || _isUploading) return;
    platform::fireAndForget(_pickAudioFile(), QStringLiteral("[voice] pick"));
}

QCoro::Task<> VoiceSampleRecorderWidgetState::_pickAudioFile() {
    QPointer self(this);
    try {
        auto picking = _picker();
        const std::optional<QString> picked = co_await std::move(picking);
        if (!self || !picked || picked->isEmpty()) co_return;
        stopPlayer();
        // _processAudioFile() sets this only once a copy was made. Without the reset, a file that
        // could not be copied would be shown with the length of the one picked before.
        _measuredLength = 0;
        auto processing = _processAudioFile(*picked);
        const std::optional<QString> path = co_await std::move(processing);
        if (!self || !path) co_return;
        _pendingPath = *path;
        _isNewSample = true;
        _removed = false;
        // _togglePlayback() looks at the stored sample first, so the old url has to go for the new
        // file to be the one that plays.
        _savedUrl.reset();
        _position = 0;
        // Gives the view a length before the player has opened the file; followPlayer() replaces
        // it when the player reports one.
        _duration = _measuredLength;
        emit changed();
        attachPlayer(false, *path);
        auto preparing = _player->prepare();
        const bool opened = co_await std::move(preparing);
        if (!self) co_return;
        // Reads the player once by hand after preparing, so the members match it without depending
        // on a notification.
        followPlayer();
        if (!opened) throw std::runtime_error("the audio file could not be opened");
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        qDebug().noquote() << "Error picking audio file: " + error;
        if (self && self->shown()) floatingSnackbar(QStringLiteral("Failed to load audio file: ") + error, Red);
    }
}

// Creates the folder at the first copy and keeps it for later ones. QTemporaryDir deletes it with
// its contents when _copies is destroyed, so copies last no longer than that. An empty result
// means there is no usable folder.
QString VoiceSampleRecorderWidgetState::privateCopyPath(const QString &extension) {
    if (!_copies || !_copies->isValid()) _copies = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quarnhold-voice-XXXXXX"));
    if (!_copies->isValid()) return {};
    // Two files taken within one millisecond must not share a name: the second copy would fail.
    const QString stem = QStringLiteral("voice_sample_%1").arg(platform::now().millis());
    QString path = _copies->filePath(stem + QLatin1Char('.') + extension);
    // If voice_sample_1000.mp3 exists, the next name tried is voice_sample_1000_2.mp3, then _3.
    // The caller copies right away without waiting in between, so another pick cannot take the
    // name first.
    for (int n = 2; QFileInfo::exists(path); ++n) path = _copies->filePath(QStringLiteral("%1_%2.%3").arg(stem).arg(n).arg(extension));
    return path;
}

// Has three outcomes: no value when the file is too large, the path of the private copy normally,
// and the picked path itself when no copy could be made. In the last case the length stays
// unmeasured. The path is taken by value because the coroutine waits while measuring.
QCoro::Task<std::optional<QString>> VoiceSampleRecorderWidgetState::_processAudioFile(QString picked) {
    QPointer self(this);
    const QFileInfo info(picked);
    // A missing file is only logged here; the copy below then fails and the picked path is handed
    // back, so the error surfaces when the player tries to open it.
    if (!info.exists()) {
        qDebug().noquote() << "Could not read the audio file size: " + picked + QStringLiteral(" does not exist");
    } else if (info.size() > MaxBytes) {
        if (shown()) floatingSnackbar(TooLarge, Red, std::chrono::seconds(4));
        co_return std::nullopt;
    }

    const QString copy = privateCopyPath(audioFormatOf(picked).extension);
    if (copy.isEmpty() || !QFile::copy(picked, copy)) {
        qDebug().noquote() << "Error processing audio file: could not copy " + picked;
        co_return picked;
    }

    // A WAV file says its length in its header; the media backend learns it only once the file
    // plays, so the header is asked first. Anything else is measured apart from the panel's
    // own player.
    qint64 length = 0;
    if (const std::optional<qint64> header = platform::WavAudio::durationMs(copy)) {
        length = *header;
    } else {
        auto measuring = platform::VideoPlayerHandle::create(false, copy);
        auto preparing = measuring->prepare();
        const bool opened = co_await std::move(preparing);
        length = opened ? measuring->durationMs() : 0;
        // Disposed before the check on self, so the measuring player is released even if the panel
        // went away meanwhile.
        measuring->dispose();
        if (!self) co_return copy;
        if (!opened) qDebug().noquote() << "Could not read the audio length: the file could not be opened";
    }
    _measuredLength = std::max<qint64>(length, 0);
    // Compares whole seconds, so 9,999 ms counts as 9. A length of 0 means unknown and brings no
    // tip.
    if (length > 0 && length / 1000 < ShortClipSeconds && shown()) floatingSnackbar(ShortClipTip, Orange);
    co_return copy;
}

void VoiceSampleRecorderWidgetState::togglePlayback() {
    if (_disabled) return;
    platform::fireAndForget(_togglePlayback(), QStringLiteral("[voice] play"));
}

// A playing sample is paused. Otherwise a stored sample is played, its player being created on the
// first tap, and failing that the picked file, whose player _pickAudioFile() has already attached.
QCoro::Task<> VoiceSampleRecorderWidgetState::_togglePlayback() {
    if (_isPlaying) {
        if (_player) _player->pause();
        co_return;
    }
    if (_savedUrl && !_savedUrl->isEmpty()) {
        QPointer self(this);
        try {
            if (!_player) {
                const QUrl url(*_savedUrl);
                // A file url is turned into a plain path and opened as a local source; any other
                // url is passed on unchanged as a network source.
                attachPlayer(!url.isLocalFile(), url.isLocalFile() ? url.toLocalFile() : *_savedUrl);
                auto preparing = _player->prepare();
                const bool opened = co_await std::move(preparing);
                // The sample may have been removed while the player was preparing, which resets
                // _player, so both are checked before use.
                if (!self || !_player) co_return;
                if (!opened) throw std::runtime_error("the stored sample could not be opened");
                followPlayer();
            }
            _player->play();
        } catch (const std::exception &e) {
            qDebug().noquote() << "Error playing from URL: " + QString::fromUtf8(e.what());
        }
        co_return;
    }
    if (_pendingPath && _player) _player->play();
}

void VoiceSampleRecorderWidgetState::seek(double value) {
    if (_disabled || !_player) return;
    // The slider's fraction is clamped and scaled to milliseconds: 0.25 of 12,000 seeks to 3,000.
    // _position is left for followPlayer() to update.
    _player->seekTo(std::llround(std::clamp(value, 0.0, 1.0) * double(_duration)));
}

// Clears only the panel's own state; no stored object is deleted here. _removed stays set until
// another file is picked.
void VoiceSampleRecorderWidgetState::removeVoiceSample() {
    if (_disabled) return;
    stopPlayer();
    _savedUrl.reset();
    _pendingPath.reset();
    _isNewSample = false;
    _isPlaying = false;
    _removed = true;
    _position = _duration = 0;
    emit changed();
}

// Without a picked file it returns the stored url, which is empty after a removal. With one it
// returns the new url, or no value after a failure already reported in a snack bar. Full storage
// is the exception: it is thrown to the caller, who has to catch it.
QCoro::Task<std::optional<QString>> VoiceSampleRecorderWidgetState::uploadVoiceSample() {
    if (!_pendingPath) co_return std::optional<QString>(_savedUrl);
    QPointer self(this);
    // Copied before the wait, because _pendingPath can be reset while the upload is running.
    const QString path = *_pendingPath;
    _isUploading = true;
    emit changed();
    std::optional<QString> url;
    try {
        const QString uid = SignedInUser::uid();
        if (uid.isEmpty()) throw PanelError(QStringLiteral("User not authenticated"));
        if (!QFileInfo::exists(path)) throw PanelError(QStringLiteral("Recording file not found"));
        const AudioFormat format = audioFormatOf(path);
        platform::cloud::SettableMetadata metadata;
        metadata.contentType = format.contentType;
        auto uploading = StorageAccounting::uploadFile(
            path, QStringLiteral("voice_samples/%1/%2.%3").arg(uid).arg(platform::now().millis()).arg(format.extension),
            QStringLiteral("narration"), std::move(metadata));
        url = co_await std::move(uploading);
        // No value from uploadFile() is taken to mean full storage, whereas an empty url is
        // treated as an ordinary failure.
        if (!url) throw StorageFullException();
        if (url->isEmpty()) throw PanelError(QStringLiteral("No download URL"));
    } catch (const StorageFullException &) {
        qDebug().noquote() << "Error uploading voice sample: " + QString::fromUtf8(StorageFullException::Message);
        if (self) {
            // The rethrow skips the code after the try block, so the uploading state has to be
            // ended here as well.
            _isUploading = false;
            emit changed();
        }
        throw;
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        qDebug().noquote() << "Error uploading voice sample: " + error;
        if (self && shown()) floatingSnackbar(QStringLiteral("Failed to upload voice sample: ") + error, Red);
        url.reset();
    }
    if (self) {
        // After a failure url is empty and the previous _savedUrl is kept.
        if (url) _savedUrl = url;
        _isUploading = false;
        emit changed();
    }
    co_return url;
}

} // namespace qh
