#pragma once
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include "services/music/music_track.h"

namespace qh {

// The dashboard's "Your Music": the current avatar's first 20 songs from the music library
// controller, followed live. Keeps nothing of its own.
class ForYouSectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "login", "loading", "empty" or "cards".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    // {title, info, artworkUrl, musicUrl, playText} per card; playText is empty for no plays.
    Q_PROPERTY(QVariantList cards READ cardRows NOTIFY changed)
public:
    static constexpr int Shown = 20;

    explicit ForYouSectionState(QObject *parent = nullptr);
    void classBegin() override {}
    void componentComplete() override;

    QString view() const;
    QVariantList cardRows() const;
    Q_INVOKABLE void play(int index);

    // Style, then mood; the artist only when neither; "Music" when nothing.
    static QString genreInfo(const MusicTrack &track);
    // 999 → "999", 1000 → "1.0K", a million → "1000.0K"; 0 or none → "".
    static QString playText(std::optional<qint64> count);

signals:
    void changed();

private:
    QList<MusicTrack> shownTracks() const;
    bool _bound = false;
};

} // namespace qh
