#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace qh {

// One song of the desktop track table, as its row shows it.
struct TrackTableRow {
    // No row number: the table shows the row's place, so a search that shifts the rows changes
    // none of them.
    QString id;  // the song's library id, else its path
    QString title, artist, mood, plays, time, artworkUrl;
    // "" none, "status" a song being made (its stage), "failed" an unfinished one.
    QString pillKind, pillLabel, pillTooltip;
    bool published = false;
    bool playable = false;
    bool current = false;
    bool playing = false;

    QString key() const { return id; }
    bool operator==(const TrackTableRow &) const = default;
    static QList<QByteArray> roleNames() {
        return {"rowId", "title", "artist", "mood", "plays", "time", "artworkUrl", "pillKind",
                "pillLabel", "pillTooltip", "published", "playable", "current", "playing"};
    }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return title;
        case 2: return artist;
        case 3: return mood;
        case 4: return plays;
        case 5: return time;
        case 6: return artworkUrl;
        case 7: return pillKind;
        case 8: return pillLabel;
        case 9: return pillTooltip;
        case 10: return published;
        case 11: return playable;
        case 12: return current;
        case 13: return playing;
        default: return {};
        }
    }
};

// One entry of the music sidebar.
struct MusicSidebarRow {
    QString id;  // "" the home, "__all__", "recently_played" or a playlist id
    QString icon, label;
    int count = 0;  // shown only above 0
    bool selected = false;
    bool section = false;  // a section label ("LIBRARY", "PLAYLISTS") rather than an entry

    QString key() const { return section ? QStringLiteral("section:") + label : QStringLiteral("item:") + id; }
    static QList<QByteArray> roleNames() { return {"rowId", "icon", "label", "count", "selected", "section"}; }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return icon;
        case 2: return label;
        case 3: return count;
        case 4: return selected;
        case 5: return section;
        default: return {};
        }
    }
};

// One shelf of the desktop music home: its heading and its cover cards, each
// {key, title, artist, artworkUrl} ("" artist: no second line).
struct MusicShelfRow {
    QString id;  // "pickup", "trending", "madefor" or "added"
    QString title, subtitle;
    QVariantList cards;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() { return {"rowId", "title", "subtitle", "cards"}; }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return title;
        case 2: return subtitle;
        case 3: return cards;
        default: return {};
        }
    }
};

} // namespace qh
