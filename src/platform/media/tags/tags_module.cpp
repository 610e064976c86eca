// The tag reader as a module of its own: TagLib is loaded only when a cover or a tag is read.
#include "platform/media/tags/audio_tag_reader.h"

extern "C" Q_DECL_EXPORT bool qh_read_audio_tags(const QString &path, qh::platform::media::AudioMetadata *out) {
    return qh::platform::media::readAudioTags(path, out);
}
