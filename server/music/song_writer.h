#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::server {

struct ModelSettings;

// What the person asked a song for, from the agent's call or the song form.
struct SongRequest {
    QString description;  // what the song is about
    QString title;        // only when they named one
    QString style;
    QString mood;
    bool instrumental = false;
    QString avatarId;
    QString avatarName;
    QStringList journal;  // a few recent journal entries, newest first
};

// The model's song: words and two tunes in ABC notation.
struct SongDraft {
    QString title;
    QString style;
    QString mood;
    QString lyrics;
    QStringList tunes;  // two, one per take
};

// Asks the configured model for a song and reads its answer. The words are the model's; the
// music is two short ABC tunes that this computer can play.
class SongWriter {
public:
    SongWriter() = delete;

    // The chat messages of one request; `again` names the tune that would not play.
    static Json messages(const SongRequest &request, const QString &again = {});
    // The draft in the model's answer, or none when it holds no usable tune; `problem` says why.
    static std::optional<SongDraft> read(const QString &modelText, const SongRequest &request, QString *problem = nullptr);
    // One ask and its reading: the draft, or the endpoint's failure, or the problem to name when asked again.
    struct Written {
        std::optional<SongDraft> draft;
        QString failure;
        QString problem;
    };
    static QCoro::Task<Written> write(ModelSettings settings, SongRequest request, QString again);
    // Line-timed lyrics: the lines spread evenly over the take, blank lines dropped.
    static QString lrcOf(const QString &lyrics, double seconds);
    // The tune with its instrument set for take `take` (0 or 1) and any instrument line of the model's removed.
    static QString withInstrument(const QString &abc, int take, const QString &style);

    static constexpr int TitleLimit = 80;
    static constexpr int LyricsLimit = 4000;
    static constexpr int TuneLimit = 6000;
};

} // namespace qh::server
