/*
 * Runs a tune through three command-line programs in turn, each reading the file the one before it
 * wrote into a temporary folder. render() drives the steps with run(), which awaits one process
 * and reports its success and output. The first step that fails ends the work with a readable text
 * in failure. The finished MP3 is returned in memory, since the folder goes when render() ends.
 * missing() and soundfont() look at the computer afresh on each call.
 */
#include "server/music/tune_renderer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoroprocess.h>
#include "platform/media/id3_tags.h"

namespace qh::server {

namespace {

struct Ran {
    bool ok = false;
    QString output;  // standard output and error together
};

QCoro::Task<Ran> run(QString program, QStringList arguments, QString folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    // abcErrors() has to find the error lines whichever stream the program wrote them to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A program that tries to read input gets end of file at once instead of waiting until the
    // time limit.
    process.setStandardInputFile(QProcess::nullDevice());
    auto coro = qCoro(process);
    const bool started = co_await coro.start(program, arguments);
    if (!started) co_return Ran{false, program + QStringLiteral(" could not be started")};
    co_await coro.waitForFinished(TuneRenderer::StepLimit);
    // The wait also returns at the limit, so the state tells a finished program from one still
    // running. The second wait lets the killed process end before its QProcess is destroyed; it
    // blocks the thread for one second at most.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        co_return Ran{false, program + QStringLiteral(" took too long")};
    }
    const QString output = QString::fromUtf8(process.readAll());
    // An exit code means nothing after a crash, so a normal exit is required as well.
    co_return Ran{process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output};
}

// abc2midi answers 0 even when it could not read the tune: its own error lines say so.
QString abcErrors(const QString &output) {
    QStringList errors;
    for (const QString &line : output.split(u'\n'))
        if (line.startsWith(QLatin1String("Error"))) errors << line.trimmed();
    return errors.mid(0, 3).join(QStringLiteral("; "));
}

// Seconds of 16-bit stereo PCM in a WAV file of this size (the 44-byte header left out).
double wavSeconds(qint64 bytes, int rate) { return bytes <= 44 ? 0 : double(bytes - 44) / (rate * 4.0); }

// Cuts the title, artist and genre; the lyrics do not pass through here.
QString tagValue(const QString &text) { return text.left(2000); }

} // namespace

QString TuneRenderer::soundfont() {
    // The first readable path wins, and a file that exists but cannot be read is passed over.
    for (const char *path : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                             "/usr/share/soundfonts/default.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
        if (QFileInfo(QString::fromLatin1(path)).isReadable()) return QString::fromLatin1(path);
    return {};
}

QString TuneRenderer::missing() {
    // Gathers every gap instead of stopping at the first, so one message can name all that has to
    // be installed.
    QStringList gone;
    for (const char *program : {"abc2midi", "fluidsynth", "ffmpeg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) gone << QString::fromLatin1(program);
    if (soundfont().isEmpty()) gone << QStringLiteral("a General MIDI soundfont (fluid-soundfont-gm)");
    return gone.join(QStringLiteral(", "));
}

QCoro::Task<TuneRenderer::Rendered> TuneRenderer::render(QString abc, Tags tags) {
    QTemporaryDir folder;
    if (!folder.isValid()) co_return Rendered{{}, 0, QStringLiteral("no room for the song's working files")};
    const QString dir = folder.path();
    {
        // The enclosing block closes the file, which flushes its buffer before abc2midi opens it.
        QFile file(dir + QStringLiteral("/tune.abc"));
        if (!file.open(QIODevice::WriteOnly) || file.write(abc.toUtf8()) < 0)
            co_return Rendered{{}, 0, QStringLiteral("the tune could not be written down")};
    }
    auto reading = run(QStringLiteral("abc2midi"), {QStringLiteral("tune.abc"), QStringLiteral("-o"), QStringLiteral("tune.mid")}, dir);
    const Ran midi = co_await std::move(reading);
    const QString errors = abcErrors(midi.output);
    // A tune.mid can exist although part of the tune was not understood, so a single error line is
    // enough to refuse it.
    if (!midi.ok || !QFileInfo::exists(dir + QStringLiteral("/tune.mid")) || !errors.isEmpty())
        co_return Rendered{{}, 0, QStringLiteral("the tune is not valid ABC notation") +
                                      (errors.isEmpty() ? QString() : QStringLiteral(" (") + errors + u')')};

    // FluidSynth and the length calculation share this rate; if they differed, the seconds would
    // be wrong.
    constexpr int rate = 44100;
    auto playing = run(QStringLiteral("fluidsynth"),
                       {QStringLiteral("-ni"), QStringLiteral("-q"), QStringLiteral("-g"), QStringLiteral("0.7"), QStringLiteral("-r"),
                        QString::number(rate), QStringLiteral("-F"), QStringLiteral("tune.wav"), soundfont(), QStringLiteral("tune.mid")},
                       dir);
    const Ran sound = co_await std::move(playing);
    const QFileInfo wav(dir + QStringLiteral("/tune.wav"));
    if (!sound.ok || !wav.exists()) co_return Rendered{{}, 0, QStringLiteral("FluidSynth could not play the tune")};
    // A stereo 16-bit frame takes 4 bytes, so at 44100 a file of 1764044 bytes lasts 10 seconds.
    // The cap matches the -t given to ffmpeg: a 400-second WAV is reported as 300, the length the
    // MP3 is cut to.
    const double seconds = std::min(wavSeconds(wav.size(), rate), double(LongestSeconds));
    if (seconds < ShortestSeconds) co_return Rendered{{}, 0, QStringLiteral("the tune has hardly any notes")};

    // ffmpeg writes lyrics only as a user text frame; the tag is ours, with a real USLT frame.
    const QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                QStringLiteral("-i"), QStringLiteral("tune.wav"), QStringLiteral("-t"), QString::number(LongestSeconds),
                                QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"), QStringLiteral("-q:a"), QStringLiteral("4"),
                                QStringLiteral("-id3v2_version"), QStringLiteral("0"), QStringLiteral("take.mp3")};
    auto encoding = run(QStringLiteral("ffmpeg"), arguments, dir);
    const Ran encoded = co_await std::move(encoding);
    QFile mp3(dir + QStringLiteral("/take.mp3"));
    if (!encoded.ok || !mp3.open(QIODevice::ReadOnly)) co_return Rendered{{}, 0, QStringLiteral("ffmpeg could not make the MP3")};
    platform::media::Id3TagContent content;
    content.textFrames = {{"TIT2", tagValue(tags.title)}, {"TPE1", tagValue(tags.artist)}, {"TCON", tagValue(tags.genre)},
                          {"TALB", QStringLiteral("Quarnhold")}};
    content.lyrics = tags.lyrics;
    // The tag goes in front of the sound, where ID3v2 readers look for it.
    QByteArray tagged = platform::media::writeId3v24(content) + platform::media::withoutId3v2(mp3.readAll());
    co_return Rendered{std::move(tagged), seconds, {}};
}

} // namespace qh::server
