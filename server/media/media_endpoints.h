#pragma once
#include <QByteArray>
#include <QString>
#include <qcorotask.h>

namespace qh::server {

class RouteTable;
struct ServerContext;

// Pictures, speech and transcriptions through the OpenAI-compatible endpoints the person sets
// up, with the engines of this computer where Debian has one: pictures for the agent's image
// takes and avatars, speech read aloud (espeak-ng without an endpoint) and dictation
// (PocketSphinx without an endpoint).
class MediaEndpoints {
public:
    MediaEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    static constexpr const char *StatusPath = "/api/speech/status";
    static constexpr const char *PicturePath = "/api/studio/gen-frame";
    static constexpr const char *SpeechPath = "/api/speech/synthesize";
    static constexpr const char *TranscriptionPath = "/api/speech/transcribe";
    // The offline engine hears at most this much of one recording.
    static constexpr int OfflineSecondsLimit = 120;

    // Keeps bytes under the person's own storage path and answers their download address;
    // throws when storage refused them.
    static QCoro::Task<QString> store(ServerContext &context, QString path, QByteArray data, QString mimeType);
};

} // namespace qh::server
