/*
 * Sends picture, speech and transcription requests to a model endpoint and turns what comes back
 * into a Result. Each call refuses unusable settings and bad input first, builds its body and
 * hands it to postBounded, which gathers the answer under a byte cap and a time budget.
 * endpointFailureOf then sorts out transport failures and statuses outside 2xx, so the body is
 * searched for a picture, audio or words only after that. Nothing is shared between calls;
 * postBounded borrows the settings by reference, so the calling coroutine must keep them alive
 * until it finishes.
 */
#include "server/media/media_endpoint.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QNetworkReply>
#include <QUuid>
#include <memory>

#include <qcorosignal.h>
#include "platform/async/with_timeout.h"
#include "platform/json_fields.h"
#include "platform/net/http.h"
#include "platform/time/clock.h"

namespace qh::server {

namespace {

namespace net = platform::net;

// An empty failure means the exchange itself went through, whatever the status. A 200 can still
// carry a failure when its body broke off, so readers test failure before status.
struct EndpointAnswer {
    int status = 0;
    QByteArray type;
    QByteArray body;
    QString failure;  // transport failure, cap or time limit, in words
    bool late = false;
};

// A reply that has already finished will not emit finished again, so waiting without the first
// test could hang until the time limit. The true it returns stands apart from the false that the
// timeout puts in its place.
QCoro::Task<bool> replyDone(QNetworkReply *reply) {
    if (reply->isFinished()) co_return true;
    co_await qCoro(reply, &QNetworkReply::finished);
    co_return true;
}

// One POST whose answer is read whole, but never past `limit` bytes or `time`.
QCoro::Task<EndpointAnswer> postBounded(const ModelSettings &endpoint, QString path, QByteArray type, QByteArray body, qsizetype limit,
                         std::chrono::seconds time) {
    net::Headers headers{{"Content-Type", type}};
    // An endpoint without a key gets no Authorization header at all, instead of an empty "Bearer
    // ".
    if (!endpoint.apiKey.isEmpty()) headers.append({"Authorization", "Bearer " + endpoint.apiKey.toUtf8()});
    net::Request request = net::Request::of("POST", endpoint.endpoint(path), std::move(headers), std::move(body));
    request.timeout = time;
    // The clock starts before the connection opens, so opening and reading the body share one
    // budget.
    const platform::Timestamp start = platform::now();
    auto opening = net::openStream(std::move(request));
    net::StreamReply stream = co_await std::move(opening);
    EndpointAnswer answer;
    answer.status = stream.head.status;
    // Lower case here lets transcribe look for "json" without minding how the endpoint wrote it.
    answer.type = stream.head.header("Content-Type").toLower();
    if (!stream.reply) {
        answer.late = stream.head.error == net::ErrorKind::Timeout;
        answer.failure = answer.late ? QStringLiteral("did not answer in time") : endpoint.scrub(stream.head.errorString);
        co_return answer;
    }
    QNetworkReply *reply = stream.reply.get();
    // Shared, because the readyRead connection keeps its own copy of the lambda and must fill the
    // same buffer and flag this coroutine reads.
    auto bytes = std::make_shared<QByteArray>();
    auto over = std::make_shared<bool>(false);
    // Drains what has arrived and stops the transfer once the cap is passed. The flag is set
    // before abort(), which itself emits signals, so a nested call returns at once and the cleared
    // buffer stays empty.
    const auto take = [reply, bytes, over, limit] {
        if (*over) return;
        bytes->append(reply->readAll());
        if (bytes->size() > limit) {
            *over = true;
            bytes->clear();
            reply->abort();
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, take);
    // Bytes that came in before the connection was made may not be signalled again, so they are
    // fetched by hand.
    take();
    const auto spent = std::chrono::microseconds(platform::now().micros() - start.micros());
    // What the opening left of the budget: with 60 s allowed and 12 s spent, 48 s remain for the
    // body. The floor of 1 ms keeps the wait positive when the budget is already used up.
    const auto left = std::max<std::chrono::microseconds>(std::chrono::microseconds(time) - spent, std::chrono::milliseconds(1));
    auto waiting = replyDone(reply);
    const bool done = co_await platform::withTimeoutOr(std::move(waiting), left, false);
    // Tested before done, because aborting at the cap also finishes the reply and would otherwise
    // pass for a broken connection.
    if (*over) {
        answer.failure = QStringLiteral("sent an answer larger than %1 MiB").arg(limit / (1024 * 1024.0), 0, 'g', 3);
        co_return answer;
    }
    if (!done) {
        reply->abort();
        answer.late = true;
        answer.failure = QStringLiteral("did not finish its answer in time");
        co_return answer;
    }
    take();
    // An error status keeps its body (the endpoint's message); a good status whose body broke
    // off is a failure, never half an answer.
    const bool goodStatus = answer.status >= 200 && answer.status < 300;
    // Qt reports 4xx and 5xx as reply errors too, so error() alone would lose the message of a
    // 404. Status 0 means no HTTP answer was seen, so there the error counts.
    if (reply->error() != QNetworkReply::NoError && (goodStatus || answer.status == 0)) {
        answer.failure = QStringLiteral("stopped sending its answer: ") + endpoint.scrub(reply->errorString());
        co_return answer;
    }
    answer.body = std::move(*bytes);
    co_return answer;
}

// The endpoint's own message of a refusal ({"error": {"message"}} or {"detail"}), scrubbed.
QString endpointRefusalText(const ModelSettings &endpoint, const QByteArray &body) {
    const Json parsed = parseJson(body);
    QString message;
    // Covers {"error": {"message": ...}}, {"detail": ...} and a plain {"error": "..."}; a body
    // that is no JSON object leaves the message empty.
    if (const Json *error = json::member(parsed, "error"); error && error->is_object()) message = json::string(*error, "message");
    else if (parsed.is_object()) message = json::text(parsed, json::member(parsed, "detail") ? "detail" : "error");
    // Scrubbed before the cut: a key lying across character 300 would be halved first and no
    // longer recognised.
    message = endpoint.scrub(message.trimmed()).left(300);
    return message;
}

// The failure of an exchange that did not bring a 2xx answer, or empty.
std::optional<MediaEndpoint::Result> endpointFailureOf(const MediaSettings &s, const EndpointAnswer &answer, const QString &what) {
    const QString who = s.endpoint.providerName();
    if (!answer.failure.isEmpty())
        return MediaEndpoint::Result::failed(answer.late ? 504 : 502, QStringLiteral("The %1 endpoint at %2 %3.").arg(what, who, answer.failure));
    if (answer.status < 200 || answer.status >= 300) {
        const QString message = endpointRefusalText(s.endpoint, answer.body);
        QString text = QStringLiteral("The %1 endpoint at %2 answered %3").arg(what, who).arg(answer.status);
        // Appended and not passed through arg(), so a "%1" in the endpoint's own words stays as
        // written.
        text += message.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + message;
        // Its refusals (a bad key, an unknown model) would only be refused again: 424 tells the
        // caller not to retry; a rate limit stays one, and its server errors are a bad gateway.
        const bool refused = answer.status >= 400 && answer.status < 500 && answer.status != 429;
        // So 401 becomes 424, 429 stays 429, and 503 or a leftover 302 becomes 502.
        return MediaEndpoint::Result::failed(refused ? 424 : answer.status == 429 ? 429 : 502, text);
    }
    return std::nullopt;
}

} // namespace

// ok() looks at error alone, so the words given here must not be empty or the failure reads as a
// success.
MediaEndpoint::Result MediaEndpoint::Result::failed(int status, QString error) {
    Result r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

// Ratios within a factor of 1.2 of square stay square. "16:9" gives 1.78 and the wide size, "4:5"
// gives 0.8, below 0.833, and the tall one, and "6:5" is exactly 1.2 and stays square. Text that
// is no number converts to 0 and falls back to square as well.
QString MediaEndpoint::sizeFor(const QString &aspectRatio) {
    const QStringList parts = aspectRatio.split(u':');
    const double w = parts.size() == 2 ? parts[0].toDouble() : 0;
    const double h = parts.size() == 2 ? parts[1].toDouble() : 0;
    if (w <= 0 || h <= 0) return QStringLiteral("1024x1024");
    const double ratio = w / h;
    if (ratio > 1.2) return QStringLiteral("1536x1024");
    if (ratio < 1 / 1.2) return QStringLiteral("1024x1536");
    return QStringLiteral("1024x1024");
}

QByteArray MediaEndpoint::audioTypeOf(const QByteArray &b) {
    // The longest look below reaches byte 11, the end of "WAVE"; shorter input counts as not
    // audio.
    if (b.size() < 12) return {};
    if (b.startsWith("RIFF") && b.mid(8, 4) == "WAVE") return "audio/wav";
    // An MP3 without an ID3 tag starts with a frame whose first eleven bits are set: FF FB passes,
    // since FB & E0 is E0. Without the uchar casts a signed char would hold -1 and never equal
    // 0xFF.
    if (b.startsWith("ID3") || (uchar(b[0]) == 0xFF && (uchar(b[1]) & 0xE0) == 0xE0)) return "audio/mpeg";
    if (b.startsWith("OggS")) return "audio/ogg";
    if (b.startsWith("fLaC")) return "audio/flac";
    if (b.mid(4, 4) == "ftyp") return "audio/mp4";
    if (b.startsWith("\x1A\x45\xDF\xA3")) return "audio/webm";
    return {};
}

// The parameters are taken by value so they live in the coroutine's frame across the wait, where
// postBounded still refers to s.endpoint.
QCoro::Task<MediaEndpoint::Result> MediaEndpoint::image(MediaSettings s, QString prompt, QString size) {
    if (!s.usable()) co_return Result::failed(501, s.problem);
    prompt = prompt.trimmed();
    if (prompt.isEmpty()) co_return Result::failed(400, QStringLiteral("Describe the picture to make."));
    if (prompt.size() > PromptLimit)
        co_return Result::failed(400, QStringLiteral("The picture's description is longer than %1 characters.").arg(PromptLimit));
    // One picture is asked for, as only the first entry of "data" is read, and b64_json brings it
    // inside the answer, so no second download is needed.
    const Json body{{"model", s.endpoint.model.toStdString()},
                    {"prompt", prompt.toStdString()},
                    {"n", 1},
                    {"size", size.toStdString()},
                    {"response_format", "b64_json"}};
    auto sending = postBounded(s.endpoint, QStringLiteral("/images/generations"), "application/json", dumpJson(body), ImageAnswerLimit,
                        ImageTimeLimit);
    const EndpointAnswer answer = co_await std::move(sending);
    if (auto failure = endpointFailureOf(s, answer, QStringLiteral("picture"))) co_return *failure;
    const Json parsed = parseJson(answer.body);
    const Json *data = json::array(json::member(parsed, "data"));
    const QString b64 = data && !data->empty() ? json::string(data->at(0), "b64_json") : QString();
    const QString who = s.endpoint.providerName();
    if (b64.isEmpty())
        co_return Result::failed(502, QStringLiteral("The picture endpoint at %1 sent no picture (no \"b64_json\").").arg(who));
    // The strict option refuses stray characters; the default would skip them and hand damaged
    // bytes to the image reader.
    const auto decoded = QByteArray::fromBase64Encoding(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QImage picture;
    if (!decoded || !picture.loadFromData(*decoded) || picture.isNull())
        co_return Result::failed(502, QStringLiteral("The picture endpoint at %1 sent something that is not a picture.").arg(who));
    // Stored as a PNG of its pixels only: whatever else the file carried stays behind.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    Result result;
    result.data = std::move(png);
    result.mimeType = "image/png";
    co_return result;
}

QCoro::Task<MediaEndpoint::Result> MediaEndpoint::speech(MediaSettings s, QString text) {
    if (!s.usable()) co_return Result::failed(501, s.problem);
    text = text.trimmed();
    if (text.isEmpty()) co_return Result::failed(400, QStringLiteral("There is nothing to read aloud."));
    if (text.size() > SpeechTextLimit)
        co_return Result::failed(400, QStringLiteral("The text to read aloud is longer than %1 characters.").arg(SpeechTextLimit));
    const Json body{{"model", s.endpoint.model.toStdString()},
                    {"input", text.toStdString()},
                    {"voice", s.voice.toStdString()},
                    {"response_format", "mp3"}};
    auto sending = postBounded(s.endpoint, QStringLiteral("/audio/speech"), "application/json", dumpJson(body), SpeechAnswerLimit,
                        SpeechTimeLimit);
    const EndpointAnswer answer = co_await std::move(sending);
    if (auto failure = endpointFailureOf(s, answer, QStringLiteral("speech"))) co_return *failure;
    // The bytes decide the type, not the Content-Type header or the mp3 asked for: a WAV answer is
    // labelled audio/wav, and a JSON message sent with status 200 ends as 502.
    const QByteArray type = audioTypeOf(answer.body);
    if (type.isEmpty())
        co_return Result::failed(502, QStringLiteral("The speech endpoint at %1 sent something that is not audio.").arg(s.endpoint.providerName()));
    Result result;
    result.data = answer.body;
    result.mimeType = type;
    co_return result;
}

QCoro::Task<MediaEndpoint::Result> MediaEndpoint::transcribe(MediaSettings s, QByteArray audio, QByteArray mimeType) {
    if (!s.usable()) co_return Result::failed(501, s.problem);
    if (audio.size() > AudioLimit)
        co_return Result::failed(413, QStringLiteral("The recording is larger than %1 MiB.").arg(AudioLimit / (1024 * 1024)));
    if (audioTypeOf(audio).isEmpty()) co_return Result::failed(400, QStringLiteral("The recording is not audio."));
    // The boundary must not occur inside the recording; 32 random hex digits make that practically
    // impossible.
    const QByteArray boundary = "qh-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    const QByteArray extension = mimeType.contains("wav") ? "wav" : mimeType.contains("ogg") ? "ogg" : mimeType.contains("mpeg") ? "mp3" : "webm";
    QByteArray body;
    const auto field = [&](const QByteArray &name, const QByteArray &value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    field("model", s.endpoint.model.toUtf8());
    field("response_format", "json");
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"speech." + extension +
            "\"\r\nContent-Type: " + mimeType + "\r\n\r\n";
    body += audio;
    // The first line break ends the audio part, and the two dashes after the boundary close the
    // whole form.
    body += "\r\n--" + boundary + "--\r\n";
    auto sending = postBounded(s.endpoint, QStringLiteral("/audio/transcriptions"), "multipart/form-data; boundary=" + boundary,
                        std::move(body), TranscriptAnswerLimit, TranscriptionTimeLimit);
    const EndpointAnswer answer = co_await std::move(sending);
    if (auto failure = endpointFailureOf(s, answer, QStringLiteral("transcription"))) co_return *failure;
    const Json parsed = parseJson(answer.body);
    Result result;
    // An empty "text" is a success, as for a silent recording. Some endpoints answer in plain text
    // despite the json asked for: a bare 42 parses as a number, not an object, and is still taken
    // as words unless the header says JSON.
    if (parsed.is_object() && json::member(parsed, "text")) result.text = json::string(parsed, "text").trimmed();
    else if (!answer.type.contains("json")) result.text = QString::fromUtf8(answer.body).trimmed();
    else co_return Result::failed(502, QStringLiteral("The transcription endpoint at %1 sent no text.").arg(s.endpoint.providerName()));
    co_return result;
}

} // namespace qh::server
