#pragma once
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <qcorotask.h>
#include "server/media/media_settings.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// Pictures drawn after their request was answered write back only while the server stands:
// the routes keep the owner, each drawing in flight the shared flag.
struct Drawings {
    ServerContext *ctx = nullptr;
    bool open = true;
};
struct DrawingsOwner {
    std::shared_ptr<Drawings> drawings;
    explicit DrawingsOwner(ServerContext *ctx) : drawings(std::make_shared<Drawings>(Drawings{ctx, true})) {}
    DrawingsOwner(const DrawingsOwner &) = delete;
    DrawingsOwner &operator=(const DrawingsOwner &) = delete;
    ~DrawingsOwner() { drawings->open = false; }
};

// Pictures, speech and transcriptions through the OpenAI-compatible endpoints the person sets
// up, with the engines of this computer where Debian has one: pictures for the agent's image
// takes and social posts, speech read aloud (espeak-ng without an endpoint) and dictation
// (PocketSphinx without an endpoint).
class MediaEndpoints {
public:
    MediaEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    static constexpr const char *StatusPath = "/api/speech/status";
    static constexpr const char *PicturePath = "/api/studio/gen-frame";
    static constexpr const char *SpeechPath = "/api/speech/synthesize";
    static constexpr const char *TranscriptionPath = "/api/speech/transcribe";
    // A social post's picture: answered with an execution id, made in the background.
    static constexpr const char *PostPicturePath = "/n8n/execute/post-image";
    // The offline engine hears at most this much of one recording.
    static constexpr int OfflineSecondsLimit = 120;

    // Keeps bytes under the person's own storage path and answers their download address;
    // throws when storage refused them.
    static QCoro::Task<QString> store(ServerContext &context, QString path, QByteArray data, QString mimeType);

    // Makes a picture through the endpoint and keeps it at path, after the caller has answered;
    // then, only while the server stands, done gets its address, or an empty address and the
    // failure's words (never the prompt).
    using Drawn = std::function<void(ServerContext &context, const QString &url, const QString &error)>;
    static void drawLater(std::shared_ptr<Drawings> drawings, MediaSettings settings, QString prompt, QString size, QString path,
                          Drawn done);
};

} // namespace qh::server
