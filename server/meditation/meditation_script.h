#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh::server {

// What the model is asked for a meditation, what is kept of its answer, and how the script is
// cut into the pieces that are spoken and the silences between them.
class MeditationScript {
public:

    QString title;
    QString goal;
    QStringList chakras;
    QString script;

    // The Chat Completions messages for one generation: the person's recent entries, their
    // avatar, the chosen minutes and an optional focus.
    static Json messages(const Json &journalData, int minutes, const QString &focus);

    struct Checked;
    static Checked check(const QString &modelText);

    // One piece of the audio: text to speak, or a silence.
    struct Piece {
        QString text;          // empty for a silence
        double silence = 0;    // seconds, for a silence
        QString marker;        // "[pause:N]" when the script asked for this silence
    };
    // The script in spoken order. Silences follow sentences, and are lengthened evenly so that
    // the whole comes near the chosen minutes at the given speaking rate.
    static QList<Piece> pieces(const QString &script, int minutes, int wordsPerMinute);
    // Seconds the pieces last at that rate (speech estimated from its word count).
    static double estimatedSeconds(const QList<Piece> &pieces, int wordsPerMinute);

    static constexpr double SentenceGap = 0.9;
    static constexpr double LongestGap = 14.0;
};

struct MeditationScript::Checked {
    std::optional<MeditationScript> script;
    QString problem;
};

} // namespace qh::server
