/*
 * Asks the website's frame generator for a picture over HTTP and keeps trying through passing
 * failures. generate builds one body and one idempotency key, then loops over attempt, with
 * isRetryable and backoffAfter deciding whether and when to go again; a final failure is worded by
 * reasonFor and thrown. messageFor turns whatever a caller caught into a sentence for the person.
 * The aspect and context helpers work apart from that loop and keep no state between calls.
 */
#include "services/chat/image_take_service.h"
#include "platform/json_fields.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "base/cloud/app_cloud.h"
#include "base/config/env_config.h"
#include "platform/async/sleep_for.h"
#include "platform/async/with_timeout.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/net/http.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"

namespace qh {

namespace net = platform::net;

namespace {

const QString kCredits = QStringLiteral("Not enough credits for another take. Top up, then try again.");
const QString kUnreachable = QStringLiteral("Could not reach Quarnhold. Check your connection and try again.");
const QString kNoLink = QStringLiteral("The picture came back without a link. Try again.");

// Status 0 stands for no usable answer: signed out, an exception, or a response that is not ok().
// isRetryable and reasonFor both rely on that meaning.
struct Attempt {
    int status = 0;
    QByteArray body;
};

// One POST that reports failure as a status and does not throw standard exceptions, so the loop in
// generate can decide. The arguments are taken by value because the coroutine may outlive the
// caller's temporaries across its awaits.
QCoro::Task<Attempt> attempt(QUrl url, QByteArray key, QByteArray body) {
    try {
        platform::cloud::CloudAuth *auth = AppCloud::auth();
        if (!auth || !auth->currentUser()) co_return Attempt{};
        // The token is asked for on each attempt, not once for the whole loop, which can run for
        // more than 20 minutes.
        const QString token = co_await auth->getIdToken(false);
        net::Request request = net::Request::of("POST", std::move(url),
                                                {{"Authorization", "Bearer " + token.toUtf8()},
                                                 {"Content-Type", "application/json"},
                                                 {"Idempotency-Key", key}},
                                                std::move(body));
        request.timeout = ImageTakeService::AttemptTimeout;
        const net::Response response = co_await net::request(std::move(request));
        if (!response.ok()) co_return Attempt{};
        co_return Attempt{response.status, response.body};
    } catch (const std::exception &) {
        co_return Attempt{};
    }
}

} // namespace

const QStringList &ImageTakeService::aspectLabels() {
    static const QStringList labels{"1:1", "4:5", "3:4", "9:16", "16:9", "4:3", "5:4"};
    return labels;
}

const QString &ImageTakeService::editPrefix() {
    static const QString prefix = QStringLiteral(
        "Edit the reference image as instructed. Preserve the identity, face, pose, composition, and core subjects "
        "from the source image. Apply only the requested transformation; do not invent extra props, settings, "
        "lighting, weather, or characters.");
    return prefix;
}

// Grows by 2.5 s per failed attempt up to the cap: 2.5 s after the first, 5 s after the second, 15
// s from the sixth on.
std::chrono::milliseconds ImageTakeService::backoffAfter(int attempt) {
    return std::min<std::chrono::milliseconds>(BackoffStep * attempt, BackoffCap);
}

QString ImageTakeService::idempotencyKey() {
    const qint64 ms = platform::now().millis();
    // The random part, at most six base-36 digits, tells apart two takes started in the same
    // millisecond.
    const quint32 random = QRandomGenerator::global()->bounded(1u << 30);
    return "imgtake-" + QString::number(ms, 36) + u'-' + QString::number(random, 36);
}

// A 500 is not in the list, so it ends generate at once, as do 402 and other refusals.
bool ImageTakeService::isRetryable(int status) {
    switch (status) {
    case 0: case 429: case 502: case 503: case 504: case 522: case 524: return true;
    default: return false;
    }
}

Json ImageTakeService::requestBody(const QString &aspectRatio, bool edit, const QString &prompt,
                                   const QStringList &references, const std::optional<QString> &model) {
    // An edit needs something to edit: with no references the flag is dropped, and the prompt goes
    // out without the prefix and without the "edit" key. References without the flag are still
    // sent, as material for a new picture.
    const bool isEdit = edit && !references.isEmpty();
    Json body = Json::object();
    body["prompt"] = (isEdit ? editPrefix() + u' ' + prompt : prompt).toStdString();
    body["aspectRatio"] = aspectRatio.toStdString();
    if (!references.isEmpty()) {
        Json list = Json::array();
        for (const QString &r : references) list.push_back(r.toStdString());
        body["referenceImages"] = list;
    }
    if (model && !model->isEmpty()) body["model"] = model->toStdString();
    body["surface"] = "agent_chat";
    if (isEdit) body["edit"] = true;
    return body;
}

QCoro::Task<ImageTake> ImageTakeService::generate(QString aspectRatio, bool edit, QString prompt, QStringList references,
                                                  std::optional<QString> model) {
    platform::cloud::CloudAuth *auth = AppCloud::auth();
    if (!auth || !auth->currentUser()) throw ImageTakeException(QStringLiteral("Sign in again, then try once more."));

    // Key and body are made once, outside the loop, so every retry repeats the same request under
    // the same key. A fresh key per attempt would make a retry look like a new take.
    const QByteArray key = idempotencyKey().toUtf8();
    const QByteArray body = QByteArray::fromStdString(requestBody(aspectRatio, edit, prompt, references, model).dump());
    const QUrl url(EnvConfig::websiteOrigin() + QStringLiteral("/api/studio/gen-frame"));
    const platform::Timestamp start = platform::now();

    Attempt result;
    for (int n = 1;; ++n) {
        result = co_await attempt(url, key, body);
        // Only 200 counts as success; another 2xx status is not retryable and throws below.
        if (result.status == 200) break;
        const auto elapsed = std::chrono::microseconds(platform::now().micros() - start.micros());
        // The window limits when a failure may still be retried, not the total time. A retryable
        // failure at 1199 s with a 15 s wait is tried again at about 1214 s, and if that fails
        // too, the loop ends.
        if (isRetryable(result.status) && elapsed <= RetryWindow) {
            co_await platform::sleepFor(backoffAfter(n));
            continue;
        }
        throw ImageTakeException(reasonFor(result.status, QString::fromUtf8(result.body)));
    }

    // An empty 200 body stays an empty object, so it ends in the missing-link sentence and not in
    // a parse error.
    Json answer = Json::object();
    if (!result.body.trimmed().isEmpty()) {
        try {
            answer = parseJsonOrThrow(result.body);
        } catch (const Json::parse_error &e) {
            // Deliberately a different type from ImageTakeException: messageFor then does not show
            // the parser's text to the person.
            throw std::runtime_error(std::string("FormatException: ") + e.what());
        }
    }
    const QString address = answer.is_object() ? json::text(answer, "url") : QString();
    if (!address.startsWith(QStringLiteral("http"))) throw ImageTakeException(kNoLink);
    ImageTake take{address, std::nullopt};
    // An absent or null model id leaves the field unset, which differs from an empty id.
    if (answer.is_object() && answer.contains("modelId") && !answer["modelId"].is_null()) take.modelId = json::text(answer, "modelId");
    co_return take;
}

QString ImageTakeService::reasonFor(int status, const QString &body, const QString &fallback) {
    QString message;
    const Json json = parseJson(body.toUtf8());
    if (!json.is_discarded() && json.is_object()) {
        // A non-null "statusMessage" hides "message" even when it is empty; the fallback is used
        // then.
        message = json.contains("statusMessage") && !json["statusMessage"].is_null() ? json::text(json, "statusMessage")
                                                                                    : json::text(json, "message");
    }
    // Catches a credit shortage told only in words, whatever the status: "Need 12 credits but you
    // have 3.5" gives the credits sentence.
    static const platform::text::EcmaRegex credits(QStringLiteral("need\\s+[\\d.]+.*have\\s+[\\d.]+"),
                                                   platform::text::EcmaRegex::IgnoreCase);
    if (status == 402 || credits.hasMatch(message)) return kCredits;
    if (status == 0) return kUnreachable;
    return message.isEmpty() ? fallback : message;
}

QString ImageTakeService::messageFor(const std::exception &error, const QString &fallback) {
    // The type is checked before the text, since a take's own message is already worded for the
    // person and must not be replaced by a word match such as "connection".
    if (const auto *take = dynamic_cast<const ImageTakeException *>(&error)) return take->message();
    if (dynamic_cast<const platform::TimeoutError *>(&error))
        return QStringLiteral("This is taking longer than usual. Give it a minute before trying again.");
    const QString text = QString::fromUtf8(error.what()).toLower();
    for (const char *word : {"socketexception", "clientexception", "failed host lookup", "connection"})
        if (text.contains(QLatin1String(word))) return kUnreachable;
    return fallback;
}

QString ImageTakeService::messageFor(std::exception_ptr error, const QString &fallback) {
    try {
        // Rethrowing is the way to reach the exception's type. A null pointer must not be
        // rethrown, so it gets the fallback, as does anything not derived from std::exception.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return messageFor(e, fallback);
    } catch (...) {
    }
    return fallback;
}

QCoro::Task<QString> ImageTakeService::aspectOfUrl(QString url) {
    // Only web addresses: never a local file or another scheme.
    const QUrl parsed(url);
    // Both tests are needed: the prefix alone would let a scheme like "httpx" through. Every
    // refusal or failure in this method gives an empty string.
    if (!url.startsWith(QStringLiteral("http")) || (parsed.scheme() != u"http" && parsed.scheme() != u"https")) co_return {};
    try {
        const net::Response response = co_await net::get(parsed, AspectTimeout);
        if (!response.ok() || response.status != 200) co_return {};
        QBuffer buffer;
        buffer.setData(response.body);
        buffer.open(QIODevice::ReadOnly);
        // Asks the reader for the size without decoding the whole picture; a format that cannot
        // tell its size gives an invalid one. The buffer has to outlive the reader.
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!size.isValid()) co_return {};
        co_return nearestAspect(size.width(), size.height());
    } catch (const std::exception &) {
        co_return {};
    }
}

QString ImageTakeService::nearestAspect(int width, int height) {
    // Zero or negative sides would break the division or the logarithm below.
    if (width < 1 || height < 1) return {};
    const double ratio = double(width) / double(height);
    QString best;
    double bestDistance = 0;
    for (const QString &label : aspectLabels()) {
        const auto parts = label.split(u':');
        // The logarithm makes the distance proportional, so twice as wide and twice as tall are
        // equally far. For 1200 by 1000 the ratio is 1.2: 5:4 lies 0.041 away, 4:3 0.105 and 1:1
        // 0.182, so "5:4" wins. On a tie the earlier label stays.
        const double distance = std::abs(std::log(ratio / (parts[0].toDouble() / parts[1].toDouble())));
        if (best.isEmpty() || distance < bestDistance) {
            best = label;
            bestDistance = distance;
        }
    }
    return best;
}

Json ImageTakeService::contextWithNewTake(const std::optional<Json> &context, const QString &sourceUrl,
                                          const QString &newUrl, const QString &aspectRatio,
                                          const std::optional<QString> &modelId, const QString &prompt,
                                          const QStringList &references) {
    QStringList takes;
    const bool hasMap = context && context->is_object();
    const auto stored = hasMap ? context->find("takes") : Json::const_iterator();
    // The order of these tests matters: without a map the iterator is only a default one and must
    // not be compared. A non-empty stored list wins over sourceUrl, which merely starts the list
    // for a card that has none.
    if (hasMap && stored != context->end() && stored->is_array() && !stored->empty()) {
        for (const Json &item : *stored)
            if (item.is_string() && !item.get<std::string>().empty()) takes << QString::fromStdString(item.get<std::string>());
    } else if (!sourceUrl.isEmpty()) {
        takes << sourceUrl;
    }
    // A picture already listed moves to the end instead of appearing twice: takes a, b with a new
    // a become b, a, with takeIndex 1 and takeCount 2.
    takes.removeAll(newUrl);
    takes << newUrl;

    // Starts from the stored context, so keys not set below survive, including an earlier "model"
    // when this take names none.
    Json out = hasMap ? *context : Json::object();
    Json refs = Json::array();
    for (const QString &r : references) refs.push_back(r.toStdString());
    Json list = Json::array();
    for (const QString &t : takes) list.push_back(t.toStdString());
    out["cardKind"] = "image-gen";
    out["prompt"] = prompt.toStdString();
    out["references"] = refs;
    out["aspectRatio"] = aspectRatio.toStdString();
    if (modelId && !modelId->isEmpty()) out["model"] = modelId->toStdString();
    out["takes"] = list;
    out["takeIndex"] = takes.size() - 1;
    out["takeCount"] = takes.size();
    return out;
}

} // namespace qh
