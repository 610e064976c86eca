#pragma once
#include <QString>

namespace qh::platform::media {

struct AudioMetadata;

// The tag reader module (TagLib), built beside the app's library and opened on first use.
inline constexpr const char *TagReaderModule = "libQuarnholdTags.so";
inline constexpr const char *TagReaderEntry = "qh_read_audio_tags";

// Reads `path`'s tags into `out`; false when the file cannot be opened or has no tags. Linked
// directly by programs that read many files (the local service), through the module by the app.
bool readAudioTags(const QString &path, AudioMetadata *out);

} // namespace qh::platform::media
