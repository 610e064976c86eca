#include "features/dashboard/dashboard_links.h"

#include <QDebug>
#include <QJsonDocument>
#include <QUrl>
#include <memory>
#include <stdexcept>
#include "base/cloud/app_cloud.h"
#include "core/cards/character_card.h"
#include "core/cards/scenario_card.h"
#include "features/characters/character_scenario_detail_drawer_state.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/registry/navigator.h"

namespace qh {

namespace cloud = platform::cloud;

namespace {

void linkLog(const QString &text) { qDebug().noquote() << text; }

bool exactlyTrue(const QVariantMap &payload, const char *key) {
    const QVariant v = payload.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

Json jsonOf(const QVariant &value) {
    const QByteArray text = QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact);
    if (text.isEmpty()) return Json::object();
    return Json::parse(text.toStdString(), nullptr, false);
}

// A document id from a link: one plain segment, never a path.
bool isOneSegment(const QString &id) {
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") && id != QLatin1String("..");
}

std::optional<QString> textAt(const Json &doc, const char *key) {
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> firstText(const Json &doc, const char *a, const char *b) {
    std::optional<QString> v = textAt(doc, a);
    return v ? v : textAt(doc, b);
}

QString storyRoute(const char *prefix, const QString &id) {
    return QString::fromLatin1(prefix) + QString::fromUtf8(QUrl::toPercentEncoding(id));
}

CharacterScenarioDetailDrawerState::Actions startsStory(const QString &route) {
    CharacterScenarioDetailDrawerState::Actions actions;
    actions.onPlay = [route] {
        platform::Navigator::instance().back();
        platform::fireAndForget(platform::Navigator::instance().push(route), QStringLiteral("[dashboard] story"));
    };
    return actions;
}

} // namespace

void DashboardLinks::redSnack(const QString &title, const QString &text) {
    platform::Message m;
    m.kind = QStringLiteral("error");
    m.title = title;
    m.text = text;
    platform::Navigator::instance().snackbar().show(std::move(m));
}

QString DashboardLinks::audioAddressOf(const Json &doc) {
    for (const char *key : {"musicUrl", "audioUrl", "url"})
        if (std::optional<QString> v = textAt(doc, key)) return *v;
    return {};
}

MusicTrack DashboardLinks::trackOf(const QString &musicId, const Json &doc) {
    MusicTrack t;
    const QString address = audioAddressOf(doc);
    t.name = firstText(doc, "title", "name").value_or(QStringLiteral("Unknown"));
    t.url = address;
    t.path = address;
    t.artworkUrl = firstText(doc, "artworkUrl", "coverUrl");
    t.title = textAt(doc, "title");
    t.rawArtist = textAt(doc, "artist");
    t.avatarId = textAt(doc, "avatarId");
    t.rawAvatarName = firstText(doc, "avatarName", "artist");
    t.creatorId = textAt(doc, "creatorId");
    t.mood = textAt(doc, "mood");
    t.style = textAt(doc, "style");
    if (const auto it = doc.find("durationMs"); it != doc.end() && !it->is_null()) {
        if (!it->is_number_integer()) throw std::runtime_error("\"durationMs\" is not a whole number");
        t.durationMs = it->get<qint64>();
    }
    t.musicId = musicId;
    t.globalMusicId = musicId;
    t.status = QStringLiteral("completed");
    t.isPublished = true;
    return t;
}

QCoro::Task<> DashboardLinks::handleDeepLinkArguments(QVariantMap payload) {
    if (exactlyTrue(payload, "openCharacterDrawer") && payload.contains(QStringLiteral("character"))) {
        try {
            auto card = std::make_shared<CharacterCard>(CharacterCard::fromJson(jsonOf(payload.value(QStringLiteral("character")))));
            CharacterScenarioDetailDrawerState::open(card, startsStory(storyRoute("/character/", card->id)));
        } catch (const std::exception &e) {
            linkLog(QStringLiteral("[dashboard] character link failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (exactlyTrue(payload, "openScenarioDrawer") && payload.contains(QStringLiteral("scenario"))) {
        try {
            const Json map = jsonOf(payload.value(QStringLiteral("scenario")));
            const auto id = map.is_object() && map.contains("id") && map["id"].is_string() ? QString::fromStdString(map["id"].get<std::string>()) : QString();
            auto card = std::make_shared<ScenarioCard>(ScenarioCard::fromMap(map, id));
            CharacterScenarioDetailDrawerState::open(card, startsStory(storyRoute("/scenario/", card->id)));
        } catch (const std::exception &e) {
            linkLog(QStringLiteral("[dashboard] scene link failed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (payload.contains(QStringLiteral("autoplayMusicId"))) {
        const QString id = payload.value(QStringLiteral("autoplayMusicId")).toString();
        auto playing = handleMusicDeepLink(id, exactlyTrue(payload, "openFullScreenPlayer"));
        co_await std::move(playing);
    }
}

QCoro::Task<> DashboardLinks::handleMusicDeepLink(QString musicId, bool openFullScreenPlayer) {
    linkLog(QStringLiteral("🎵 Handling music deep link: ") + musicId);
    try {
        MusicLibraryController &library = MusicLibraryController::getOrCreate();
        cloud::CloudDb *db = AppCloud::db();
        if (!db) throw std::runtime_error("no database");
        std::optional<Json> doc;
        if (isOneSegment(musicId)) {
            auto reading = db->collection(QStringLiteral("music")).doc(musicId).get();
            const cloud::DocumentSnapshot snap = co_await std::move(reading);
            if (snap.exists()) doc = cloud::toJson(snap.data());
        }
        if (!doc || !doc->is_object()) {
            linkLog(QStringLiteral("❌ Music not found: ") + musicId);
            DashboardLinks::redSnack(QStringLiteral("Not Found"), QStringLiteral("This music track is no longer available"));
            co_return;
        }
        const QString address = audioAddressOf(*doc);
        if (address.isEmpty()) {
            linkLog(QStringLiteral("❌ Music URL is empty: ") + musicId);
            DashboardLinks::redSnack(QStringLiteral("Error"), QStringLiteral("This music track has no audio file"));
            co_return;
        }
        const MusicTrack track = trackOf(musicId, *doc);
        // The address may carry a download token: logged without its query.
        linkLog(QStringLiteral("🎵 Playing track: ") + track.name + QStringLiteral(", URL: ")
                + QUrl(address).adjusted(QUrl::RemoveQuery).toString());
        platform::fireAndForget(library.play(track, openFullScreenPlayer), QStringLiteral("[dashboard] play"));
        if (openFullScreenPlayer) library.expandPlayer();
    } catch (const std::exception &e) {
        linkLog(QStringLiteral("❌ Error handling music deep link: ") + QString::fromUtf8(e.what()));
        DashboardLinks::redSnack(QStringLiteral("Error"), QStringLiteral("Failed to load music track"));
    }
}

} // namespace qh
