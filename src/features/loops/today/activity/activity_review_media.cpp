/*
 * Turns a review's raw media list into entries for display and plays one audio take at a time
 * through a player made on the first toggle. Toggle loads, starts, pauses or restarts a take, and
 * the player's signals flow back to refresh the entries and the position. The loaded take is known
 * by its url alone, which ties the media list, the entries and the player together. Failures
 * thrown by player calls and failures reported later by signal both end in the error line.
 */
#include "features/loops/today/activity/activity_review_media.h"
#include "platform/media/media_engine.h"
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qh {

namespace {

class MultimediaTakePlayer final : public ReviewTakePlayer {
public:
    MultimediaTakePlayer() : _player(media::Player::create(this)) {
        _player->setAudible(true);
        connect(_player, &media::Player::playbackStateChanged, this, &ReviewTakePlayer::stateChanged);
        connect(_player, &media::Player::mediaStatusChanged, this, &ReviewTakePlayer::stateChanged);
        connect(_player, &media::Player::durationChanged, this, &ReviewTakePlayer::stateChanged);
        connect(_player, &media::Player::positionChanged, this, &ReviewTakePlayer::positionChanged);
        // The signal may also carry NoError, which must not be shown as a failed playback.
        connect(_player, &media::Player::errorOccurred, this, [this](media::Player::Error e) {
            if (e != media::Player::NoError) emit playFailed();
        });
    }
    void load(const QString &url) override {
        // Strict parsing turns a malformed or empty address into a throw here, which toggle()
        // catches and shows as LoadFailed.
        const QUrl u(url, QUrl::StrictMode);
        if (!u.isValid()) throw std::runtime_error("not an address");
        _player->setSource(u);
    }
    void play() override { _player->play(); }
    void pause() override { _player->pause(); }
    void stop() override { _player->stop(); }
    void seek(qint64 ms) override { _player->setPosition(ms); }
    bool playing() const override { return _player->playbackState() == media::Player::PlayingState; }
    bool completed() const override { return _player->mediaStatus() == media::Player::EndOfMedia; }
    qint64 durationMs() const override { return std::max<qint64>(0, _player->duration()); }

private:
    media::Player *_player;
};

// A static inside the function is built on first use, so it does not depend on the start-up order
// of other files. While it holds no function, create() makes the multimedia player.
ReviewTakePlayer::Factory &factory() {
    static ReviewTakePlayer::Factory f;
    return f;
}

QString textOf(const QVariant &v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

} // namespace

std::unique_ptr<ReviewTakePlayer> ReviewTakePlayer::create() {
    if (factory()) return factory()();
    return std::make_unique<MultimediaTakePlayer>();
}

void ReviewTakePlayer::setFactoryForTesting(Factory f) { factory() = std::move(f); }

ActivityReviewMediaState::ActivityReviewMediaState(QObject *parent) : QObject(parent) {}

ActivityReviewMediaState::~ActivityReviewMediaState() {
    // The members declared after _player, _error among them, are destroyed before it. Without
    // this, a signal sent while the player shuts down could run a handler that writes to them.
    if (_player) _player->disconnect(this);
}

void ActivityReviewMediaState::setMedia(const QVariantList &media) {
    _media = media;
    if (!_current.isEmpty()) {
        // A take still in the new list keeps playing, even if its label or place has changed,
        // since only the url is compared.
        const bool kept = std::any_of(media.begin(), media.end(), [this](const QVariant &v) {
            return v.typeId() == QMetaType::QVariantMap && textOf(v.toMap().value(QStringLiteral("url"))) == _current;
        });
        if (!kept) {
            if (_player) {
                try {
                    _player->stop();
                } catch (const std::exception &) {
                    // the take is let go either way
                }
            }
            // With no current url, the next toggle of any take loads it again rather than
            // resuming. The player itself is kept for reuse.
            _current.clear();
            _position = 0;
        }
    }
    emit changed();
    emit positionChanged();
}

bool ActivityReviewMediaState::isPausable() const { return _player && _player->playing() && !_player->completed(); }

QVariantList ActivityReviewMediaState::entries() const {
    QVariantList out;
    for (const QVariant &v : _media) {
        if (v.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap m = v.toMap();
        const QString url = textOf(m.value(QStringLiteral("url")));
        // Entries whose address is not https, or whose kind is neither image nor audio, are left
        // out, so the result can be shorter than the media list.
        if (!url.startsWith(QLatin1String("https://"))) continue;
        const QString kind = textOf(m.value(QStringLiteral("kind")));
        const QString label = textOf(m.value(QStringLiteral("label")));
        QVariantMap e{{QStringLiteral("kind"), kind}, {QStringLiteral("url"), url}};
        if (kind == QLatin1String("image")) {
            e.insert(QStringLiteral("label"), label.isEmpty() ? QStringLiteral("Artwork") : label);
        } else if (kind == QLatin1String("audio")) {
            const bool current = url == _current;
            const bool pausable = current && isPausable();
            // While busy, the loaded take shows the spinner; when none is loaded yet, every audio
            // entry does.
            const bool otherLoaded = !_current.isEmpty() && !current;
            e.insert(QStringLiteral("label"), label.isEmpty() ? QStringLiteral("Audio take") : label);
            e.insert(QStringLiteral("current"), current);
            e.insert(QStringLiteral("pausable"), pausable);
            e.insert(QStringLiteral("spinner"), _busy && !otherLoaded);
            e.insert(QStringLiteral("tooltip"), pausable ? QStringLiteral("Pause")
                                                         : QStringLiteral("Play ") + (label.isEmpty() ? QStringLiteral("take") : label));
            e.insert(QStringLiteral("showPosition"), current && _player != nullptr);
        } else {
            continue;
        }
        out.append(e);
    }
    return out;
}

double ActivityReviewMediaState::total() const { return _player ? double(std::max<qint64>(0, _player->durationMs())) : 0.0; }

// The player's last report can lie beyond the known length. With no length known the total is 0,
// so the position reads 0 too.
double ActivityReviewMediaState::position() const { return double(std::clamp<qint64>(_position, 0, qint64(total()))); }

void ActivityReviewMediaState::toggle(const QString &url) {
    // Signals sent from inside the player calls below can lead back here; such a nested call is
    // ignored.
    if (_busy) return;
    _busy = true;
    _error.clear();
    emit changed();
    try {
        if (!_player) {
            _player = ReviewTakePlayer::create();
            connect(_player.get(), &ReviewTakePlayer::stateChanged, this, [this] {
                emit changed();
                emit positionChanged();
            });
            connect(_player.get(), &ReviewTakePlayer::positionChanged, this, [this](qint64 ms) {
                _position = ms;
                emit positionChanged();
            });
            connect(_player.get(), &ReviewTakePlayer::playFailed, this, [this] {
                _error = PlayFailed;
                emit changed();
            });
        }
        // The url becomes current only after load() returns. If load() throws, the next press on
        // the same take finds a different current url and tries the load again.
        if (url != _current) {
            _player->stop();
            _position = 0;
            _player->load(url);
            _current = url;
        }
        if (_player->playing() && !_player->completed()) {
            _player->pause();
        } else {
            // A take that has run to its end starts over from 0; a paused one goes on from where
            // it stood.
            if (_player->completed()) {
                _player->seek(0);
                _position = 0;
            }
            _player->play();
        }
    } catch (const std::exception &) {
        _error = LoadFailed;
    }
    _busy = false;
    emit changed();
    emit positionChanged();
}

void ActivityReviewMediaState::seek(double ms) {
    // Without a player or a known length there is nothing to seek in. The position is not set
    // here: it follows when the player reports it.
    if (!_player || total() < 1) return;
    try {
        _player->seek(std::llround(ms));
    } catch (const std::exception &) {
        _error = LoadFailed;
        emit changed();
    }
}

QString ActivityReviewMediaState::clock(qint64 ms) {
    // Part seconds are dropped and negative times count as 0: 65,999 ms gives 65 s, shown as
    // "1:05". There is no hours field, so 3,600,000 ms reads "60:00".
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace qh
