/*
 * Puts the MPRIS player interface on D-Bus and passes it through to an MprisService, keeping no
 * playback state here. Property reads ask the service at that moment, and method calls become
 * short command names that the service hands to its handler. Property changes are announced by the
 * service itself, while Seeked is emitted on this object.
 */
#pragma once
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

#include "native/mpris_service.h"

namespace qh {

// org.mpris.MediaPlayer2.Player over an MprisService.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canCommand)
    Q_PROPERTY(bool CanGoPrevious READ canCommand)
    Q_PROPERTY(bool CanPlay READ canCommand)
    Q_PROPERTY(bool CanPause READ canCommand)
    Q_PROPERTY(bool CanSeek READ canCommand)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    // The service is parent and data source in one, so it owns the adaptor and outlives its use of
    // _service. QtDBus also finds adaptors as children of the registered object.
    explicit MprisPlayerAdaptor(MprisService *service) : QDBusAbstractAdaptor(service), _service(service) {}

    QString playbackStatus() const { return _service->playbackStatus(); }
    double rate() const { return _service->rate(); }
    QVariantMap metadata() const { return _service->metadata(); }
    double volume() const { return 1.0; }
    // In microseconds, worked out at each read.
    qlonglong position() const { return _service->position(); }
    // Equal limits tell clients that no other playback speed can be chosen; Rate has no setter
    // either.
    double minimumRate() const { return 1.0; }
    double maximumRate() const { return 1.0; }
    // One flag answers for five properties, so next, previous, play, pause and seek become
    // available together.
    bool canCommand() const { return _service->controlsEnabled(); }
    bool canControl() const { return true; }

public slots:
    // The slot names are the method names seen on the bus, so renaming one breaks clients.
    void Next() { _service->command(QStringLiteral("next")); }
    void Previous() { _service->command(QStringLiteral("previous")); }
    void Pause() { _service->command(QStringLiteral("pause")); }
    void PlayPause() { _service->command(QStringLiteral("toggle")); }
    void Stop() { _service->command(QStringLiteral("stop")); }
    void Play() { _service->command(QStringLiteral("play")); }
    // Relative seeking (skip and seek forward or backward) is not offered.
    void Seek(qlonglong offset) { Q_UNUSED(offset); }
    // The track id goes along because the service compares it with the current track before
    // seeking.
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position) { _service->setPosition(trackId, position); }
    void OpenUri(const QString &uri) { Q_UNUSED(uri); }

signals:
    // Emitted by MprisService::publishChanges() with the new position in microseconds.
    void Seeked(qlonglong Position);

private:
    MprisService *_service;
};

} // namespace qh
