/*
 * Serves two of the agent's tools: one asks the text model for content ideas and proposes them as
 * cards for an avatar, the other shows pictures and video frames to a vision model and returns its
 * description. Each handler reads the tool call from the request body, gathers what the model is
 * to see, asks through JournalAnalysis::askModel and reduces the answer to checked fields. Media
 * passes through fetchPicture, which turns an address into bytes typed by their first bytes, and a
 * video then through framesOf. Problems travel back as sentences in the reply for the model to
 * read.
 */
#include "server/tools/make_generation_tools.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QTemporaryFile>
#include <QUrl>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_core.h"
#include "platform/json_fields.h"
#include "platform/media/video_thumbnails.h"
#include "platform/net/http.h"
#include "server/http_types.h"
#include "server/journal/journal_analysis.h"
#include "server/loops/loop_tool_endpoints.h"
#include "server/model/model_settings.h"
#include "server/route_table.h"
#include "server/server_context.h"
#include "server/tools/make_tool_endpoints.h"
#include "server/tools/page_fetch.h"

namespace qh::server {

// Named, not anonymous: the unity build puts several route files in one unit.
namespace make_generation_routes {

// The keys and the five formats named here must match what ideasIn reads: it drops an idea without
// a title and turns a format outside its own list into "post". A key renamed in one place has to
// be renamed in the other.
const char *kIdeaInstructions = R"(You plan content for a person's avatar: the persona they publish as. From the avatar's story and creative brief, the person's directives (follow an "always" rule without exception), the person's recent journal when it fits, the topic they asked about (if any) and what they did with recent ideas, write fresh content ideas that avatar would post. Each idea has a "title" (at most ten words, what the piece is), a "hook" (the first line or first seconds, one sentence), a "format" (one of "video", "image", "carousel", "music", "post") and a "why" (one sentence: what it draws on). Never repeat a recent idea; never name real people from the journal. Write in the person's language. Answer with ONE JSON object and nothing else: {"ideas": [{"title": "...", "hook": "...", "format": "...", "why": "..."}]}.)";

// inspectMedia reads "description" and "answer" from the reply. An empty answer is left out of the
// tool's result, which is why the model may leave it empty when nothing was asked.
const char *kLookInstructions = R"(You look at pictures for an assistant that cannot see them. Describe each faithfully: the subjects, what they do, the composition, colours and light, and every piece of visible text quoted exactly. Answer the question when one is asked. Never guess at what is not visible; say when something cannot be made out. Answer with ONE JSON object and nothing else: {"description": "...", "answer": "the answer to the question, or empty"}.)";

// Missing or non-object "arguments" become an empty object, so the handlers look up keys the same
// way in both cases and fall to their defaults or their own refusals.
Json argumentsOf(const Json &body) {
    const Json *args = json::member(body, "arguments");
    return args && args->is_object() ? *args : Json::object();
}

// The person's recent journal, text only, newest first: what the ideas may draw on.
Json recentJournal(ServerContext &ctx, const QString &uid, int days, int most) {
    // The prefix has two slashes, as in users/u1/journal_entries. The filter in the loop compares
    // slash counts against it.
    const QString prefix = QStringLiteral("users/%1/journal_entries").arg(uid);
    // Today counts as one of the days: 14 reaches back 13 days. The day is taken from this
    // computer's local calendar.
    const QString firstDay = QDate::currentDate().addDays(-(days - 1)).toString(Qt::ISODate);
    std::vector<std::pair<QString, Json>> byDay;
    for (const auto &doc : MakeToolEndpoints::childrenOf(ctx.adminDb(), prefix, 100000)) {
        // A direct child has exactly one slash more than the collection, so
        // users/u1/journal_entries/x passes with three and anything deeper is skipped.
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
        const QString day = doc->path.section(u'/', -1);
        // The document id is the day itself. ISO days are year, month, day with leading zeros, so
        // comparing them as text is comparing them in time.
        if (day >= firstDay) byDay.emplace_back(day, doc->data.toJson());
    }
    // Newest day first, so that the limit below cuts off the oldest entries and not the latest.
    std::sort(byDay.begin(), byDay.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Json out = Json::array();
    for (const auto &[day, data] : byDay) {
        const Json *entries = json::member(data, "entries");
        if (!entries || !entries->is_array()) continue;
        // Walks each day's entries from the last one back. The limit is on the whole result, not
        // on a day: with `most` 8 and five entries taken from today, three more may come from
        // earlier days.
        for (auto it = entries->rbegin(); it != entries->rend() && int(out.size()) < most; ++it) {
            // Entries marked as encrypted are left out before their text is read, so they do not
            // end up in the prompt.
            if (!it->is_object() || json::isTrue(*it, "encrypted")) continue;
            const QString text = json::string(*it, "entry").trimmed();
            if (text.isEmpty()) continue;
            // The cut bounds the prompt: eight entries bring at most 12000 characters of entry
            // text.
            out.push_back({{"day", toStd(day)}, {"title", toStd(json::string(*it, "title"))}, {"entry", toStd(text.left(1500))}});
        }
    }
    return out;
}

// The avatar's recent idea cards and what became of them.
Json recentIdeas(ServerContext &ctx, const QString &uid, const QString &avatarId) {
    // Pairs each card with its creation time, which serves as the sort key and is not sent to the
    // model.
    std::vector<std::pair<QString, Json>> cards;
    const QString prefix = QStringLiteral("users/%1/loops").arg(uid);
    for (const auto &doc : MakeToolEndpoints::childrenOf(ctx.adminDb(), prefix, 100000)) {
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1) continue;
        const Json data = doc->data.toJson();
        if (json::text(data, "kind") != QLatin1String("create") || json::text(data, "avatar_id") != avatarId) continue;
        QString fate = json::text(data, "state");
        // A filed card is reported as dismissed whatever its state says, so this must come after
        // the state is read.
        if (json::isTrue(data, "filed")) fate = QStringLiteral("dismissed");
        cards.emplace_back(json::text(data, "created_at"), Json{{"idea", toStd(json::text(data, "text"))}, {"what_happened", toStd(fate)}});
    }
    // Newest first by the text of created_at, which is the order in time as long as the values
    // share one sortable format. The loop below then keeps the first ten.
    std::sort(cards.begin(), cards.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    Json out = Json::array();
    for (size_t i = 0; i < cards.size() && i < 10; ++i) out.push_back(cards[i].second);
    return out;
}

// The person's standing instructions for this avatar's content (the directives tool keeps
// them in users/<uid>/directives): editor-only ones stay out.
Json directivesFor(ServerContext &ctx, const QString &uid, const QString &avatarId) {
    const QString prefix = QStringLiteral("users/%1/directives").arg(uid);
    Json out = Json::array();
    for (const auto &doc : MakeToolEndpoints::childrenOf(ctx.adminDb(), prefix, 100000)) {
        // Once 20 rules are gathered the remaining documents are skipped. The documents arrive in
        // path order, so which rules are kept depends on their ids and not on their age.
        if (!doc || doc->path.count(u'/') != prefix.count(u'/') + 1 || out.size() >= 20) continue;
        const Json d = doc->data.toJson();
        // The avatar must match exactly, so a directive that names no avatar is left out as well.
        if (json::string(d, "avatar_id") != avatarId || !json::string(d, "editor").isEmpty()) continue;
        Json rule{{"rule", toStd(json::string(d, "text").left(300))}, {"strength", toStd(json::string(d, "strength"))}};
        // "only_for" is added just for a rule tied to a medium, so a rule without it carries no
        // empty limit that the model would have to interpret.
        if (const QString medium = json::string(d, "medium"); !medium.isEmpty()) rule["only_for"] = toStd(medium);
        out.push_back(std::move(rule));
    }
    return out;
}

// Finds the avatar, checks the model settings, builds one prompt from the person's data, asks up
// to twice and then proposes a card for each idea. The refusals all come before the first card is
// written, so a refused call leaves the board as it was.
QCoro::Task<Reply> contentIdeas(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return MakeToolEndpoints::serverFailure(QStringLiteral("Send the tool call as a JSON object."));
    const Json args = argumentsOf(*body);
    QString named = json::text(args, "avatar_id").trimmed();
    // The model's own choice goes before the avatar the app sent. When both are empty, ownAvatar
    // falls back to the selected avatar or to the person's only one.
    if (named.isEmpty()) named = json::text(*body, "avatar_id").trimmed();
    const auto avatar = MakeToolEndpoints::ownAvatar(*ctx, r.uid, named);
    if (!avatar) co_return MakeToolEndpoints::serverFailure(QStringLiteral("That is not one of your avatars: call avatars with action \"list\"."));
    const std::optional<double> asked = json::optNumber(json::member(args, "count"));
    // Fractions are cut and the rest is forced into 1 to MostIdeas: 0 gives 1, 2.9 gives 2, 12
    // gives 5. With no number the tool makes 3.
    const int count = asked ? std::clamp(int(*asked), 1, MakeGenerationTools::MostIdeas) : 3;
    const QString topic = json::text(args, "topic").trimmed().left(500);

    const ModelSettings settings = co_await ModelSettings::load(ctx->dataDirectory);
    // Checked before the journal, the cards and the directives are read, since that work is wasted
    // without a model to ask.
    if (!settings.usable()) co_return MakeToolEndpoints::serverFailure(settings.problem);
    // The person's data goes into the user message as one JSON object, apart from the
    // instructions. The number of ideas wanted reaches the model only through "count" here, as the
    // system text names none. The journal part covers 14 days and at most 8 entries.
    Json about{{"avatar",
                {{"name", toStd(json::text(avatar->data, "name"))},
                 {"description", toStd(json::text(avatar->data, "description").left(2000))},
                 {"creative_brief", toStd(json::text(avatar->data, "creative_brief").left(4000))},
                 {"traits", json::valueOf(avatar->data, "traits")},
                 {"goals", json::valueOf(avatar->data, "goals")}}},
               {"directives", directivesFor(*ctx, r.uid, avatar->id)},
               {"journal", recentJournal(*ctx, r.uid, 14, 8)},
               {"recent_ideas", recentIdeas(*ctx, r.uid, avatar->id)},
               {"count", count}};
    if (!topic.isEmpty()) about["topic"] = toStd(topic);
    const Json messages = Json::array({{{"role", "system"}, {"content", kIdeaInstructions}},
                                       {{"role", "user"}, {"content", dumpJson(about).toStdString()}}});
    Json ideas = Json::array();
    // The second try happens only when the first answer parsed to no usable idea. A failure of the
    // call itself ends the tool at once, with that failure as the reason.
    for (int attempt = 0; attempt < 2 && ideas.empty(); ++attempt) {
        auto asking = JournalAnalysis::askModel(settings, messages, 0.9);
        const JournalAnalysis::ModelText answer = co_await std::move(asking);
        if (!answer.failure.isEmpty()) co_return MakeToolEndpoints::serverFailure(answer.failure);
        // The count is enforced here again, because the model may return more ideas than it was
        // asked for.
        ideas = MakeGenerationTools::ideasIn(answer.text, count);
    }
    if (ideas.empty()) co_return MakeToolEndpoints::serverFailure(QStringLiteral("The model's answer held no ideas."));

    // Each idea becomes a suggested card of the avatar, through the board's own card writer.
    Json placed = Json::array();
    for (const Json &idea : ideas) {
        // Trimming after the join removes the separator when one part is empty: an empty hook and
        // the why "It fits" give just "It fits", without two leading line breaks.
        const QString note = QStringList{json::string(idea, "hook"), json::string(idea, "why")}.join(QStringLiteral("\n\n")).trimmed();
        const Json card = LoopToolEndpoints::runLoops(*ctx, r.uid,
                                                      Json{{"action", "propose"}, {"text", idea["title"]}, {"note", toStd(note)},
                                                           {"kind", "create"}, {"avatar_id", toStd(avatar->id)}});
        // The reply keeps all fields of the idea, hook and format included, while the card itself
        // carries the title and the joined note.
        Json line = idea;
        const Json *result = json::member(card, "result");
        if (result && result->is_object()) line["card_id"] = json::valueOf(*result, "id");
        placed.push_back(std::move(line));
    }
    // Read before the array is moved into the reply below; afterwards its size would be that of a
    // moved-from value.
    const auto made = placed.size();
    co_return MakeToolEndpoints::serverSuccess(Json{{"avatar_id", toStd(avatar->id)},
                                                    {"ideas", std::move(placed)},
                                                    {"count", made},
                                                    {"say", toStd(QStringLiteral("%1 ideas are on the Activity board under Suggested.").arg(made))}});
}

// ---- inspect_media

QString dataUrlOf(const MakeGenerationTools::Picture &picture) {
    // Inlines the bytes so that the model's endpoint need not fetch anything: type image/png with
    // the bytes "abc" gives data:image/png;base64,YWJj.
    return QStringLiteral("data:%1;base64,%2").arg(QString::fromLatin1(picture.type), QString::fromLatin1(picture.bytes.toBase64()));
}

// Gathers the media into one user message, with the question first and the pictures after it in
// the order of the addresses. An address that fails is noted and passed over, so the call is
// refused for its media only when not a single picture is left.
QCoro::Task<Reply> inspectMedia(ServerContext *ctx, Request r) {
    const std::optional<Json> body = r.jsonObject();
    if (!body) co_return MakeToolEndpoints::websiteFailure(QStringLiteral("Send the tool call as a JSON object."));
    const Json args = argumentsOf(*body);
    QStringList urls;
    if (const Json *list = json::member(args, "urls"); list && list->is_array())
        for (const Json &u : *list)
            if (const QString text = json::text(&u).trimmed(); !text.isEmpty()) urls << text;
    // The single "url" is read only when "urls" gave nothing, so a call that fills both is
    // answered for the list alone.
    if (urls.isEmpty())
        if (const QString one = json::text(args, "url").trimmed(); !one.isEmpty()) urls << one;
    if (urls.isEmpty()) co_return MakeToolEndpoints::websiteFailure(QStringLiteral("Give 1-3 media URLs in urls."));
    // Too many addresses are refused rather than cut, so the model is not left thinking that it
    // saw all of them.
    if (urls.size() > MakeGenerationTools::MostMedia) co_return MakeToolEndpoints::websiteFailure(QStringLiteral("At most 3 URLs per call."));
    const QString question = json::text(args, "question").trimmed().left(MakeGenerationTools::MostQuestionLength);

    // Settings come before the downloads: without a vision model no address is fetched.
    auto loading = MakeGenerationTools::visionSettings(ctx->dataDirectory);
    const ModelSettings vision = co_await std::move(loading);
    if (!vision.usable()) co_return MakeToolEndpoints::websiteFailure(vision.problem);

    Json parts = Json::array();
    // The text part is there even without a question, since the message would otherwise hold
    // pictures and no request.
    parts.push_back({{"type", "text"}, {"text", toStd(question.isEmpty() ? QStringLiteral("Describe what you see.") : question)}});
    Json unreadable = Json::array();
    int videosSeen = 0;
    for (const QString &address : urls) {
        auto reading = MakeGenerationTools::fetchPicture(ctx, r.uid, address, true);
        const MakeGenerationTools::Picture picture = co_await std::move(reading);
        if (!picture.problem.isEmpty()) {
            // The address may be an inlined picture of several megabytes, so only its first 200
            // characters go back as a label.
            unreadable.push_back({{"url", toStd(address.left(200))}, {"error", toStd(picture.problem)}});
            continue;
        }
        if (!picture.type.startsWith("video/")) {
            parts.push_back({{"type", "image_url"}, {"image_url", {{"url", toStd(dataUrlOf(picture))}}}});
            continue;
        }
        // A video is seen as a few of its frames, in order.
        auto framing = MakeGenerationTools::framesOf(picture.bytes);
        const QList<QByteArray> frames = co_await std::move(framing);
        if (frames.isEmpty()) {
            unreadable.push_back({{"url", toStd(address.left(200))}, {"error", "No frame of that video could be read."}});
            continue;
        }
        // Tells the model that the pictures which follow belong together; without it the frames
        // would look like separate pictures. A video with three frames adds four parts, this text
        // and the three images.
        parts.push_back({{"type", "text"}, {"text", toStd(QStringLiteral("The next %1 pictures are frames of one video, in order.").arg(frames.size()))}});
        for (const QByteArray &frame : frames)
            parts.push_back({{"type", "image_url"}, {"image_url", {{"url", toStd(dataUrlOf({frame, "image/jpeg", {}}))}}}});
        ++videosSeen;
    }
    int pictures = 0;
    // Counts image parts and not addresses, as the text parts stand in the same array.
    for (const Json &part : parts) pictures += json::string(part, "type") == QLatin1String("image_url") ? 1 : 0;
    // An address adds either pictures or an entry to the unreadable list, and there is at least
    // one address. With no pictures that list therefore cannot be empty, and front() is valid.
    if (pictures == 0) co_return MakeToolEndpoints::websiteFailure(json::string(unreadable.front(), "error"));
    const Json messages = Json::array({{{"role", "system"}, {"content", kLookInstructions}}, {{"role", "user"}, {"content", parts}}});
    auto asking = JournalAnalysis::askModel(vision, messages, 0.2);
    const JournalAnalysis::ModelText answer = co_await std::move(asking);
    if (!answer.failure.isEmpty()) co_return MakeToolEndpoints::websiteFailure(answer.failure);
    const Json seen = JournalAnalysis::jsonObjectIn(answer.text);
    QString description = json::string(seen, "description").trimmed();
    // A model that ignored the JSON form still said what it saw.
    if (description.isEmpty() && !seen.is_object()) description = answer.text.trimmed();
    // Also reached when the model did answer with an object but left its description empty: the
    // raw text stands in only when no object was found.
    if (description.isEmpty()) co_return MakeToolEndpoints::websiteFailure(QStringLiteral("The vision model gave no description."));
    // Counts addresses, not images. One picture, one video seen as three frames and one dead link
    // give 3 - 1 = 2, though four images were sent. It must be computed before the unreadable list
    // is moved out below.
    Json out{{"description", toStd(description.left(8000))}, {"looked_at", int(urls.size()) - int(unreadable.size())}};
    if (videosSeen > 0) out["videos_seen_as_frames"] = videosSeen;
    if (const QString a = json::string(seen, "answer").trimmed(); !a.isEmpty()) out["answer"] = toStd(a.left(4000));
    if (!unreadable.empty()) out["unreadable"] = std::move(unreadable);
    co_return MakeToolEndpoints::websiteSuccess(std::move(out));
}

} // namespace make_generation_routes

// Goes by the opening bytes, so a wrong file name or a wrong declared type has no effect. Empty
// means none of the four kinds.
QByteArray MakeGenerationTools::pictureType(const QByteArray &bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.startsWith("\xff\xd8\xff")) return "image/jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) return "image/gif";
    // A RIFF file starts with "RIFF" and four bytes of length, so the name of its content stands
    // at offset 8. Without that second test other RIFF files, such as WAV sound, would pass as
    // pictures.
    if (bytes.size() > 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return "image/webp";
    return {};
}

// Same contract as pictureType: the type by the opening bytes, or empty when it is none of the
// known kinds.
QByteArray MakeGenerationTools::videoType(const QByteArray &bytes) {
    // The first four bytes hold the length of the box, then comes "ftyp" and then the brand. The
    // brand "qt" means QuickTime, and another one, such as "isom", is taken as MP4.
    if (bytes.size() > 12 && bytes.mid(4, 4) == "ftyp") return bytes.mid(8, 2) == "qt" ? "video/quicktime" : "video/mp4";
    if (bytes.startsWith("\x1a\x45\xdf\xa3")) return "video/webm";
    return {};
}

// Writes the video to a temporary file, because the frame maker takes a file name and not bytes.
// The file is removed when `file` is destroyed at the end of the coroutine, so it has to stay
// alive over all the awaits. An empty list means that no frame was obtained.
QCoro::Task<QList<QByteArray>> MakeGenerationTools::framesOf(QByteArray video) {
    QList<QByteArray> frames;
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/quarnhold-look-XXXXXX"));
    // The flush matters because the file is opened again by its name: bytes still in this object's
    // buffer would be missing there. A short write counts as a failure too.
    if (!file.open() || file.write(video) != video.size() || !file.flush()) co_return frames;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The moments must rise, since the first failure ends the loop. A six-second video gives the
    // frames at 0.5 and 4 seconds and stops at 12. A failure at the first moment leaves the list
    // empty, which inspectMedia reports as an unreadable video.
    for (const int ms : {500, 4000, 12000}) {
        try {
            auto making = platform::VideoThumbnails::jpegOfFrame(file.fileName(), std::chrono::milliseconds(ms), 768, 80);
            frames << co_await std::move(making);
        } catch (const std::exception &) {
            // Past the video's end: the frames before it are what there is.
            break;
        }
    }
    co_return frames;
}

// Three sources lead to one set of checks: an inlined picture is decoded, the person's own stored
// file is requested directly, and any other address goes through PageFetch. The size and type
// tests at the end hold for all three. A non-empty problem means that there are no bytes, so
// callers must test it first.
QCoro::Task<MakeGenerationTools::Picture> MakeGenerationTools::fetchPicture(ServerContext *ctx, QString uid, QString address, bool videos) {
    const auto refused = [](const QString &why) { return Picture{{}, {}, why}; };
    const QString tooLarge = QStringLiteral("That picture is larger than 8 MB.");
    QByteArray bytes;
    if (address.startsWith(QLatin1String("data:"))) {
        const qsizetype comma = address.indexOf(u',');
        const QString head = address.left(comma);
        // Without a comma, left(-1) returns the whole text, so the comma is tested as well as the
        // head. What remains must look like "data:image/png;base64". The type declared there is
        // not used further, as the bytes decide below.
        if (comma < 0 || !head.startsWith(QLatin1String("data:image/")) || !head.endsWith(QLatin1String(";base64")))
            co_return refused(QStringLiteral("Only pictures can be looked at on this computer."));
        // Base64 spends four characters on three bytes, so 8 MB may take 8388608 * 4 / 3 =
        // 11184810 characters, and 200 more are allowed for the head. This spares decoding a text
        // that is far too long; the exact size is tested after decoding.
        if (address.size() > MostPictureBytes * 4 / 3 + 200) co_return refused(tooLarge);
        bytes = QByteArray::fromBase64(address.mid(comma + 1).toLatin1());
    } else {
        const QUrl url(address, QUrl::StrictMode);
        bool own = false;
        try {
            // An exception here leaves `own` false, so the address is then treated like any other
            // web address.
            const auto ref = ctx->cloud->storage().refFromURL(address);
            // Being in the storage is not enough: the path must lie under this person's own
            // folder. Another person's file leaves `own` false and takes the public way, with its
            // address check.
            own = (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
                  ref.fullPath().startsWith(QStringLiteral("users/%1/").arg(uid));
        } catch (const std::exception &) {
        }
        if (own) {
            // This request does not go through PageFetch and so has no public-address test, which
            // is why the ownership test above must come first.
            auto reading = platform::net::request("GET", url, platform::net::Headers(), QByteArray(), std::chrono::seconds(20));
            const platform::net::Response got = co_await std::move(reading);
            if (!got.ok() || got.status != 200) co_return refused(QStringLiteral("That file could not be read."));
            bytes = got.body;
        } else {
            // The context may bring its own host resolver; otherwise the system's is used. The
            // limits on size and time follow `videos`, so a caller that wants a picture does not
            // wait for 64 MB.
            auto fetching = PageFetch::fetch(url, ctx->resolveHost ? ctx->resolveHost : HostResolver(PageFetch::systemResolve),
                                             PageFetch::isPublicAddress,
                                             {videos ? MostVideoBytes : MostPictureBytes, std::chrono::seconds(videos ? 60 : 30), 5});
            const PageFetch::Page page = co_await std::move(fetching);
            if (!page.refused.isEmpty()) co_return refused(page.refused);
            // A body that was cut off must be refused here, since its opening bytes would still
            // pass the type test below and half a picture would be handed on.
            if (page.truncated) co_return refused(tooLarge);
            if (!page.head.ok() || page.head.status != 200)
                co_return refused(QStringLiteral("It could not be loaded (status %1).").arg(page.head.status));
            bytes = page.body;
        }
    }
    // Videos are sorted out before the picture limit is applied: a 20 MB video is accepted here
    // but would be refused by the 8 MB test below. When videos are not wanted the test is skipped,
    // and a video then ends as "not a picture".
    if (const QByteArray video = videos ? videoType(bytes) : QByteArray(); !video.isEmpty()) {
        if (bytes.size() > MostVideoBytes) co_return refused(QStringLiteral("That video is larger than 64 MB."));
        co_return Picture{std::move(bytes), video, {}};
    }
    if (bytes.size() > MostPictureBytes) co_return refused(tooLarge);
    const QByteArray type = pictureType(bytes);
    if (type.isEmpty())
        co_return refused(videos ? QStringLiteral("It is neither a picture (PNG, JPEG, GIF, WebP) nor a video (MP4, QuickTime, WebM): "
                                                  "sound cannot be looked at on this computer.")
                                 : QStringLiteral("It is not a picture (PNG, JPEG, GIF or WebP)."));
    co_return Picture{std::move(bytes), type, {}};
}

// Accepts a loosely formed answer. No object, or no list under "ideas", gives an empty array,
// which contentIdeas takes as the sign to ask once more.
Json MakeGenerationTools::ideasIn(const QString &modelText, int count) {
    static const QStringList formats{"video", "image", "carousel", "music", "post"};
    const Json answer = JournalAnalysis::jsonObjectIn(modelText);
    Json out = Json::array();
    const Json *list = json::member(answer, "ideas");
    if (!list || !list->is_array()) return out;
    QStringList titles;
    for (const Json &idea : *list) {
        if (!idea.is_object()) continue;
        const QString title = json::string(idea, "title").trimmed().left(200);
        // Compared after trimming and cutting and without regard to case, so "Morning tea" and "
        // morning TEA" are one idea, and the first of them stays.
        if (title.isEmpty() || titles.contains(title, Qt::CaseInsensitive)) continue;
        titles << title;
        QString format = json::string(idea, "format").trimmed().toLower();
        // " Video " was already brought to "video" above, while an unknown word such as "reel"
        // becomes "post". The idea is kept either way.
        if (!formats.contains(format)) format = QStringLiteral("post");
        out.push_back({{"title", toStd(title)},
                       {"hook", toStd(json::string(idea, "hook").trimmed().left(500))},
                       {"format", toStd(format)},
                       {"why", toStd(json::string(idea, "why").trimmed().left(500))}});
        // The test follows a push, so `count` must be at least 1; the clamp in contentIdeas sees
        // to that.
        if (int(out.size()) == count) break;
    }
    return out;
}

// Each value is looked up in the environment first and then in the settings file. The address
// falls back further to the text model's, but the model name does not: without one the result
// carries a problem and callers stop at usable().
QCoro::Task<ModelSettings> MakeGenerationTools::visionSettings(QString dataDirectory) {
    auto loading = ModelSettings::load(dataDirectory);
    ModelSettings text = co_await std::move(loading);
    const Json file = ModelSettings::readFile(ModelSettings::filePath(dataDirectory));
    QString model = qEnvironmentVariable(VisionModelVariable).trimmed();
    if (model.isEmpty()) model = json::string(file, "vision_model").trimmed();
    QString base = qEnvironmentVariable(VisionBaseUrlVariable).trimmed();
    if (base.isEmpty()) base = json::string(file, "vision_base_url").trimmed();
    if (base.isEmpty()) base = text.baseUrl;
    if (model.isEmpty()) {
        // The settings are still built on the address that was found, and the problem is then
        // replaced by one that names the variables and the file to set.
        ModelSettings none = ModelSettings::of(base, QString());
        none.problem = QStringLiteral("Looking at media needs a model that reads pictures, and none is set up on this computer. "
                                      "Set %1 to one (or \"vision_model\" in the server's %2); it is asked at the text model's "
                                      "address unless %3 names another.")
                           .arg(QString::fromLatin1(VisionModelVariable), QString::fromLatin1(ModelSettings::FileName),
                                QString::fromLatin1(VisionBaseUrlVariable));
        co_return none;
    }
    // The key is the text model's whichever address was chosen, as there is no separate setting
    // for it.
    ModelSettings vision = ModelSettings::of(base, model, text.apiKey);
    co_return vision;
}

void MakeGenerationTools::addRoutes(RouteTable &routes, ServerContext &context) {
    using namespace make_generation_routes;
    // The handlers keep this pointer for as long as the routes exist, so the context must outlive
    // the route table.
    ServerContext *ctx = &context;
    // The two tools answer in different envelopes: content_ideas uses the server form,
    // inspect_media under server-tools the website form. A handler moved to the other path family
    // would need the other helpers.
    routes.add("POST", "/api/agent/tools/content_ideas/execute", Access::Person, [ctx](Request r) { return contentIdeas(ctx, std::move(r)); });
    routes.add("POST", "/api/agent/server-tools/inspect_media/execute", Access::Person,
               [ctx](Request r) { return inspectMedia(ctx, std::move(r)); });
}

} // namespace qh::server
