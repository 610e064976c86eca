#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace qh {

// One chip of the phone library's selection strip.
struct LibraryChipRow {
    QString id;  // "" the home, "__all__", "recently_played" or a playlist id
    QString label;
    bool selected = false;

    QString key() const { return QStringLiteral("chip:") + id; }
    static QList<QByteArray> roleNames() { return {"chipId", "label", "selected"}; }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return label;
        case 2: return selected;
        default: return {};
        }
    }
};

// One playlist of the card's "Add to Playlist" picker.
struct PlaylistPickerRow {
    QString id, name;
    QString count;  // "3 tracks"
    bool contained = false;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() { return {"playlistId", "name", "count", "contained"}; }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return name;
        case 2: return count;
        case 3: return contained;
        default: return {};
        }
    }
};

// One song card of the phone library's lists.
struct LibraryCardRow {
    QString id;  // the song's library id, else its path
    QString title, subtitle;
    QString state;  // "ready", "generating" or "unfinished"
    bool current = false, playing = false, menuEnabled = false;
    QString artworkUrl, musicUrl;
    QByteArray artworkBytes;

    QString key() const { return id; }
    // Kept cards equal the shown ones: the model skips them without comparing role by role.
    bool operator==(const LibraryCardRow &) const = default;
    static QList<QByteArray> roleNames() {
        return {"cardId", "title", "subtitle", "cardState", "current", "playing", "menuEnabled", "artworkUrl", "musicUrl", "artworkBytes"};
    }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return title;
        case 2: return subtitle;
        case 3: return state;
        case 4: return current;
        case 5: return playing;
        case 6: return menuEnabled;
        case 7: return artworkUrl;
        case 8: return musicUrl;
        case 9: return artworkBytes;
        default: return {};
        }
    }
};

// One section of the phone music home: "hero", "creating", "pickup", "series", "speeddial",
// "trending", "madefor", "added", "spinner" or "discovery", with what it shows.
struct MusicHomeSectionRow {
    QString id;
    QString title;
    QVariantMap payload;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() { return {"sectionId", "title", "payload"}; }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return title;
        case 2: return payload;
        default: return {};
        }
    }
};

// One item of the listening history: a day heading, a song, or the closing spinner.
struct MusicHistoryItemRow {
    QString id;
    QString kind;  // "heading", "track" or "spinner"
    QString label;  // the heading's day, the song's title
    QString context;
    QString artworkUrl, musicUrl;
    bool current = false;
    bool first = false;

    QString key() const { return id; }
    static QList<QByteArray> roleNames() { return {"itemId", "kind", "label", "context", "artworkUrl", "musicUrl", "current", "first"}; }
    QVariant value(int position) const {
        switch (position) {
        case 0: return id;
        case 1: return kind;
        case 2: return label;
        case 3: return context;
        case 4: return artworkUrl;
        case 5: return musicUrl;
        case 6: return current;
        case 7: return first;
        default: return {};
        }
    }
};

} // namespace qh
