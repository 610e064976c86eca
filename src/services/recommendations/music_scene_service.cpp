/*
 * Gathers what a music video request needs, posts it and turns the outcome into a small JSON
 * answer. generateMusicVideoAsync first settles the user id, then reads the avatar and the
 * journal, which are extras: when reading them fails, the request goes out with null or an empty
 * list in their place. The song adds its own fields and the lyrics as parsed here. Refusals by the
 * server, timeouts and errors of the HTTP call become "success": false with an "error".
 */
#include "services/recommendations/music_scene_service.h"

#include <QDebug>
#include <QRegularExpression>
#include "base/api/home_controller_port.h"
#include "base/http/api_client.h"
#include "core/analysis.h"
#include "core/signed_in_user.h"
#include "platform/json_fields.h"
#include "platform/async/with_timeout.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/storage/storage_prefs.h"

namespace qh {

namespace {

const char *kDefaultBrief = "Create a cinematic music video that tells a visual story";

// Puts the common prefix before a reason: "500" becomes "Failed to start music video: 500".
QString sceneFailure(const QString &why) { return QStringLiteral("Failed to start music video: ") + why; }

QCoro::Task<QString> combinedUserId(QString uid) {
    return HomeControllerPort::combinedUserIdFor(std::move(uid), QStringLiteral("music scene"));
}

// Gives JSON null when there is no home controller, no avatar or an error, so the caller can put
// the result into the request without a check.
QCoro::Task<Json> currentAvatarData() {
    try {
        auto home = platform::Registry::instance().tryFind<HomeControllerPort>();
        if (!home) co_return Json(nullptr);
        auto loading = home->getCurrentAvatar();
        const std::optional<Json> avatar = co_await std::move(loading);
        if (!avatar || !avatar->is_object()) co_return Json(nullptr);
        const Json &a = *avatar;
        // The fallback is used when the key is not found. It returns a copy, so the new object
        // holds no reference into the avatar.
        const auto valueOr = [&](const char *key, Json fallback) {
            const Json *v = json::member(a, key);
            return v ? *v : fallback;
        };
        QString image = json::string(a, "imageUrl");
        // The image address may stand under either spelling; the request uses only "image_url",
        // which is empty text when both are missing.
        if (image.isEmpty()) image = json::string(a, "image_url");
        co_return Json{{"id", valueOr("id", nullptr)},
                       {"name", valueOr("name", nullptr)},
                       {"description", valueOr("description", "")},
                       {"traits", valueOr("traits", Json::array())},
                       {"goals", valueOr("goals", Json::array())},
                       {"image_url", image.toStdString()}};
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error getting avatar data: " + QString::fromUtf8(e.what());
    }
    co_return Json(nullptr);
}

// "[mm:ss.f…] text": the first time tag of a line.
const QRegularExpression &lrcLine() {
    // The pattern is compiled once, on the first call. The fraction is required, so "[01:02] text"
    // does not match. A second tag on the line stays in the text: "[00:10.00][00:20.00] la" gives
    // ten seconds and "[00:20.00] la".
    static const QRegularExpression re(QStringLiteral("\\[(\\d+):(\\d+)\\.(\\d+)\\](.*)"));
    return re;
}

// The fraction's digits as milliseconds: three digits are milliseconds, fewer are scaled up,
// more are cut.
qint64 fractionMs(const QString &digits) {
    // Padding comes before the cut, so the result has exactly three digits: "05" becomes "05000",
    // then "050", which is 50 ms; "3456" becomes 345.
    const QString ms = (digits + QStringLiteral("000")).left(3);
    return ms.toLongLong();
}

} // namespace

// Tries the timed text first and falls back step by step, so the result is an object with "lines"
// or JSON null. Lines that can't be used are skipped and don't fail the song.
Json MusicSceneService::parseLyricsData(const MusicTrack &song) {
    const QString lrc = song.lyricsLrc.value_or(QString());
    if (!lrc.isEmpty()) {
        Json lines = Json::array();
        for (const QString &line : lrc.split(u'\n')) {
            const auto m = lrcLine().match(line);
            if (!m.hasMatch()) continue;
            const QString text = m.captured(4).trimmed();
            // A tag with no words after it, such as "[00:30.00] ", gives no line.
            if (text.isEmpty()) continue;
            bool minutesOk = false, secondsOk = false;
            const qint64 minutes = m.captured(1).toLongLong(&minutesOk), seconds = m.captured(2).toLongLong(&secondsOk);
            // The pattern lets only digits through, so a conversion fails here only when the
            // number is too large.
            if (!minutesOk || !secondsOk) continue;
            // "[01:02.5] Hello" gives 1 * 60000 + 2 * 1000 + 500 = 62500 with the text "Hello".
            lines.push_back({{"timestamp_ms", minutes * 60000 + seconds * 1000 + fractionMs(m.captured(3))}, {"text", text.toStdString()}});
        }
        // When the timed text held no usable line, control goes on to the plain text instead of
        // returning an empty list.
        if (!lines.empty()) return Json{{"lines", std::move(lines)}};
    }
    const QString plain = song.lyricsPlain.value_or(QString());
    // The empty "lines" list keeps the key present in both shapes.
    if (!plain.isEmpty()) return Json{{"plain_text", plain.toStdString()}, {"lines", Json::array()}};
    return Json(nullptr);
}

Json MusicSceneService::recentJournalEntries(const QList<Json> &stored) { return Analysis::recentForRequest(stored, JournalEntries); }

QCoro::Task<Json> MusicSceneService::generateMusicVideoAsync(QString creativeBrief, MusicTrack song, qint64 trimStartMs,
                                                             qint64 trimEndMs) {
    const QString uid = SignedInUser::uid();
    // Checked before anything is read, so a signed-out person causes no request.
    if (uid.isEmpty()) co_return Json{{"success", false}, {"error", "User not authenticated"}};
    auto combining = combinedUserId(uid);
    const QString userId = co_await std::move(combining);
    auto avatarReading = currentAvatarData();
    const Json avatar = co_await std::move(avatarReading);
    Json journal = Json::array();
    // This has its own try so that a journal that can't be read leaves the empty list from above
    // and the video is still asked for.
    try {
        auto reading = StoragePrefs::readJournalByAvatar();
        const QList<Json> stored = co_await std::move(reading);
        journal = recentJournalEntries(stored);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error getting journal entries: " + QString::fromUtf8(e.what());
    }
    Json body = Json::object();
    body["user_id"] = userId.toStdString();
    body["music_url"] = song.url.toStdString();
    body["music_title"] = song.name.toStdString();
    body["artist"] = song.artist().value_or(QStringLiteral("Unknown Artist")).toStdString();
    body["duration_ms"] = song.durationMs.value_or(0);
    body["lyrics_data"] = parseLyricsData(song);
    // These raw texts are sent only when they hold something; otherwise the key is left out.
    // "lyrics_data" above is sent in every case, as null when there are no lyrics.
    for (const auto &[key, value] : {std::pair{"lyrics_lrc", song.lyricsLrc}, {"lyrics_plain", song.lyricsPlain}, {"lyrics_json", song.lyricsJson}})
        if (value && !value->isEmpty()) body[key] = value->toStdString();
    body["journal_entries"] = std::move(journal);
    body["avatar_data"] = avatar;
    // Only an empty brief is replaced; one made of spaces is sent as it is.
    body["custom_context"] = creativeBrief.isEmpty() ? std::string(kDefaultBrief) : creativeBrief.toStdString();
    body["scene_duration_seconds"] = 10;
    body["trim_start_ms"] = trimStartMs;
    body["trim_end_ms"] = trimEndMs;
    try {
        auto sending = ApiClient::post(QStringLiteral("/video/generate-music-video"), body,
                                       {platform::net::Header("Content-Type", "application/json; charset=UTF-8")},
                                       std::chrono::milliseconds(RequestTimeout));
        const ApiClient::Response response = co_await std::move(sending);
        // Parsed before the status is looked at, because error replies can carry a "detail" that
        // is read further down.
        const Json answer = parseJson(response.body);
        if (response.status == 200) {
            if (!answer.is_object()) co_return Json{{"success", false}, {"error", sceneFailure(QStringLiteral("the answer is not readable")).toStdString()}};
            if (json::isTrue(answer, "success")) {
                const Json *id = json::member(answer, "execution_id");
                // Success without a text job id is reported as a failure, since the caller would
                // have nothing to follow the job by.
                if (!id || !id->is_string())
                    co_return Json{{"success", false}, {"error", sceneFailure(QStringLiteral("the answer has no job id")).toStdString()}};
                co_return Json{{"success", true}, {"execution_id", *id}};
            }
            // The server's detail is copied whatever its JSON kind, so "error" need not be text on
            // this path.
            const Json *detail = json::present(answer, "detail");
            co_return Json{{"success", false}, {"error", detail ? *detail : Json("Music video initiation failed")}};
        }
        // For other statuses a message inside "detail" is passed on without the prefix; without
        // one, the status number becomes the reason.
        if (const Json *detail = json::object(json::member(answer, "detail")))
            if (const Json *message = json::present(*detail, "message"))
                co_return Json{{"success", false}, {"error", json::scalarText(message).toStdString()}};
        co_return Json{{"success", false}, {"error", sceneFailure(QString::number(response.status)).toStdString()}};
    } catch (const platform::TimeoutError &) {
        // The timeout has its own handler ahead of the general one so that it gets this wording.
        co_return Json{{"success", false}, {"error", sceneFailure(QStringLiteral("Request timeout - could not reach the server")).toStdString()}};
    } catch (const std::exception &e) {
        co_return Json{{"success", false}, {"error", sceneFailure(QString::fromUtf8(e.what())).toStdString()}};
    }
}

} // namespace qh
