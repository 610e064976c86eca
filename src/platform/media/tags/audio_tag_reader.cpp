/*
 * Reads the title, artist, album and embedded picture of an audio file through TagLib.
 * readAudioTags() takes the texts from the generic tag and passes the opened file to pictureOf(),
 * because each format stores pictures in its own way. The results are copied into Qt types, so
 * they stay valid after the file is closed.
 */
#include "platform/media/tags/audio_tag_reader.h"

#include <QFile>

#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <tag.h>
#include "platform/media/audio_metadata.h"

namespace qh::platform::media {

namespace {

QString textOf(const TagLib::String &s) { return QString::fromUtf8(s.toCString(true)).trimmed(); }

QByteArray bytesOf(const TagLib::ByteVector &v) { return QByteArray(v.data(), qsizetype(v.size())); }

// The casts find the concrete format, and the first picture with data wins. Formats other than
// MPEG, FLAC and MP4 give an empty array.
QByteArray pictureOf(TagLib::File *file) {
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        if (TagLib::ID3v2::Tag *tag = mpeg->ID3v2Tag())
            for (TagLib::ID3v2::Frame *frame : tag->frameList("APIC"))
                if (auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame))
                    if (!picture->picture().isEmpty()) return bytesOf(picture->picture());
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        for (TagLib::FLAC::Picture *picture : flac->pictureList())
            if (!picture->data().isEmpty()) return bytesOf(picture->data());
    } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        if (TagLib::MP4::Tag *tag = mp4->tag(); tag && tag->contains("covr"))
            for (const TagLib::MP4::CoverArt &art : tag->item("covr").toCoverArtList())
                if (!art.data().isEmpty()) return bytesOf(art.data());
    }
    return {};
}

} // namespace

bool readAudioTags(const QString &path, AudioMetadata *out) {
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileRef ref(name.constData(), /*readAudioProperties=*/false);
    if (ref.isNull() || !ref.tag()) return false;
    const TagLib::Tag *tag = ref.tag();
    out->title = textOf(tag->title());
    out->artist = textOf(tag->artist());
    out->album = textOf(tag->album());
    out->picture = pictureOf(ref.file());
    // A cover alone is enough for true. When all four are empty, `out` has been overwritten all
    // the same, whereas the early return above leaves it untouched.
    return !(out->title.isEmpty() && out->artist.isEmpty() && out->album.isEmpty() && out->picture.isEmpty());
}

} // namespace qh::platform::media
