/*
 * Serves the routes for pictures, speech and transcriptions, and reports which engine would answer
 * each. The handlers check the request, load the settings for their kind and call MediaEndpoint;
 * speech and transcription turn to a local engine on a worker thread when no endpoint is usable,
 * while pictures have no such fallback. A studio picture is made and stored before its request is
 * answered. A post's picture is answered at once and drawn afterwards, its progress kept in a
 * database document, with the shared Drawings flag telling the background work whether the server
 * context may still be touched.
 */
#include "server/media/media_endpoints.h"

#include <QDebug>
#include <QUuid>
#include <QtConcurrent>
#include <qcorofuture.h>

#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/mutation.h"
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

// Twenty of the UUID's 32 hex digits make 80 bits, of which six are fixed by the UUID format,
// leaving 74 random ones. That is enough for names to be used without looking for an existing one.
QString newPictureId() { return QUuid::createUuid().toString(QUuid::Id128).left(20); }

// The status passes through unchanged, so the caller sees the difference between 424 (do not
// retry), 429 and 504 that MediaEndpoint worked out.
Reply endpointFailure(const MediaEndpoint::Result &r) { return Reply::detail(r.status, r.error); }

// The image take and the post picture read "message" (the post picture "success" too); the rest
// read "detail": all carry the words.
Reply pictureFailure(int status, const QString &text) {
    return Reply::json(status, Json{{"detail", text.toStdString()}, {"message", text.toStdString()}, {"success", false}});
}

// The request stays open through both the generation and the upload, so the caller gets a finished
// address. The prompt's length is left to MediaEndpoint::image, which answers 400 beyond its
// limit.
QCoro::Task<Reply> makePicture(ServerContext *context, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return pictureFailure(400, QStringLiteral("The body must be a JSON object."));
    const QString prompt = json::string(*body, "prompt").trimmed();
    if (prompt.isEmpty()) co_return pictureFailure(400, QStringLiteral("Describe the picture to make."));
    // Loaded for each request and not held by the route. An unusable result ends in 501 with the
    // settings' own explanation.
    auto loading = MediaSettings::load(context->dataDirectory, Kind::Image);
    const MediaSettings settings = co_await std::move(loading);
    if (!settings.usable()) co_return pictureFailure(501, settings.problem);
    // References are not sent: the generations call takes words only, so an edit is described.
    auto making = MediaEndpoint::image(settings, prompt, MediaEndpoint::sizeFor(json::string(*body, "aspectRatio")));
    const MediaEndpoint::Result made = co_await std::move(making);
    if (!made.ok()) co_return pictureFailure(made.status, made.error);
    QString url;
    // store() throws when storage refuses the bytes. Caught here, the failure still reaches the
    // caller in the usual JSON form and says that the picture itself was made.
    try {
        // The folder comes from the request's uid and never from its body, so a caller cannot
        // choose another person's path; the new id keeps earlier pictures from being overwritten.
        auto storing = MediaEndpoints::store(*context, QStringLiteral("users/%1/generated/studio_imggen-%2.png").arg(r.uid, newPictureId()),
                                             made.data, QString::fromLatin1(made.mimeType));
        url = co_await std::move(storing);
    } catch (const std::exception &e) {
        co_return pictureFailure(500, QStringLiteral("The picture was made but could not be saved: ") + QString::fromUtf8(e.what()));
    }
    co_return Reply::json(Json{{"url", url.toStdString()}, {"modelId", settings.endpoint.model.toStdString()}});
}

// What the picture model is asked for a post: the picture described, else the post's words,
// and the avatar it shows when the post names one.
QString postPicturePrompt(const Json &data) {
    // The cuts keep the prompt inside MediaEndpoint::PromptLimit. The longest case is 33
    // characters of opening, 2 of separator, 2000 of description and 396 for the avatar sentence:
    // 2431 of the 4000 allowed.
    const QString description = json::string(data, "image_description").trimmed();
    const QString text = json::string(data, "post_text").trimmed();
    QString prompt = QStringLiteral("A picture for a social media post");
    prompt += description.isEmpty() ? QStringLiteral(" that reads: ") + text.left(1500) : QStringLiteral(": ") + description.left(2000);
    if (const Json *avatar = json::member(data, "avatar_data"); avatar && avatar->is_object()) {
        // With a name and looks the sentence reads "It may show Ana, red hair."; with looks only,
        // "the author" stands in for the name; with neither it is left out. Both values go into
        // one arg() call, so a "%2" inside a name is not filled in.
        const QString name = json::string(*avatar, "name").trimmed();
        const QString looks = json::string(*avatar, "description").trimmed();
        if (!name.isEmpty() || !looks.isEmpty())
            prompt += QStringLiteral(" It may show %1%2.").arg(name.isEmpty() ? QStringLiteral("the author") : name.left(80),
                                                                looks.isEmpty() ? QString() : QStringLiteral(", ") + looks.left(300));
    }
    return prompt;
}

platform::cloud::detail::DbCore &mediaDb(ServerContext &context) { return context.adminDb(); }

// Checks the whole request and the settings before anything is written, so a refused request
// leaves no process document behind. After that the document is written first and the drawing
// started second, so the outcome cannot come before the "processing" entry.
QCoro::Task<Reply> makePostPicture(std::shared_ptr<Drawings> drawings, Request r) {
    using platform::cloud::CloudMap;
    using platform::cloud::CloudValue;
    using platform::cloud::detail::Mutation;
    ServerContext *context = drawings->ctx;
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return pictureFailure(400, QStringLiteral("The body must be a JSON object."));
    // The body names its user as well, and it must be the person the request came from.
    if (json::string(*body, "user_id") != r.uid) co_return pictureFailure(403, QStringLiteral("That is another person's post."));
    const Json *data = json::member(*body, "post_image_data");
    if (!data || !data->is_object()) co_return pictureFailure(400, QStringLiteral("The request needs \"post_image_data\"."));
    // The same two fields postPicturePrompt chooses between: with both blank the prompt would end
    // at "that reads:" with nothing after it.
    if (json::string(*data, "image_description").trimmed().isEmpty() && json::string(*data, "post_text").trimmed().isEmpty())
        co_return pictureFailure(400, QStringLiteral("Write the post, or describe its picture, first."));
    auto loading = MediaSettings::load(context->dataDirectory, Kind::Image);
    MediaSettings settings = co_await std::move(loading);
    if (!settings.usable()) co_return pictureFailure(501, settings.problem);

    // The id is both the document's name and what the caller receives, so the progress can be
    // looked up under generation_processes. The picture file gets a separate id of its own.
    const QString executionId = QStringLiteral("post_image_") + newPictureId();
    const QString processPath = QStringLiteral("generation_processes/") + executionId;
    mediaDb(*context).adminWrite({Mutation::set(processPath,
                                                CloudMap{{QStringLiteral("execution_id"), executionId},
                                                         {QStringLiteral("userId"), r.uid},
                                                         {QStringLiteral("kind"), QStringLiteral("post_image")},
                                                         {QStringLiteral("status"), QStringLiteral("processing")},
                                                         {QStringLiteral("post_list_id"), json::string(*body, "post_list_id")},
                                                         {QStringLiteral("post_number"), json::intOr(json::member(*body, "post_number"), 0)},
                                                         {QStringLiteral("createdAt"), CloudValue::serverTimestamp()}},
                                                false)});
    // References are not sent: the generations call takes words only.
    MediaEndpoints::drawLater(drawings, std::move(settings), postPicturePrompt(*data).left(MediaEndpoint::PromptLimit), QStringLiteral("1024x1024"),
                              QStringLiteral("users/%1/generated/post_image-%2.png").arg(r.uid, newPictureId()),
                              [processPath](ServerContext &ctx, const QString &url, const QString &error) {
                                  // Runs after the request's coroutine has ended, which is why the
                                  // path is captured by value and the context comes in as an
                                  // argument. An empty address is the sign of failure; error holds
                                  // the words for it.
                                  CloudMap outcome = url.isEmpty()
                                                         ? CloudMap{{QStringLiteral("status"), QStringLiteral("failed")},
                                                                    {QStringLiteral("error_message"), error}}
                                                         : CloudMap{{QStringLiteral("status"), QStringLiteral("completed")},
                                                                    {QStringLiteral("image_url"), url}};
                                  outcome.insert(QStringLiteral("updatedAt"), CloudValue::serverTimestamp());
                                  mediaDb(ctx).adminWrite({Mutation::set(processPath, std::move(outcome), true)});
                              });
    // Success here means the drawing was started; whether a picture came of it is told only by the
    // process document.
    co_return Reply::json(Json{{"success", true}, {"execution_id", executionId.toStdString()}, {"message", "Making the picture."}});
}

// A body that is not JSON ends in the same 400 as blank text. The length is checked before the
// engine is chosen, so the limit holds for the local voice too.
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
        // A configured endpoint that fails is reported as such. The local voice steps in only when
        // no endpoint is usable, never to cover an error.
        if (!spoken.ok()) co_return endpointFailure(spoken);
        Reply reply;
        reply.contentType = spoken.mimeType;
        reply.body = spoken.data;
        reply.withHeader("X-Speech-Engine", "endpoint");
        co_return reply;
    }
    // No endpoint: espeak-ng on a worker thread (it takes about a tenth of the speech's length).
    auto working = QtConcurrent::run([text] { return EspeakVoice::speak(text, QStringLiteral("en-us"), 170); });
    // Synthesis blocks its thread, so it runs in the worker pool while this coroutine waits and
    // the server can go on with other requests. The text was copied into the job.
    const EspeakVoice::Spoken spoken = co_await std::move(working);
    // A WAV header needs a sample rate, so a rate of zero or less counts as a voice that did not
    // start, even if the call reported success.
    if (!spoken.ok || EspeakVoice::sampleRate() <= 0)
        co_return Reply::detail(503, QStringLiteral("Speech is not available: espeak-ng could not start (is the espeak-ng-data package installed?)."));
    Reply reply;
    reply.contentType = "audio/wav";
    // The engine delivers bare samples; wrap() makes them a playable WAV at the engine's own rate.
    reply.body = platform::WavAudio::wrap(spoken.pcm, EspeakVoice::sampleRate());
    reply.withHeader("X-Speech-Engine", "espeak-ng");
    co_return reply;
}

// Size and type are checked before an engine is chosen, so both engines get the same refusals. The
// type is read from the recording's first bytes, and that finding, not a request header, is passed
// on to the endpoint.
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
    // The local recogniser is fed mono samples at 16 kHz. No value means the recording could not
    // be brought to that form, as with an MP3, and the answer names the setting that would allow
    // other formats.
    std::optional<QByteArray> pcm = platform::WavAudio::mono16k(r.body);
    if (!pcm)
        co_return Reply::detail(415, QStringLiteral("Without a transcription endpoint only 16-bit PCM WAV recordings can be "
                                                    "transcribed here. Set %1 to transcribe other audio.")
                                         .arg(QString::fromLatin1(MediaSettings::TranscribeModelVariable)));
    // 120 s at 16000 samples of 2 bytes is 3,840,000 bytes. A longer recording is cut there and
    // its beginning transcribed, not refused; a shorter one is left as it is. The even count never
    // splits a sample.
    pcm->truncate(qsizetype(MediaEndpoints::OfflineSecondsLimit) * 16000 * 2);
    auto working = QtConcurrent::run([samples = std::move(*pcm)] { return OfflineTranscriber::transcribe(samples); });
    const std::optional<QString> words = co_await std::move(working);
    // No value means the recogniser could not run. A recording in which no words were heard is
    // different: it carries an empty string and is answered normally with empty text.
    if (!words)
        co_return Reply::detail(503, QStringLiteral("Speech recognition is not available: the PocketSphinx model is missing "
                                                    "(install pocketsphinx-en-us), and %1 is not set.")
                                         .arg(QString::fromLatin1(MediaSettings::TranscribeModelVariable)));
    co_return Reply::json(Json{{"text", words->toStdString()}, {"engine", "pocketsphinx"}});
}

} // namespace

// The upload is awaited before the address is asked for, since there is nothing to address until
// the bytes are stored. A refusal is thrown out of this coroutine to whoever awaits it.
QCoro::Task<QString> MediaEndpoints::store(ServerContext &context, QString path, QByteArray data, QString mimeType) {
    const platform::cloud::StorageReference ref = context.cloud->storage().ref(path);
    auto upload = ref.putData(std::move(data), platform::cloud::SettableMetadata{mimeType, std::nullopt, {}});
    auto storing = upload->result();
    co_await std::move(storing);
    auto addressing = ref.getDownloadURL();
    co_return co_await std::move(addressing);
}

namespace {

// Background half of drawLater. After each wait the flag is read again before done is called,
// because the server may have gone meanwhile and ctx would then point at nothing. The shared
// pointer keeps the flag itself readable for as long as the drawing runs.
QCoro::Task<> drawing(std::shared_ptr<Drawings> drawings, MediaSettings settings, QString prompt, QString size, QString path,
                      MediaEndpoints::Drawn done) {
    auto making = MediaEndpoint::image(std::move(settings), std::move(prompt), std::move(size));
    const MediaEndpoint::Result made = co_await std::move(making);
    // A closed server ends the drawing quietly: no upload is begun and done is not called.
    if (!drawings->open) co_return;
    if (!made.ok()) {
        done(*drawings->ctx, {}, made.error);
        co_return;
    }
    QString url;
    QString error;
    // A storage failure is turned into words here, as nobody awaits this coroutine to catch it.
    // url then stays empty, which done reads as failure.
    try {
        auto storing = MediaEndpoints::store(*drawings->ctx, path, made.data, QString::fromLatin1(made.mimeType));
        url = co_await std::move(storing);
    } catch (const std::exception &e) {
        error = QStringLiteral("The picture was made but could not be saved: ") + QString::fromUtf8(e.what());
    }
    // Checked a second time because the upload was another wait during which the server could
    // close.
    if (drawings->open) done(*drawings->ctx, url, error);
}

} // namespace

// Returns without waiting for the picture. Everything is moved into the coroutine, as the caller's
// own variables may be gone long before the endpoint answers.
void MediaEndpoints::drawLater(std::shared_ptr<Drawings> drawings, MediaSettings settings, QString prompt, QString size, QString path,
                               Drawn done) {
    platform::fireAndForget(drawing(std::move(drawings), std::move(settings), std::move(prompt), std::move(size), std::move(path),
                                    std::move(done)),
                            QStringLiteral("[media] picture"));
}

// The handlers keep a bare pointer to the context, so it must outlive the route table.
void MediaEndpoints::addRoutes(RouteTable &routes, ServerContext &context) {
    ServerContext *ctx = &context;
    // Which engine answers each kind of call now, so the app can say "not available" up front.
    routes.add("GET", QString::fromLatin1(StatusPath), Access::Person, [ctx](Request) -> QCoro::Task<Reply> {
        // This lambda is itself a coroutine, so its capture lives in the lambda object and not in
        // the coroutine's frame. Copying the directory before the first wait means ctx is not
        // needed after it.
        const QString dir = ctx->dataDirectory;
        auto images = MediaSettings::load(dir, Kind::Image);
        const bool pictures = (co_await std::move(images)).usable();
        auto speech = MediaSettings::load(dir, Kind::Speech);
        const bool speechEndpoint = (co_await std::move(speech)).usable();
        auto hearing = MediaSettings::load(dir, Kind::Transcription);
        const bool hearingEndpoint = (co_await std::move(hearing)).usable();
        // The order matches the handlers: a usable endpoint wins, then the local engine, then
        // "none".
        const char *transcription = hearingEndpoint ? "endpoint" : OfflineTranscriber::available() ? "pocketsphinx" : "none";
        const char *voice = speechEndpoint ? "endpoint" : EspeakVoice::sampleRate() > 0 ? "espeak-ng" : "none";
        co_return Reply::json(Json{{"pictures", pictures ? "endpoint" : "none"}, {"speech", voice}, {"transcription", transcription}});
    });
    routes.add("POST", QString::fromLatin1(PicturePath), Access::Person, [ctx](Request r) { return makePicture(ctx, std::move(r)); });
    // Made in place: a copied owner would close the drawings when the copy goes.
    auto owner = std::make_shared<DrawingsOwner>(ctx);
    // The route's lambda shares the owner, so the drawings are closed when the last copy of the
    // handler goes. A request is given only the inner Drawings; holding the owner would let a
    // running drawing keep the flag open past the server's end.
    routes.add("POST", QString::fromLatin1(PostPicturePath), Access::Person,
               [owner](Request r) { return makePostPicture(owner->drawings, std::move(r)); });
    // These lambdas only start a coroutine and hand it on. The pointer and the request become its
    // parameters, so nothing depends on the lambda once the work is waiting.
    routes.add("POST", QString::fromLatin1(SpeechPath), Access::Person, [ctx](Request r) { return speak(ctx, std::move(r)); });
    routes.add("POST", QString::fromLatin1(TranscriptionPath), Access::Person, [ctx](Request r) { return transcribe(ctx, std::move(r)); });
}

} // namespace qh::server
