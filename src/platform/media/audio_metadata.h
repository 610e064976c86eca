#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace qh::platform::media {

// What an audio file's own tags say of it (ID3, Vorbis comments, MP4 atoms, …).
struct AudioMetadata {
    QString title;
    QString artist;
    QString album;
    QByteArray picture;  // the first embedded picture's bytes, of whatever type; empty when none
};

// Reads the tags of the file at `path` through the tag reader module, opened on first use so
// that start-up never loads it. None when the file has no readable tags or the module is missing.
std::optional<AudioMetadata> readAudioMetadata(const QString &path);

// Writes `bytes` to a temporary file, reads its tags as those of an MP3 file and removes the
// file again; none when the file cannot be written or holds no tags.
std::optional<AudioMetadata> readAudioMetadataOfBytes(const QByteArray &bytes);

} // namespace qh::platform::media
