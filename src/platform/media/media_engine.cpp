/*
 * Opens the media module on first need and passes requests on to its function table.
 * engineModule() does this once and keeps either the table or the reason it is missing. Without
 * the table, Player::create() gives a player that fails its sources, while the other makers return
 * null.
 */
#include "platform/media/media_engine.h"

#include <QDebug>
#include "platform/os/shared_library.h"

namespace qh::media {

namespace {

// `why` is filled whenever `engine` is null and stays empty otherwise.
struct EngineLoad {
    const Engine *engine = nullptr;
    QString why;
};

const EngineLoad &engineModule() {
    static const EngineLoad found = [] {
        EngineLoad l;
        QString why;
        if (auto *entry = platform::moduleEntry<const Engine *()>(reinterpret_cast<const void *>(&hasAudioOutputs),
                                                                   EngineModule, EngineEntry, why))
            l.engine = entry();
        // Also covers an entry point that was found but returned null.
        if (!l.engine) {
            l.why = QStringLiteral("the media engine did not load: %1").arg(why);
            qWarning().noquote() << "[media]" << l.why;
        }
        return l;
    }();
    return found;
}

// Without the module every source fails with the reason, as a broken file would: the status at
// once, the reports from the event loop, as a real player's come.
class UnavailablePlayer final : public Player {
public:
    using Player::Player;

    // An empty URL clears the player to NoMedia; only a real source fails.
    void setSource(const QUrl &url) override { fail(!url.isEmpty()); }
    void setSourceDevice(QIODevice *device, const QUrl &) override { fail(device != nullptr); }
    void play() override {}
    void pause() override {}
    void stop() override {}
    void setPosition(qint64) override {}
    void setLoops(int) override {}
    void setVideoSink(QVideoSink *) override {}
    void setAudible(bool on) override { _audible = on; }
    bool audible() const override { return _audible; }
    void setVolume(double) override {}
    qint64 position() const override { return 0; }
    qint64 duration() const override { return 0; }
    PlaybackState playbackState() const override { return StoppedState; }
    MediaStatus mediaStatus() const override { return _status; }
    // Derived from _status, like errorString(), so the three cannot disagree.
    Error error() const override { return _status == InvalidMedia ? ResourceError : NoError; }
    QString errorString() const override { return _status == InvalidMedia ? unavailableReason() : QString(); }
    QSize resolution() const override { return {}; }

private:
    void fail(bool any) {
        const MediaStatus status = any ? InvalidMedia : NoMedia;
        // A second failing source in a row changes nothing and is not reported again; clearing the
        // source first makes the next failure count.
        if (status == _status) return;
        _status = status;
        // With `this` as context, the pending call is dropped if the player is destroyed first.
        // The status is captured by value, so each report carries the state it was queued for.
        QMetaObject::invokeMethod(
            this,
            [this, status] {
                emit mediaStatusChanged(status);
                if (status == InvalidMedia) emit errorOccurred(ResourceError, unavailableReason());
            },
            Qt::QueuedConnection);
    }

    MediaStatus _status = NoMedia;
    bool _audible = false;
};

} // namespace

Player *Player::create(QObject *parent) {
    const EngineLoad &l = engineModule();
    return l.engine ? l.engine->makePlayer(parent) : new UnavailablePlayer(parent);
}

bool hasAudioOutputs() {
    const EngineLoad &l = engineModule();
    // False for a missing module as well as for a computer without outputs.
    return l.engine && l.engine->hasAudioOutputs();
}

std::unique_ptr<Microphone> defaultMicrophone() {
    const EngineLoad &l = engineModule();
    return std::unique_ptr<Microphone>(l.engine ? l.engine->makeMicrophone() : nullptr);
}

QObject *makeFrameSink(QObject *parent, std::function<void(const QImage &)> onFrame) {
    const EngineLoad &l = engineModule();
    return l.engine ? l.engine->makeFrameSink(parent, std::move(onFrame)) : nullptr;
}

// Loads the module if nothing has asked for it yet.
QString unavailableReason() { return engineModule().why; }

} // namespace qh::media
