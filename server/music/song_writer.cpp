/*
 * Turns a song request into a chat prompt and the model's reply into a checked draft with two
 * tunes. write() builds the prompt with messages(), awaits the model and hands its text to read(),
 * which cleans and sifts the tunes. An endpoint failure and an unusable answer come back in
 * separate fields. Once there is a draft, withInstrument() readies a tune for one take, and
 * lrcOf() times the words when the length of the sound is known. No state of a song is kept
 * between calls.
 */
#include "server/music/song_writer.h"

#include <QRegularExpression>
#include "platform/json_fields.h"
#include "server/journal/journal_analysis.h"
#include "server/model/model_settings.h"

namespace qh::server {

namespace {

const char *kSystem =
    "You write songs that are played as instrumental music on the person's computer. Answer with one JSON object only: "
    "{\"title\": short title, \"style\": two or three words of genre, \"mood\": one word, \"lyrics\": the song's words, "
    "verses and a chorus, lines separated by \\n (empty when the song is instrumental), \"tunes\": [two different tunes]}. "
    "Each tune is a complete, valid ABC notation tune (abc2midi must read it) of 16 to 32 bars: the header lines X:1, "
    "T:, M:, L:, Q: (a tempo that fits the style) and K:, then the melody with bar lines. Use plain notes, rests and "
    "simple chords in square brackets; no lyrics lines (w:), no multiple voices, no %%MIDI lines. The two tunes share "
    "the song's feeling but differ in melody or rhythm.";

// Trims before cutting, so blanks at the start do not use up the limit.
QString trimmedLimit(const QString &text, int limit) { return text.trimmed().left(limit); }

// A tune worth handing to abc2midi: it has the reference and key lines and some notes after them.
bool looksLikeTune(const QString &abc) {
    static const QRegularExpression reference(QStringLiteral("^X:\\s*\\d+"), QRegularExpression::MultilineOption);
    static const QRegularExpression key(QStringLiteral("^K:.*$"), QRegularExpression::MultilineOption);
    // The first K: line ends the ABC header, so notes are looked for after it; otherwise letters
    // in the title or the key itself would count. With "K:G" as the last line nothing follows and
    // the tune is refused.
    const auto k = key.match(abc);
    if (!reference.match(abc).hasMatch() || !k.hasMatch()) return false;
    static const QRegularExpression note(QStringLiteral("[A-Ga-g]"));
    return abc.mid(k.capturedEnd()).contains(note);
}

// Models put tunes in code fences and escape new lines twice now and then.
QString cleanTune(QString abc) {
    abc.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Text with at least one real line break is left alone; only a tune that came as a single line
    // has its written-out \n pairs turned into breaks.
    if (!abc.contains(u'\n') && abc.contains(QLatin1String("\\n"))) abc.replace(QLatin1String("\\n"), QLatin1String("\n"));
    // Without the multiline option ^ and $ mean the ends of the whole text, so just an opening and
    // a closing fence are removed. The trim puts them at those ends first.
    static const QRegularExpression fence(QStringLiteral("^```[a-z]*\\s*|\\s*```$"));
    abc = abc.trimmed().remove(fence);
    QStringList lines;
    for (QString line : abc.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("%%MIDI"), Qt::CaseInsensitive)) continue;  // the instrument is ours
        if (line.startsWith(QLatin1String("w:")) || line.startsWith(QLatin1String("W:"))) continue;
        lines << line;
    }
    // Cut before looksLikeTune() sees it, so what is checked is exactly what is kept.
    return lines.join(u'\n').trimmed().left(SongWriter::TuneLimit);
}

QString lrcStamp(double seconds) {
    const qint64 hundredths = qint64(seconds * 100 + 0.5);
    return QStringLiteral("[%1:%2.%3]")
        .arg(hundredths / 6000, 2, 10, QLatin1Char('0'))
        .arg(hundredths / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

Json SongWriter::messages(const SongRequest &request, const QString &again) {
    QString ask = QStringLiteral("Write a song about: ") + trimmedLimit(request.description, 2000);
    if (!request.title.trimmed().isEmpty()) ask += QStringLiteral("\nIts title is: ") + trimmedLimit(request.title, TitleLimit);
    if (!request.style.trimmed().isEmpty()) ask += QStringLiteral("\nMusic style: ") + trimmedLimit(request.style, 120);
    if (!request.mood.trimmed().isEmpty()) ask += QStringLiteral("\nMood: ") + trimmedLimit(request.mood, 120);
    ask += request.instrumental ? QStringLiteral("\nIt is instrumental: leave the lyrics empty.")
                                : QStringLiteral("\nWrite lyrics for it.");
    if (!request.avatarName.trimmed().isEmpty())
        ask += QStringLiteral("\nIt is sung in the voice of ") + trimmedLimit(request.avatarName, 80) + QStringLiteral(".");
    if (!request.journal.isEmpty()) {
        ask += QStringLiteral("\nFrom their journal, for inspiration:");
        for (const QString &entry : request.journal) ask += QStringLiteral("\n- ") + trimmedLimit(entry, 500);
    }
    // A repeated ask carries the whole request again plus the reason, because the conversation is
    // built afresh and does not contain the answer that failed.
    if (!again.isEmpty())
        ask += QStringLiteral("\nThe last tunes could not be played (") + again.left(300) +
               QStringLiteral("). Write two new, simpler tunes in strictly valid ABC notation.");
    return Json::array({Json{{"role", "system"}, {"content", kSystem}}, Json{{"role", "user"}, {"content", ask.toStdString()}}});
}

QCoro::Task<SongWriter::Written> SongWriter::write(ModelSettings settings, SongRequest request, QString again) {
    auto asking = JournalAnalysis::askModel(std::move(settings), messages(request, again), 0.9);
    const JournalAnalysis::ModelText answer = co_await std::move(asking);
    Written out;
    // A failure comes from the asking itself, so there is no text to read and problem stays empty.
    // When read() refuses the answer it is the other way round.
    if (!answer.failure.isEmpty()) {
        out.failure = answer.failure;
        co_return out;
    }
    out.draft = read(answer.text, request, &out.problem);
    co_return out;
}

std::optional<SongDraft> SongWriter::read(const QString &modelText, const SongRequest &request, QString *problem) {
    const auto fail = [problem](const QString &why) -> std::optional<SongDraft> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    // A plain JSON answer is read as it is: fences inside its tunes must not be taken for its own.
    Json answer = parseJson(modelText.trimmed().toUtf8());
    if (!answer.is_object()) answer = JournalAnalysis::jsonObjectIn(modelText);
    if (!answer.is_object() || answer.empty()) return fail(QStringLiteral("the model's answer held no song"));
    SongDraft draft;
    const QString asked = trimmedLimit(request.title, TitleLimit);
    // The person's title wins over the model's, whereas style and mood below take the model's word
    // first and fall back to the request.
    draft.title = !asked.isEmpty() ? asked : trimmedLimit(json::text(answer, "title"), TitleLimit);
    if (draft.title.isEmpty()) draft.title = QStringLiteral("Untitled Song");
    draft.style = trimmedLimit(json::text(answer, "style"), 120);
    if (draft.style.isEmpty()) draft.style = trimmedLimit(request.style, 120);
    draft.mood = trimmedLimit(json::text(answer, "mood"), 60);
    if (draft.mood.isEmpty()) draft.mood = trimmedLimit(request.mood, 60);
    // For an instrumental the lyrics stay empty even if the model wrote some.
    if (!request.instrumental) {
        QString lyrics = json::text(answer, "lyrics");
        // The same double escape as in cleanTune(); left in, lrcOf() would treat the whole song as
        // one line.
        if (!lyrics.contains(u'\n') && lyrics.contains(QLatin1String("\\n"))) lyrics.replace(QLatin1String("\\n"), QLatin1String("\n"));
        draft.lyrics = trimmedLimit(lyrics, LyricsLimit);
    }
    QStringList tunes;
    if (const Json *list = json::array(json::member(answer, "tunes")))
        for (const Json &t : *list)
            if (t.is_string()) tunes << cleanTune(QString::fromStdString(t.get<std::string>()));
    // A lone "tune" is accepted too. It is added last, so it gets a place only when the list has
    // left one.
    if (const QString one = json::text(answer, "tune"); !one.isEmpty()) tunes << cleanTune(one);
    for (const QString &t : tunes)
        if (looksLikeTune(t) && draft.tunes.size() < 2) draft.tunes << t;
    // Unusable tunes are skipped: of three whose first lacks a K: line, the second and third are
    // kept. With the doubling below, a returned draft holds exactly two.
    if (draft.tunes.isEmpty()) return fail(QStringLiteral("the model wrote no tune in ABC notation"));
    if (draft.tunes.size() == 1) draft.tunes << draft.tunes.front();  // the second take plays it on another instrument
    return draft;
}

QString SongWriter::lrcOf(const QString &lyrics, double seconds) {
    QStringList lines;
    for (const QString &line : lyrics.split(u'\n'))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    // Without lines the step below would divide by zero, and without a length every stamp would be
    // the same.
    if (lines.isEmpty() || seconds <= 0) return {};
    QString out;
    // Each stamp marks the start of a line's share: four lines over 120 seconds get 0, 30, 60 and
    // 90.
    const double step = seconds / lines.size();
    for (int i = 0; i < lines.size(); ++i) out += lrcStamp(step * i) + lines[i] + u'\n';
    return out;
}

QString SongWriter::withInstrument(const QString &abc, int take, const QString &style) {
    // General MIDI programs: take 1 on the style's lead instrument, take 2 on a softer one.
    const QString s = style.toLower();
    int first = 0, second = 48;  // piano, strings
    // The first matching branch wins, so the order decides mixed styles: "folk rock" takes 29 and
    // 30, "jazz pop" takes 4 and 65. A style that matches nothing keeps 0 and 48.
    if (s.contains(QLatin1String("rock")) || s.contains(QLatin1String("metal"))) first = 29, second = 30;
    else if (s.contains(QLatin1String("folk")) || s.contains(QLatin1String("country")) || s.contains(QLatin1String("acoustic"))) first = 25, second = 73;
    else if (s.contains(QLatin1String("jazz")) || s.contains(QLatin1String("blues"))) first = 4, second = 65;
    else if (s.contains(QLatin1String("electro")) || s.contains(QLatin1String("synth")) || s.contains(QLatin1String("dance")) || s.contains(QLatin1String("pop"))) first = 81, second = 88;
    else if (s.contains(QLatin1String("ambient")) || s.contains(QLatin1String("chill")) || s.contains(QLatin1String("lo-fi"))) first = 89, second = 4;
    else if (s.contains(QLatin1String("classical")) || s.contains(QLatin1String("orchestra"))) first = 48, second = 40;
    const int program = take == 0 ? first : second;
    // The instrument line goes right after the key line, where abc2midi reads it for the tune's voice.
    QStringList lines = abc.split(u'\n');
    // Stops after the first K: line, since one further down is a key change within the tune. A
    // text without any comes back with no instrument line. Nothing is removed here: cleanTune()
    // has already dropped the model's own %%MIDI lines.
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("K:"))) {
            lines.insert(i + 1, QStringLiteral("%%MIDI program %1").arg(program));
            break;
        }
    return lines.join(u'\n') + u'\n';
}

} // namespace qh::server
