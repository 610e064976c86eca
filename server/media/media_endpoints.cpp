#include "server/media/media_endpoints.h"

#include <QDebug>
#include <QUuid>
#include <QtConcurrent>
#include <qcorofuture.h>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/json_fields.h"
#include "server/http_types.h"
#include "server/media/media_endpoint.h"
#include "server/media/media_settings.h"
#include "server/media/offline_transcriber.h"
#include "platform/media/wav_audio.h"
#include "server/meditation/espeak_voice.h"
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

namespace {

using Kind = MediaSettings::Kind;

QString newPictureId() { return QUuid::createUuid().toString(QUuid::Id128).left(20); }

Reply endpointFailure(const MediaEndpoint::Result &r) { return Reply::detail(r.status, r.error); }

// The image take's caller reads "message"; the rest read "detail": both carry the words.
Reply pictureFailure(int status, const QString &text) {
    return Reply::json(status, Json{{"detail", text.toStdString()}, {"message", text.toStdString()}});
}

QCoro::Task<Reply> makePicture(ServerContext *context, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return pictureFailure(400, QStringLiteral("The body must be a JSON object."));
    const QString prompt = json::string(*body, "prompt").trimmed();
    if (prompt.isEmpty()) co_return pictureFailure(400, QStringLiteral("Describe the picture to make."));
    auto loading = MediaSettings::load(context->dataDirectory, Kind::Image);
    const MediaSettings settings = co_await std::move(loading);
    if (!settings.usable()) co_return pictureFailure(501, settings.problem);
    // References are not sent: the generations call takes words only, so an edit is described.
    auto making = MediaEndpoint::image(settings, prompt, MediaEndpoint::sizeFor(json::string(*body, "aspectRatio")));
    const MediaEndpoint::Result made = co_await std::move(making);
    if (!made.ok()) co_return pictureFailure(made.status, made.error);
    QString url;
    try {
        auto storing = MediaEndpoints::store(*context, QStringLiteral("users/%1/generated/studio_imggen-%2.png").arg(r.uid, newPictureId()),
                                             made.data, QString::fromLatin1(made.mimeType));
        url = co_await std::move(storing);
    } catch (const std::exception &e) {
        co_return pictureFailure(500, QStringLiteral("The picture was made but could not be saved: ") + QString::fromUtf8(e.what()));
    }
    co_return Reply::json(Json{{"url", url.toStdString()}, {"modelId", settings.endpoint.model.toStdString()}});
}

QCoro::Task<Reply> speak(ServerContext *context, Request r) {
    const std::optional<Json> body = r.jsonObject();
    const QString text = body ? json::string(*body, "text").trimmed() : QString();
    if (text.isEmpty()) co_return Reply::detail(400, QStringLiteral("There is nothing to read aloud."));
    if (text.size() > MediaEndpoint::SpeechTextLimit)
        co_return Reply::detail(413, QStringLiteral("The text to read aloud is longer than %1 characters.").arg(MediaEndpoint::SpeechTextLimit));
    auto loading = MediaSettings::load(context->dataDirectory, Kind::Speech);
    const MediaSettings settings = co_await std::move(loading);
    if (settings.usable()) {
        auto speaking = MediaEndpoint::speech(settings, text);
        const MediaEndpoint::Result spoken = co_await std::move(speaking);
        if (!spoken.ok()) co_return endpointFailure(spoken);
        Reply reply;
        reply.contentType = spoken.mimeType;
        reply.body = spoken.data;
        reply.withHeader("X-Speech-Engine", "endpoint");
        co_return reply;
    }
    // No endpoint: espeak-ng on a worker thread (it takes about a tenth of the speech's length).
    auto working = QtConcurrent::run([text] { return EspeakVoice::speak(text, QStringLiteral("en-us"), 170); });
    const EspeakVoice::Spoken spoken = co_await std::move(working);
    if (!spoken.ok || EspeakVoice::sampleRate() <= 0)
        co_return Reply::detail(503, QStringLiteral("Speech is not available: espeak-ng could not start (is the espeak-ng-data package installed?)."));
    Reply reply;
    reply.contentType = "audio/wav";
    reply.body = platform::WavAudio::wrap(spoken.pcm, EspeakVoice::sampleRate());
    reply.withHeader("X-Speech-Engine", "espeak-ng");
    co_return reply;
}

QCoro::Task<Reply> transcribe(ServerContext *context, Request r) {
    if (r.body.size() > MediaEndpoint::AudioLimit)
        co_return Reply::detail(413, QStringLiteral("The recording is larger than %1 MiB.").arg(MediaEndpoint::AudioLimit / (1024 * 1024)));
    const QByteArray type = MediaEndpoint::audioTypeOf(r.body);
    if (type.isEmpty()) co_return Reply::detail(400, QStringLiteral("The recording is not audio."));
    auto loading = MediaSettings::load(context->dataDirectory, Kind::Transcription);
    const MediaSettings settings = co_await std::move(loading);
    if (settings.usable()) {
        auto hearing = MediaEndpoint::transcribe(settings, r.body, type);
        const MediaEndpoint::Result heard = co_await std::move(hearing);
        if (!heard.ok()) co_return endpointFailure(heard);
        co_return Reply::json(Json{{"text", heard.text.toStdString()}, {"engine", "endpoint"}});
    }
    std::optional<QByteArray> pcm = platform::WavAudio::mono16k(r.body);
    if (!pcm)
        co_return Reply::detail(415, QStringLiteral("Without a transcription endpoint only 16-bit PCM WAV recordings can be "
                                                    "transcribed here. Set %1 to transcribe other audio.")
                                         .arg(QString::fromLatin1(MediaSettings::TranscribeModelVariable)));
    pcm->truncate(qsizetype(MediaEndpoints::OfflineSecondsLimit) * 16000 * 2);
    auto working = QtConcurrent::run([samples = std::move(*pcm)] { return OfflineTranscriber::transcribe(samples); });
    const std::optional<QString> words = co_await std::move(working);
    if (!words)
        co_return Reply::detail(503, QStringLiteral("Speech recognition is not available: the PocketSphinx model is missing "
                                                    "(install pocketsphinx-en-us), and %1 is not set.")
                                         .arg(QString::fromLatin1(MediaSettings::TranscribeModelVariable)));
    co_return Reply::json(Json{{"text", words->toStdString()}, {"engine", "pocketsphinx"}});
}

} // namespace

QCoro::Task<QString> MediaEndpoints::store(ServerContext &context, QString path, QByteArray data, QString mimeType) {
    const platform::cloud::StorageReference ref = context.cloud->storage().ref(path);
    auto upload = ref.putData(std::move(data), platform::cloud::SettableMetadata{mimeType, std::nullopt, {}});
    auto storing = upload->result();
    co_await std::move(storing);
    auto addressing = ref.getDownloadURL();
    co_return co_await std::move(addressing);
}

void MediaEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    // Which engine answers each kind of call now, so the app can say "not available" up front.
    routes.add("GET", QString::fromLatin1(StatusPath), Access::Person, [ctx](Request) -> QCoro::Task<Reply> {
        const QString dir = ctx->dataDirectory;
        auto images = MediaSettings::load(dir, Kind::Image);
        const bool pictures = (co_await std::move(images)).usable();
        auto speech = MediaSettings::load(dir, Kind::Speech);
        const bool speechEndpoint = (co_await std::move(speech)).usable();
        auto hearing = MediaSettings::load(dir, Kind::Transcription);
        const bool hearingEndpoint = (co_await std::move(hearing)).usable();
        const char *transcription = hearingEndpoint ? "endpoint" : OfflineTranscriber::available() ? "pocketsphinx" : "none";
        const char *voice = speechEndpoint ? "endpoint" : EspeakVoice::sampleRate() > 0 ? "espeak-ng" : "none";
        co_return Reply::json(Json{{"pictures", pictures ? "endpoint" : "none"}, {"speech", voice}, {"transcription", transcription}});
    });
    routes.add("POST", QString::fromLatin1(PicturePath), Access::Person, [ctx](Request r) { return makePicture(ctx, std::move(r)); });
    routes.add("POST", QString::fromLatin1(SpeechPath), Access::Person, [ctx](Request r) { return speak(ctx, std::move(r)); });
    routes.add("POST", QString::fromLatin1(TranscriptionPath), Access::Person, [ctx](Request r) { return transcribe(ctx, std::move(r)); });
}

} // namespace qh::server
