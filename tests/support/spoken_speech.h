#pragma once
#include <QByteArray>
#include <QString>

namespace qh::test {

// What espeak-ng says in the US English Klatt voice (the one the offline recogniser hears best),
// as a WAV file at espeak-ng's own rate. It is spoken by espeak-ng's own program: the library
// keeps state from one piece of speech to the next within a process, so the same words spoken
// twice in one process are not the same samples, and the recogniser does not always hear them
// alike. A process of its own says them the same way every time. Empty when espeak-ng is missing.
QByteArray spokenWav(const QString &words, int wordsPerMinute = 160);

} // namespace qh::test
