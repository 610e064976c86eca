/*
 * Turns the playing track's lyrics into cleaned display lines and keeps the index of the line that
 * playback has reached. A track change goes through load, which parses text the track carries or
 * starts a coroutine that reads the file. Both paths end in show, which replaces the whole state
 * and then runs followPosition; a position change runs followPosition alone. _loadedKey links the
 * steps: it tells a repeated report from a new track, and a late file read from a current one.
 */
#include "kit/player/desktop_lyrics_panel_state.h"

#include <QRegularExpression>
#include "platform/async/fire_and_forget.h"
#include "services/music/background_music_service.h"
#include "services/music/lyrics_extractor.h"
#include "services/music/lyrics_parser.h"

namespace qh {

DesktopLyricsPanelState::DesktopLyricsPanelState(QObject *parent) : DesktopLyricsPanelState(nullptr, parent) {}

DesktopLyricsPanelState::DesktopLyricsPanelState(BackgroundMusicService *player, QObject *parent)
    : QObject(parent), _player(player ? player : &BackgroundMusicService::instance()) {
    BackgroundMusicService *p = _player.data();
    connect(p, &BackgroundMusicService::currentTrackChanged, this, [this] { load(this->player().currentTrack()); });
    connect(p, &BackgroundMusicService::positionChanged, this, &DesktopLyricsPanelState::followPosition);
    // A track that is already set gives no change signal to a panel created now, so it is loaded
    // by hand.
    load(p->currentTrack());
}

BackgroundMusicService &DesktopLyricsPanelState::player() const { return *_player; }

QString DesktopLyricsPanelState::cleanForDisplay(const QString &text) {
    static const QRegularExpression squares(QStringLiteral("\\[[^\\]\\n]*\\]"));
    static const QRegularExpression rounds(QStringLiteral("\\([^)\\n]*\\)"));
    static const QRegularExpression leftovers(QStringLiteral("[\\[\\]()]"));
    static const QRegularExpression punctuation(QStringLiteral("[,.;\"'\\x{201C}\\x{201D}\\x{2018}\\x{2019}]"));
    QString out = text;
    // Bracket pairs go with their content first, and only then stray brackets: "[Chorus] Hello
    // (oh), my friend" ends as "Hello my friend". The other order would leave "Chorus" and "oh" in
    // the line.
    out.remove(squares).remove(rounds).remove(leftovers).remove(punctuation);
    out = out.simplified();
    // A line such as "[Chorus]" is empty by now, and out[0] below needs at least one character.
    if (out.isEmpty()) return out;
    out = out.toLower();
    // Sentence case keeps the pronoun: "my sister and i" reads as a typo.
    static const QRegularExpression pronoun(QStringLiteral("\\bi\\b"));
    out.replace(pronoun, QStringLiteral("I"));
    out[0] = out[0].toUpper();
    return out;
}

QList<DesktopLyricsPanelState::DisplayLine> DesktopLyricsPanelState::displayLinesOf(const LyricsData &lyrics) {
    QList<DisplayLine> out;
    for (const LyricsLine &line : lyrics.lines) {
        QString shown = cleanForDisplay(line.text);
        // Lines that clean to nothing are dropped here, before indexes are taken, so an index
        // counts shown lines only.
        if (!shown.isEmpty()) out.push_back({line.timestamp, std::move(shown)});
    }
    return out;
}

int DesktopLyricsPanelState::lineIndexAt(const QList<DisplayLine> &lines, std::chrono::microseconds position) {
    // The scan stops at the first later line, so it relies on ascending timestamps. With lines at
    // 1, 3 and 5 s, position 3 s stops at index 2 and gives 1; an empty list gives -1.
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].timestamp > position) return i - 1;
    return int(lines.size()) - 1;
}

void DesktopLyricsPanelState::load(const std::optional<MusicTrack> &track) {
    if (!track) {
        // Without a key, a file read still running no longer matches and its answer is dropped.
        _loadedKey.reset();
        show(nullptr);
        return;
    }
    // The player reports one track more than once; a running read of its file is not restarted.
    // The same song with lyrics it lacked before (its library record) is read again.
    const QString key = track->url + u'\n' + track->lyricsLrc.value_or(QString()) + u'\n' + track->lyricsPlain.value_or(QString());
    if (_loadedKey == key) return;
    _loadedKey = key;
    if (!track->lyricsLrc.value_or(QString()).isEmpty()) return show(LyricsParser::parseLrc(*track->lyricsLrc));
    if (!track->lyricsPlain.value_or(QString()).isEmpty()) return show(LyricsParser::parsePlainText(*track->lyricsPlain));
    // Neither text: the lyrics may sit in the file's tags.
    _loading = true;
    // The previous song's lines go at once, so they are not shown while the file is read; show
    // ends the loading state.
    _lyrics.reset();
    _displayLines.clear();
    _lines.clear();
    _currentLine = -1;
    emit lyricsChanged();
    emit currentLineChanged();
    platform::fireAndForget(extractFor(this, track->url, key), QStringLiteral("[lyrics]"));
}

QCoro::Task<> DesktopLyricsPanelState::extractFor(QPointer<DesktopLyricsPanelState> self, QString url, QString key) {
    auto extracting = LyricsExtractor::extractLyrics(url);
    LyricsDataPtr found = co_await std::move(extracting);
    // A newer track (or none) wins over a late answer.
    if (!self || self->_loadedKey != key) co_return;
    self->show(std::move(found));
}

void DesktopLyricsPanelState::show(LyricsDataPtr found) {
    // No result and a result without lyrics both become null, which is what hasLyrics tests.
    _lyrics = found && found->hasLyrics() ? std::move(found) : nullptr;
    _loading = false;
    _displayLines = _lyrics ? displayLinesOf(*_lyrics) : QList<DisplayLine>();
    _lines.clear();
    for (const DisplayLine &line : _displayLines) _lines << line.text;
    _currentLine = -1;
    emit lyricsChanged();
    emit currentLineChanged();
    followPosition();
}

void DesktopLyricsPanelState::followPosition() {
    const int index = lineIndexAt(_displayLines, player().position());
    // Position changes within one line stop here, so listeners hear of line changes only.
    if (index == _currentLine) return;
    _currentLine = index;
    emit currentLineChanged();
}

} // namespace qh
