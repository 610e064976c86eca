/*
 * Reads audio tags through a function looked up in a separate module. The lookup runs on the first
 * read and its result is kept for the life of the process. Bytes in memory take a detour through a
 * temporary file, because the reader wants a path.
 */
#include "platform/media/audio_metadata.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include "platform/media/tags/audio_tag_reader.h"
#include "platform/os/shared_library.h"

namespace qh::platform::media {

namespace {

using ReadEntry = bool(const QString &, AudioMetadata *);

ReadEntry *readerEntry() {
    // A failed lookup is kept as null too: the warning appears once, and later reads return
    // nothing without trying again.
    static ReadEntry *const entry = [] {
        QString why;
        auto *found = platform::moduleEntry<ReadEntry>(reinterpret_cast<const void *>(&readAudioMetadata),
                                                       TagReaderModule, TagReaderEntry, why);
        if (!found) qWarning().noquote() << "[media] the audio tag reader did not load:" << why;
        return found;
    }();
    return entry;
}

} // namespace

std::optional<AudioMetadata> readAudioMetadata(const QString &path) {
    ReadEntry *entry = readerEntry();
    if (!entry) return std::nullopt;
    AudioMetadata m;
    if (!entry(path, &m)) return std::nullopt;
    return m;
}

std::optional<AudioMetadata> readAudioMetadataOfBytes(const QByteArray &bytes) {
    const QString path = QDir::tempPath() + QStringLiteral("/art_") +
                         QString::number(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000) + QStringLiteral(".mp3");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return std::nullopt;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as failure, so a truncated file is not parsed.
    const bool written = out.write(bytes) == bytes.size();
    // Closing flushes buffered bytes before the reader opens the path.
    out.close();
    std::optional<AudioMetadata> m = written ? readAudioMetadata(path) : std::nullopt;
    QFile::remove(path);
    return m;
}

} // namespace qh::platform::media
