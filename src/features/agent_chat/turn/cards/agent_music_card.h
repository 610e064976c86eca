#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/music/music_track.h"

namespace qh {

// What a song card is given (filled by the media bubble from the attachment and its context).
struct AgentMusicCardInput {
    QStringList takes;
    QList<qint64> durations;
    int takeIndex = 0;
    QString title;
    QString coverUrl;
    QString prompt;
    QString style;
    QString musicId;
    QString executionId;
    bool published = false;  // older form: the first take is published
    QStringList musicIds, executionIds, covers, publishedIds, prompts, styles, titles;
    bool generating = false;
    bool regenerating = false;
    bool compact = false;
};

// The library's record of the shown take: its library id, and the song when the library
// gave one (publishing needs it).
struct AgentMusicTrack {
    QString musicId;
    std::optional<MusicTrack> track = std::nullopt;
};

// Which take a song card shows and what is known of it, and the publish and share steps.
// Views draw from it; the library and the thread are reached through the hooks.
class AgentMusicCardState {
public:
    struct Hooks {
        // The library's track of the shown take (run id, library id, index in its run).
        std::function<QCoro::Task<std::optional<AgentMusicTrack>>(QString, QString, int)> resolveTrack;
        // Publishes or unpublishes; true only when the track's state really changed (a
        // cancelled dialog or a failure is false).
        std::function<QCoro::Task<bool>(AgentMusicTrack, bool)> setTrackPublished;
        // Records the published library ids in the thread; absent when the card cannot.
        std::function<QCoro::Task<>(QStringList)> onPublishedChanged;
        std::function<void(QString)> notice;  // the page's snackbar, 4 s
    };

    static QString stillSaving() { return QStringLiteral("Still saving to your library \u2014 try again in a moment."); }

    void setInput(const AgentMusicCardInput &input);
    const AgentMusicCardInput &input() const { return _in; }
    void setLive(std::optional<Json> live) { _live = std::move(live); }
    void choose(int index) { _chosenIndex = index; }
    void clearChoice() { _chosenIndex.reset(); }

    QStringList strings(const QString &key, const QStringList &fallback) const;
    QStringList takes() const { return strings(QStringLiteral("takes"), _in.takes); }
    // The takes' lengths in seconds (0 when unknown) and their covers: a take made here is in
    // the live context before the card's input catches up with it.
    QList<qint64> durations() const;
    QStringList covers() const { return strings(QStringLiteral("covers"), _in.covers); }
    int index() const;
    std::optional<QString> at(const QStringList &list) const;
    std::optional<QString> shownMusicId() const;
    std::optional<QString> shownExecId() const;
    int trackIndexInGeneration() const;
    QString url() const;
    QString shownTitle() const;
    // "2 / 3" with two takes or more, else empty.
    QString takeChip() const;

    QStringList publishedSet() const;
    bool published() const;
    bool publishing() const { return _publishing; }

    // Publishes (true) or unpublishes the shown take; records the change only when the library
    // reports one. `alive` says whether the card is still shown after each wait.
    QCoro::Task<> setPublished(bool publish, Hooks hooks, std::function<bool()> alive);

private:
    AgentMusicCardInput _in;
    std::optional<Json> _live;
    std::optional<int> _chosenIndex;
    std::optional<QStringList> _publishedOverride;
    bool _publishing = false;
};

} // namespace qh
