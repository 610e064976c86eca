/*
 * Runs espeak-ng as a child process and takes the WAV from its standard output.
 */
#include "spoken_speech.h"

#include <QProcess>

namespace qh::test {

QByteArray spokenWav(const QString &words, int wordsPerMinute) {
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us+klatt2"), QStringLiteral("-s"),
                                               QString::number(wordsPerMinute), QStringLiteral("--stdout"), words});
    // A missing program, a crash, an error code or a minute without finishing gives an empty
    // result; the QProcess destructor kills a child still running.
    if (!espeak.waitForFinished(60000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0) return {};
    const QByteArray wav = espeak.readAllStandardOutput();
    return wav.startsWith("RIFF") ? wav : QByteArray();
}

} // namespace qh::test
