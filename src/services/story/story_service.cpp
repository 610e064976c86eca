/*
 * Sends the story requests for characters and scenarios: visibility, edits, picture upload and
 * redraw. Each call awaits ApiClient and takes only status 200 as success. setVisibility() puts
 * refusals and caught errors in its result, while the others throw, with StoryEditError for a
 * refused request. When the server objects to names of real people, the names travel back to the
 * caller, and confirmPeople is the flag sent along with a request.
 */
#include "services/story/story_service.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>
#include "base/http/api_client.h"
#include "platform/json_fields.h"
#include "services/storage/storage_accounting.h"
#include "services/storage/storage_grant.h"

namespace qh {

namespace {

// Encodes a slash too, so an id stays one path segment: "a/b" becomes "a%2Fb".
QString segment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// "detail" when the body is a JSON object holding it; null otherwise.
Json detailOf(const QByteArray &body) {
    // With exceptions off, a broken body parses to a discarded value. That is not an object, so it
    // ends as null too.
    const Json parsed = Json::parse(body.toStdString(), nullptr, false);
    return parsed.is_object() ? json::valueOf(parsed, "detail") : Json();
}

QStringList textsOf(const Json *list) {
    QStringList out;
    if (list && list->is_array())
        for (const Json &item : *list) out << json::text(&item);
    return out;
}

// Releases the reservation once, whichever road the upload takes.
struct GrantRelease {
    StorageGrant grant;
    // Also runs while an exception unwinds. A destructor is noexcept by default, so a throw from
    // release() would end the program. A copy of this struct would release again; keep it as one
    // named local.
    ~GrantRelease() { grant.release(); }
};

} // namespace

// The word is a segment of the request paths below, so changing it changes the endpoints called.
QString storyPathWord(StoryKind kind) {
    return kind == StoryKind::Character ? QStringLiteral("character") : QStringLiteral("scenario");
}

QString storyKindText(StoryKind kind) { return storyPathWord(kind); }

QString storyEntityKey(StoryKind kind) {
    return kind == StoryKind::Character ? QStringLiteral("characterId") : QStringLiteral("scenarioId");
}

// Finds the text to show for a refused request: a non-empty "detail" text, then the "message" text
// inside a "detail" object, then the fallback. {"detail": {"message": "Too long"}} gives "Too
// long"; {"detail": ""} and a body that is not JSON give the fallback.
QString StoryService::detail(const QByteArray &body, const QString &fallback) {
    const Json parsed = Json::parse(body.toStdString(), nullptr, false);
    if (parsed.is_discarded()) return fallback;
    const Json d = parsed.is_object() ? json::valueOf(parsed, "detail") : Json();
    if (d.is_string() && !d.get<std::string>().empty()) return json::string(&d);
    if (d.is_object())
        if (const Json *message = json::member(d, "message"); message && message->is_string()) return json::string(message);
    return fallback;
}

QByteArray StoryService::multipartFile(const QString &fieldName, const QString &fileName, const QByteArray &bytes,
                                       const QByteArray &boundary) {
    // Quotes and line breaks would end the header early: the name is the person's file name.
    QString safeName = fileName;
    // For example, my "cat".png is sent as my _cat_.png.
    safeName.replace(u'"', u'_').replace(u'\r', u'_').replace(u'\n', u'_');
    QByteArray body;
    // Room for the picture plus its headers, to spare regrowing while appending; longer headers
    // still fit, as the array grows.
    body.reserve(bytes.size() + 256);
    // The boundary comes in bare: two dashes go before it to open the part, and two more follow it
    // to close the body. The request's Content-Type must carry the same bare value.
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + fieldName.toUtf8() + "\"; filename=\"" + safeName.toUtf8() + "\"\r\n";
    // The empty line ends the headers; what follows is the file's content.
    body += "Content-Type: application/octet-stream\r\n\r\n";
    body += bytes;
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

QCoro::Task<StoryVisibilityResult> StoryService::setVisibility(StoryKind kind, QString id, bool isPublic, bool confirmPeople) {
    // Made ahead of the try block, so an unreadable answer and a caught exception can both return
    // it.
    StoryVisibilityResult failed{false, VisibilityFailed, {}};
    try {
        const QString path = QLatin1Char('/') + storyPathWord(kind) + QLatin1Char('/') + segment(id) + QStringLiteral("/visibility");
        auto sending = ApiClient::put(path, Json{{"is_public", isPublic}, {"confirm_people", confirmPeople}}, VisibilityTimeout);
        const ApiClient::Response response = co_await std::move(sending);
        if (response.status == 200) co_return StoryVisibilityResult{true, std::nullopt, {}};
        const Json parsed = Json::parse(response.body.toStdString(), nullptr, false);
        if (parsed.is_discarded()) co_return failed;
        const Json d = parsed.is_object() ? json::valueOf(parsed, "detail") : Json();
        // A held change is no error: the result carries the names and no error text. The marker is
        // under "reason" here but under "error" in updateEntity(), so the two checks are not
        // interchangeable.
        if (response.status == 409 && d.is_object() && json::string(d, "reason") == QLatin1String("names_real_people")) {
            StoryVisibilityResult held{false, std::nullopt, textsOf(json::member(d, "people"))};
            co_return held;
        }
        StoryVisibilityResult refused{false, d.is_null() ? VisibilityFailed : json::text(&d), {}};
        co_return refused;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[StoryService] setVisibility failed:" << e.what();
    }
    co_return failed;
}

QCoro::Task<> StoryService::updateEntity(StoryKind kind, QString id, bool confirmPeople, Json fields,
                                         std::optional<QString> pictureUrl) {
    Json body{{"fields", std::move(fields)}};
    // Without a new picture the key is left out altogether, not sent as null.
    if (pictureUrl) body["picture_url"] = pictureUrl->toStdString();
    body["confirm_people"] = confirmPeople;
    auto sending = ApiClient::patch(QStringLiteral("/story/") + storyPathWord(kind) + QLatin1Char('/') + segment(id), std::move(body));
    const ApiClient::Response response = co_await std::move(sending);
    if (response.status == 200) co_return;
    // A 409 for another cause passes through this block to the general error at the end.
    if (response.status == 409) {
        const Json d = detailOf(response.body);
        if (d.is_object() && json::string(d, "error") == QLatin1String("names_real_people")) {
            // The server's own wording comes first, and the built-in text stands in when it is
            // missing or null.
            const Json *message = json::present(d, "message");
            throw StoryEditError(message ? json::text(message) : NamesRealPeople, textsOf(json::member(d, "people")));
        }
    }
    throw StoryEditError(detail(response.body, EditFailed));
}

// Reserves storage, reads the file, posts it as a multipart form and returns the picture's
// address. An unreadable file throws std::runtime_error, not StoryEditError, so callers that tell
// the two apart need both handlers.
QCoro::Task<QString> StoryService::uploadPicture(QString filePath) {
    auto reserving = StorageAccounting::reserveFile(filePath);
    const std::optional<StorageGrant> grant = co_await std::move(reserving);
    // No grant means the upload stops before the file is opened.
    if (!grant) throw StoryEditError(StorageFull);
    // Made right after the grant check, so each later exit, by return or by throw, gives the
    // reservation back. It lives in the coroutine's frame and so holds the reservation while the
    // upload is awaited.
    GrantRelease release{*grant};

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(filePath).fileName(), file.errorString()).toStdString());
    // The boundary must not occur in the picture's bytes, or the part would end early; a fresh
    // random UUID makes that practically impossible.
    const QByteArray boundary = "qh-" + QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    QByteArray body = multipartFile(QStringLiteral("file"), QFileInfo(filePath).fileName(), file.readAll(), boundary);
    file.close();

    auto sending = ApiClient::postBytes(QStringLiteral("/story/upload-image"), std::move(body),
                                        "multipart/form-data; boundary=" + boundary, UploadTimeout);
    const ApiClient::Response response = co_await std::move(sending);
    if (response.status == 200) {
        const Json parsed = Json::parse(response.body.toStdString(), nullptr, false);
        QString url = json::string(parsed, "url");
        // A 200 without an address is a failure as well and falls through to the throw below.
        if (!url.isEmpty()) co_return url;
    }
    throw StoryEditError(detail(response.body, UploadFailed));
}

QCoro::Task<> StoryService::redrawPicture(StoryKind kind, QString id) {
    const QString path = QStringLiteral("/story/") + storyPathWord(kind) + QLatin1Char('/') + segment(id) + QStringLiteral("/picture/redraw");
    auto sending = ApiClient::post(path, Json::object(), {}, RedrawTimeout);
    const ApiClient::Response response = co_await std::move(sending);
    // On success the answer's body is not read, so the caller gets no picture address from this
    // call.
    if (response.status != 200) throw StoryEditError(detail(response.body, RedrawFailed));
}

} // namespace qh
