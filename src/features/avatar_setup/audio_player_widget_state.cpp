/*
 * Turns a stored recording's address into one the player can load, and works out speeds, jump
 * targets and time texts. The first setAudioUrl starts load, which asks cloud storage for a
 * download address and hands it to the media relay to fill _source. Success and failure both clear
 * _loading and end in changed, the one notifier the changeable properties share. The static
 * helpers use no object state.
 */
#include "features/avatar_setup/audio_player_widget_state.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "platform/async/fire_and_forget.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/media/media_relay.h"
#include "platform/registry/navigator.h"

namespace qh {

AudioPlayerWidgetState::AudioPlayerWidgetState(QObject *parent) : QObject(parent) {}

void AudioPlayerWidgetState::setAudioUrl(const QString &url) {
    // The guard is a flag, not a comparison, so even an empty first address uses up the one load.
    if (_started) return;
    _started = true;
    _audioUrl = url;
    emit changed();
    platform::fireAndForget(load(url), QStringLiteral("[audio] load"));
}

QCoro::Task<> AudioPlayerWidgetState::load(QString url) {
    QPointer<AudioPlayerWidgetState> self(this);
    QUrl resolved;
    QString failure;
    try {
        platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
        if (!project) throw std::runtime_error("the cloud project is not open");
        const platform::cloud::StorageReference ref = project->storage().refFromURL(url);
        auto asking = ref.getDownloadURL();
        const QString download = co_await std::move(asking);
        resolved = QUrl(download);
        if (!resolved.isValid()) failure = QStringLiteral("unreadable download address");
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // The object may have gone during the wait, so members are touched again only past this check;
    // resolved and failure live in the coroutine itself.
    if (!self) co_return;
    _loading = false;
    if (failure.isEmpty()) {
        _source = platform::MediaRelay::shared().playable(resolved);
    } else {
        qDebug().noquote() << "Error loading audio: " + failure;
        platform::Message m;
        m.kind = QStringLiteral("error");
        m.text = LoadError;
        platform::Navigator::instance().snackbar().show(std::move(m));
    }
    emit changed();
}

void AudioPlayerWidgetState::setSpeed(double speed) {
    if (speed == _speed) return;
    _speed = speed;
    emit changed();
}

QVariantList AudioPlayerWidgetState::speeds() {
    QVariantList out;
    for (double v : {0.5, 1.0, 1.5, 2.0})
        out << QVariantMap{{QStringLiteral("value"), v}, {QStringLiteral("label"), QString::number(v, 'f', 1) + QStringLiteral("x")}};
    return out;
}

qint64 AudioPlayerWidgetState::jumpTarget(qint64 positionMs, qint64 deltaMs, qint64 durationMs) {
    // With a length of 60000, 4000 - 10000 lands at 0 and 55000 + 10000 at 60000.
    const qint64 target = std::max<qint64>(0, positionMs + deltaMs);
    return durationMs > 0 ? std::min(target, durationMs) : target;
}

QString AudioPlayerWidgetState::timeText(qint64 ms) {
    // Part seconds are cut, not rounded: 59999 gives 0:59, and 3725900 gives 3725 s, so 1:02:05.
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    const QString tail = QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s >= 3600) return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(tail);
    return QStringLiteral("%1:%2").arg(s / 60).arg(tail);
}

} // namespace qh
