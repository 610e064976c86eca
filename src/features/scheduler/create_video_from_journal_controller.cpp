/*
 * Keeps the choices of a video form, admits style, mood, aspect ratio and length only from fixed
 * lists, and turns them into one request whose reply becomes route arguments for the studio page.
 * The mood list depends on the style, so a style has to be set before its mood. loadAvatar fills
 * the avatar that submit, startBlankProject and openSceneList later read, and each of them sends a
 * sanitized copy through leaveFor to the replaceable go function. The two coroutines can outlast
 * the object, so they check a QPointer after each wait before they touch a member.
 */
#include "features/scheduler/create_video_from_journal_controller.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include "base/api/home_controller_port.h"
#include "core/signed_in_user.h"
#include "platform/async/fire_and_forget.h"
#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "platform/time/clock.h"
#include "services/storage/creation_flow_prefs.h"
#include "kit/controls/custom_toast.h"

namespace qh {

namespace {

// The new scenes, the blank project and the history choice all open this same route; the
// arguments, "source" above all, tell them apart.
const QString cvStudio = QStringLiteral("/video-studio-editor");

// One story style with the moods it allows. The value is the key sent in the request, while the
// labels hold emoji and so have to be read as UTF-8.
struct CvStyle {
    const char *value, *label, *moodLabel;
    QStringList moods;
};
// Built on the first call and never changed afterwards, which is why cvStyleOf can hand out
// pointers into it. A new style also needs a look at narrationMode, which compares these values by
// name and treats unlisted ones as "narrator".
const QList<CvStyle> &cvStyleTable() {
    static const QList<CvStyle> table{
        {"story_narration", "📖 Story Narration", "Mood",
         {"inspirational", "dramatic", "vulnerable", "triumphant", "mysterious", "humorous", "excited", "crazy", "dark", "nostalgic"}},
        {"vlog", "📹 Vlog", "Tone", {"energetic", "chill", "passionate", "thoughtful", "funny", "humorous", "excited", "crazy", "sarcastic"}},
        {"pov", "👁️ POV", "Mood", {"relatable", "dramatic", "wholesome", "suspenseful", "empowering", "humorous", "excited", "crazy", "eerie"}},
        {"explainer", "🧠 Explainer", "Target Audience", {"general", "beginners", "intermediate", "professional"}},
        {"testimonial", "🗣️ Testimonial", "Verdict", {"positive", "mixed", "transformative", "surprising", "humorous", "excited"}},
        {"music_video", "🎵 Music Video", "Visual Mood",
         {"cinematic", "dreamy", "energetic", "dark", "colorful", "minimal", "humorous", "crazy", "psychedelic"}},
        {"product_showcase", "🛍️ Product Showcase", "Showcase Style", {"demo", "benefits", "comparison", "launch", "humorous", "excited"}},
    };
    return table;
}
// Matches the value exactly, case included, and returns null for an unknown style;
// setSelectedStyle uses that null to reject input.
const CvStyle *cvStyleOf(const QString &value) {
    for (const CvStyle &s : cvStyleTable())
        if (value == QLatin1String(s.value)) return &s;
    return nullptr;
}
QString cvFirstUpper(const QString &s) { return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1); }

// A timestamp is an object whose single key is "__timestamp" with a number in it. An object with a
// second key beside it counts as an ordinary map.
bool cvIsTimestamp(const Json &v) { return v.is_object() && v.size() == 1 && v.contains("__timestamp") && v["__timestamp"].is_number(); }
// The number is in microseconds and the text keeps milliseconds: 1500000 becomes 1500 ms, which
// reads 1970-01-01T00:00:01.500 where local time is UTC. The text carries no zone offset. Call it
// only after cvIsTimestamp has said yes, since the key is read unchecked.
Json cvIsoOf(const Json &v) {
    const qint64 micros = v["__timestamp"].get<qint64>();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}
Json cvSanitizeMap(const Json &map);
// The timestamp test has to come first, because a timestamp is itself an object and would
// otherwise be copied as a map. inList is true for the elements of an array: maps and timestamps
// there are still converted, but an array directly inside another array is returned unchanged.
Json cvSanitizeValue(const Json &v, bool inList) {
    if (cvIsTimestamp(v)) return cvIsoOf(v);
    if (v.is_object()) return cvSanitizeMap(v);
    if (v.is_array() && !inList) {
        Json out = Json::array();
        for (const Json &e : v) out.push_back(cvSanitizeValue(e, true));
        return out;
    }
    return v;
}
// Rebuilds the map key by key and recurses through cvSanitizeValue, so the input is left
// untouched. Each value starts with inList false, so an array held by a map inside a list is
// walked again.
Json cvSanitizeMap(const Json &map) {
    Json out = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) out[it.key()] = cvSanitizeValue(it.value(), false);
    return out;
}
// A missing key and a value that is not a string both give an empty string, so callers can't tell
// them apart.
QString cvTextOf(const Json &map, const char *key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
// Route arguments are variants; the wire and the avatar are JSON.
QVariant cvVariantOf(const Json &v) {
    // QJsonDocument holds only an array or an object at its top, so the value travels inside a
    // one-element array and is taken out again. That lets a bare string or number pass too; text
    // that fails to parse gives an invalid QVariant.
    const Json wrapped = Json::array({v});
    const QJsonDocument doc = QJsonDocument::fromJson(dumpJson(wrapped));
    return doc.array().isEmpty() ? QVariant() : doc.array().first().toVariant();
}
// The way back from cvVariantOf, with the same one-element wrapping. An invalid or null variant
// becomes JSON null, so applyArguments can pass on arguments that were not given.
Json cvJsonOf(const QVariant &v) {
    if (!v.isValid() || v.isNull()) return Json();
    const QByteArray text = QJsonDocument(QJsonArray{QJsonValue::fromVariant(v)}).toJson(QJsonDocument::Compact);
    const Json parsed = parseJson(text);
    return parsed.is_array() && !parsed.empty() ? parsed[0] : Json();
}

} // namespace

CreateVideoFromJournalController::CreateVideoFromJournalController(QObject *parent) : QObject(parent) {
    // The lambda captures nothing, so the running coroutine doesn't depend on the controller. The
    // service is a local of the coroutine and so lives until the reply has arrived.
    generate = [](SocialPostService::JournalVideoRequest request) -> QCoro::Task<Json> {
        SocialPostService service;
        auto asking = service.generateJournalVideoScenes(std::move(request));
        Json reply = co_await std::move(asking);
        co_return reply;
    };
    go = [](const QString &route, const QVariantMap &arguments, bool replace) {
        auto &nav = platform::Navigator::instance();
        // When the target page is already on top, nothing is opened and the new arguments are
        // dropped. A second call after the page has opened therefore doesn't stack another copy.
        if (nav.top() && nav.top()->name == route) return;
        if (replace) platform::fireAndForget(nav.replace(route, arguments), QStringLiteral("[Video cvStudio] open"));
        else platform::fireAndForget(nav.push(route, arguments), QStringLiteral("[Video cvStudio] open"));
    };
}

void CreateVideoFromJournalController::setContextText(const QString &text) {
    if (_contextText == text) return;
    _contextText = text;
    emit changed();
}

// An unknown style is ignored without a signal. A valid one clears the mood, because the old mood
// may not be in the new list: "chill" belongs to vlog but not to pov. Choosing the current style
// again clears it as well.
void CreateVideoFromJournalController::setSelectedStyle(const QString &style) {
    if (!cvStyleOf(style)) return;
    _selectedStyle = style;
    _selectedMood.reset();
    emit changed();
}

// Accepts only moods of the current style, so an empty string can't be used to clear the choice;
// setSelectedStyle does that.
void CreateVideoFromJournalController::setSelectedMood(const QString &mood) {
    if (!moodValues().contains(mood)) return;
    _selectedMood = mood;
    emit changed();
}

QString CreateVideoFromJournalController::moodLabel() const {
    const CvStyle *s = cvStyleOf(_selectedStyle);
    // The fallback is only a guard: the style starts as a table entry and setSelectedStyle admits
    // nothing else.
    return s ? QString::fromUtf8(s->moodLabel) : QStringLiteral("Mood");
}

QStringList CreateVideoFromJournalController::moodValues() const {
    const CvStyle *s = cvStyleOf(_selectedStyle);
    return s ? s->moods : QStringList();
}

QVariantList CreateVideoFromJournalController::moodOptions() const {
    QVariantList out;
    for (const QString &m : moodValues()) out << QVariantMap{{QStringLiteral("value"), m}, {QStringLiteral("label"), cvFirstUpper(m)}};
    return out;
}

QVariantList CreateVideoFromJournalController::styles() {
    QVariantList out;
    for (const CvStyle &s : cvStyleTable())
        out << QVariantMap{{QStringLiteral("value"), QString::fromUtf8(s.value)}, {QStringLiteral("label"), QString::fromUtf8(s.label)}};
    return out;
}

// frameWidth and frameHeight give a small frame in about the right shape, not the exact ratio:
// 9:16 is drawn as 22 by 36. setSelectedAspectRatio checks against these same entries, so a new
// row becomes selectable at once.
QVariantList CreateVideoFromJournalController::aspectRatios() {
    const struct {
        const char *value, *description;
        int w, h;
    } table[] = {{"9:16", "TikTok / Reels / Shorts", 22, 36}, {"16:9", "YouTube / Widescreen", 36, 22}, {"1:1", "Instagram / Facebook", 28, 28},
                 {"4:5", "Instagram Portrait", 24, 30},       {"2:3", "Pinterest / Story", 22, 32}};
    QVariantList out;
    for (const auto &r : table)
        out << QVariantMap{{QStringLiteral("value"), QString::fromLatin1(r.value)},
                           {QStringLiteral("description"), QString::fromLatin1(r.description)},
                           {QStringLiteral("frameWidth"), r.w},
                           {QStringLiteral("frameHeight"), r.h}};
    return out;
}

QVariantList CreateVideoFromJournalController::durations() {
    const struct {
        int seconds;
        const char *label;
    } table[] = {{10, "10s (Quick)"}, {15, "15s (Short)"}, {20, "20s (Brief)"}, {30, "30s (Medium)"}, {60, "60s (Long)"}};
    QVariantList out;
    for (const auto &d : table) out << QVariantMap{{QStringLiteral("value"), d.seconds}, {QStringLiteral("label"), QString::fromLatin1(d.label)}};
    return out;
}

void CreateVideoFromJournalController::setSelectedAspectRatio(const QString &ratio) {
    for (const QVariant &r : aspectRatios())
        if (r.toMap()[QStringLiteral("value")] == ratio) {
            _selectedAspectRatio = ratio;
            emit changed();
            return;
        }
}

void CreateVideoFromJournalController::setDurationSeconds(int seconds) {
    // These numbers repeat the ones in durations(). A length added there but not here would be
    // offered and then ignored when chosen.
    static const QList<int> allowed{10, 15, 20, 30, 60};
    if (!allowed.contains(seconds) || seconds == _durationSeconds) return;
    _durationSeconds = seconds;
    emit changed();
}

QString CreateVideoFromJournalController::avatarId() const { return _currentAvatar ? cvTextOf(*_currentAvatar, "id") : QString(); }
QString CreateVideoFromJournalController::avatarName() const { return _currentAvatar ? cvTextOf(*_currentAvatar, "name") : QString(); }
QString CreateVideoFromJournalController::avatarImageUrl() const { return _currentAvatar ? cvTextOf(*_currentAvatar, "imageUrl") : QString(); }

// Derived from the style alone and sent with the request: music_video gives "none", vlog and pov
// give "dialogue", and the remaining styles give "narrator".
QString CreateVideoFromJournalController::narrationMode() const {
    if (_selectedStyle == QLatin1String("music_video")) return QStringLiteral("none");
    if (_selectedStyle == QLatin1String("vlog") || _selectedStyle == QLatin1String("pov")) return QStringLiteral("dialogue");
    return QStringLiteral("narrator");
}

// Anything that isn't a JSON object gives nullopt, so callers have only two cases to handle: no
// avatar, or a plain map.
std::optional<Json> CreateVideoFromJournalController::sanitizeAvatarData(const std::optional<Json> &avatar) {
    if (!avatar || !avatar->is_object()) return std::nullopt;
    return cvSanitizeMap(*avatar);
}

// The scene count is a whole-number division by ten and serves the message only: 30 seconds shows
// 3 scenes, 15 shows 1. The request carries the seconds, not this count.
QString CreateVideoFromJournalController::progressText(int seconds) {
    return QStringLiteral("Generating %1s video (~%2 scenes) from your story...").arg(seconds).arg(seconds / 10);
}

// An absent or null customContext leaves the typed text alone, while an empty string replaces it.
// The mood is resolved against the moods of the style selected at this moment, so a later change
// of style discards it.
void CreateVideoFromJournalController::applyArguments(const QVariant &arguments) {
    const QVariantMap args = arguments.toMap();
    if (args.isEmpty()) return;
    if (args.contains(QStringLiteral("customContext")) && !args.value(QStringLiteral("customContext")).isNull())
        setContextText(args.value(QStringLiteral("customContext")).toString());
    const Json emotions = cvJsonOf(args.value(QStringLiteral("emotions")));
    const Json keywords = cvJsonOf(args.value(QStringLiteral("keywords")));
    if (const auto mood = CreationFlowPrefs::resolveVideoMood(moodValues(), emotions, keywords)) {
        _selectedMood = *mood;
        emit changed();
    }
}

void CreateVideoFromJournalController::loadAvatar() {
    platform::fireAndForget(_loadCurrentAvatar(), QStringLiteral("[Video cvStudio] avatar"));
}

QCoro::Task<> CreateVideoFromJournalController::_loadCurrentAvatar() {
    // Taken before the first wait, since the controller may be destroyed while the database or the
    // home controller is answering.
    QPointer self(this);
    // Every path that ends with the controller alive must come through here, or isLoadingAvatar
    // would stay true. It checks self itself because the catch block can also lead here after the
    // controller is gone.
    auto finish = [&] {
        if (!self) return;
        _isLoadingAvatar = false;
        emit changed();
    };
    try {
        const QString uid = SignedInUser::uid();
        platform::cloud::CloudDb *db = AppCloud::db();
        if (uid.isEmpty() || !db) {
            finish();
            co_return;
        }
        auto reading = db->doc(QStringLiteral("users/") + uid).get();
        const auto user = co_await std::move(reading);
        if (!self) co_return;
        if (!user.exists()) {
            finish();
            co_return;
        }
        std::optional<Json> avatar;
        // The home controller's avatar is preferred. If that controller isn't registered, or gives
        // no object, the currentAvatar map of the user document is used, and failing that there is
        // no avatar.
        if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
            auto asking = home->getCurrentAvatar(false);
            avatar = co_await std::move(asking);
            if (!self) co_return;
        }
        if (!avatar || !avatar->is_object()) {
            const auto *pointer = user.data().find(QStringLiteral("currentAvatar"));
            avatar = pointer && pointer->isMap() ? std::optional<Json>(pointer->toJson()) : std::nullopt;
        }
        _currentAvatar = avatar;
    } catch (const std::exception &e) {
        // A failure is only logged. The assignment above is the last step of the try block, so the
        // avatar held before stays in place.
        qWarning().noquote() << QStringLiteral("Error loading avatar: ") + QString::fromUtf8(e.what());
    }
    finish();
}

void CreateVideoFromJournalController::leaveFor(const QVariantMap &arguments, bool replace) {
    if (go) go(cvStudio, arguments, replace);
}

// QCoro tasks start running at once, so the flag set in _submit is already up when this returns
// and a quick second tap is turned away here.
void CreateVideoFromJournalController::submit() {
    if (_isSubmitting) return;
    platform::fireAndForget(_submit(), QStringLiteral("[Video cvStudio] submit"));
}

QCoro::Task<> CreateVideoFromJournalController::_submit() {
    // Checked again because _submit is public and can be awaited directly, without passing through
    // submit.
    if (_isSubmitting) co_return;
    _isSubmitting = true;
    emit changed();
    showBottomSnackbar(progressText(_durationSeconds), QStringLiteral("Creating Video Scenes"), QColor::fromRgbF(0.545, 0.486, 0.965, 0.4),
                       std::chrono::seconds(2));
    QPointer self(this);
    // The avatar is fixed before the wait, so the request and the studio arguments describe the
    // same one even if loadAvatar finishes in between.
    const std::optional<Json> avatar = sanitizeAvatarData(_currentAvatar);
    SocialPostService::JournalVideoRequest request;
    request.aspectRatio = _selectedAspectRatio;
    request.avatarData = avatar;
    request.customContext = _contextText.trimmed();
    request.mood = _selectedMood;
    request.narrationMode = narrationMode();
    request.partDurationSeconds = _durationSeconds;
    request.storyStyle = _selectedStyle;
    // Copied out now because the request is moved away below, and the studio arguments need the
    // trimmed text later.
    const QString context = request.customContext;
    // A copy in the coroutine's own frame: the function stays alive during the wait even if the
    // controller, and its generate member with it, is destroyed.
    const Generate asker = generate;
    Json reply;
    QString failure;
    bool failed = false;
    try {
        auto asking = asker(std::move(request));
        reply = co_await std::move(asking);
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromUtf8(e.what());
    }
    // Must stay ahead of the member writes below, as the controller may be gone by now. The
    // failure is carried in locals so that the flag is lowered in one place for both outcomes.
    if (!self) co_return;
    _isSubmitting = false;
    emit changed();
    if (failed) {
        qWarning().noquote() << QStringLiteral("Error creating video scenes: ") + failure;
        // Credit and rate messages are shown where they arise.
        if (!failure.contains(QLatin1String("Insufficient credits")) && !failure.contains(QLatin1String("Rate limit exceeded")))
            showErrorToast(QStringLiteral("Error creating video scenes. Please try again later."));
        co_return;
    }
    // A reply that isn't an object, or lacks a key, gives null here and fails the is_array tests
    // below, so it ends in the "No scenes" message. The number of parts falls back to 1.
    const Json stored = reply.is_object() && reply.contains("stored_scene_list_ids") ? reply["stored_scene_list_ids"] : Json();
    const Json scenes = reply.is_object() && reply.contains("scenes") ? reply["scenes"] : Json();
    const qint64 parts = reply.is_object() && reply.contains("total_parts") && reply["total_parts"].is_number() ? reply["total_parts"].get<qint64>() : 1;
    const QVariant avatarData = avatar ? cvVariantOf(*avatar) : QVariant();

    // Stored lists win over scenes sent inline: if the reply has both, the studio gets the ids and
    // the inline scenes serve only for counting.
    if (stored.is_array() && !stored.empty()) {
        QString title = QStringLiteral("Story Video");
        if (reply.contains("scene_list_title") && reply["scene_list_title"].is_string()) title = cvTextOf(reply, "scene_list_title");
        else if (reply.contains("series_title") && reply["series_title"].is_string()) title = cvTextOf(reply, "series_title");
        QVariantMap args{{QStringLiteral("stored_scene_list_ids"), cvVariantOf(stored)},
                         {QStringLiteral("source"), QStringLiteral("create_video_from_journal")},
                         {QStringLiteral("avatar_data"), avatarData},
                         {QStringLiteral("aspect_ratio"), _selectedAspectRatio},
                         {QStringLiteral("video_description"), reply.contains("video_description") ? cvVariantOf(reply["video_description"]) : QVariant()},
                         {QStringLiteral("scene_list_title"), title},
                         {QStringLiteral("total_parts"), parts},
                         {QStringLiteral("all_parts"), reply.contains("all_parts") ? cvVariantOf(reply["all_parts"]) : QVariant()}};
        leaveFor(args, true);
        QString message;
        if (parts <= 1) {
            qint64 count = scenes.is_array() ? qint64(scenes.size()) : 0;
            // The reply's own total replaces the count of inline scenes, which may be absent when
            // the lists were stored.
            if (reply.contains("total_scenes") && reply["total_scenes"].is_number()) count = reply["total_scenes"].get<qint64>();
            message = QStringLiteral("Generated %1 scenes successfully!").arg(count);
        } else {
            message = QStringLiteral("Generated %1-part series! Opening Part 1...").arg(parts);
        }
        showBottomSnackbar(message, QStringLiteral("Video Series Created"), QColor::fromRgbF(0.204, 0.827, 0.6, 0.4), std::chrono::seconds(3));
        co_return;
    }
    if (scenes.is_array() && !scenes.empty()) {
        // The title is looked for on the first scene only. Without one it is built from the local
        // time, where only the minute is padded: 7 March at 9:05 gives "Story Scenes 3/7 9:05".
        QString title = scenes[0].is_object() ? cvTextOf(scenes[0], "_scene_list_title") : QString();
        if (title.isEmpty()) {
            const QDateTime now = platform::now().toDateTime().toLocalTime();
            title = QStringLiteral("Story Scenes %1/%2 %3:%4")
                        .arg(now.date().month())
                        .arg(now.date().day())
                        .arg(now.time().hour())
                        .arg(now.time().minute(), 2, 10, QLatin1Char('0'));
        }
        QVariantMap args{{QStringLiteral("scenes"), cvVariantOf(scenes)},
                         {QStringLiteral("title"), title},
                         {QStringLiteral("scene_list_title"), title},
                         {QStringLiteral("source"), QStringLiteral("create_video_from_journal")},
                         {QStringLiteral("avatar_data"), avatarData},
                         {QStringLiteral("customContext"), context}};
        leaveFor(args, true);
        showBottomSnackbar(QStringLiteral("Generated %1 scenes successfully!").arg(scenes.size()), QStringLiteral("Video Scenes Created"),
                           QColor::fromRgbF(0.204, 0.827, 0.6, 0.4), std::chrono::seconds(3));
        co_return;
    }
    showErrorToast(QStringLiteral("No scenes were generated. Please try again."));
}

// Pushes the studio rather than replacing the form, so going back returns to the form with its
// choices. The other two ways out replace it.
void CreateVideoFromJournalController::startBlankProject() {
    const std::optional<Json> avatar = sanitizeAvatarData(_currentAvatar);
    leaveFor(QVariantMap{{QStringLiteral("source"), QStringLiteral("create_video_new_project")},
                         {QStringLiteral("avatar_data"), avatar ? cvVariantOf(*avatar) : QVariant()},
                         {QStringLiteral("start_blank_project"), true}},
             false);
}

void CreateVideoFromJournalController::openSceneList(const QString &sceneListId) {
    if (sceneListId.isEmpty()) return;
    const std::optional<Json> avatar = sanitizeAvatarData(_currentAvatar);
    // The single id is wrapped in a list because submit passes the same key as a list.
    leaveFor(QVariantMap{{QStringLiteral("stored_scene_list_ids"), QStringList{sceneListId}},
                         {QStringLiteral("source"), QStringLiteral("history")},
                         {QStringLiteral("avatar_data"), avatar ? cvVariantOf(*avatar) : QVariant()}},
             true);
}

} // namespace qh
