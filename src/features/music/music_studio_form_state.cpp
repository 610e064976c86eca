/*
 * Backs a form that gathers a title, description, genre, mood and voice and asks for songs to be
 * generated from them. Opening it applies the caller's arguments first, then loads the avatar and
 * the profile's voice in the background. Submitting copies and resets the fields, files
 * placeholder songs under a key, announces the start and then awaits the request; the same key
 * later refiles or discards those placeholders. The request and the notices are injected
 * functions, so the flow itself doesn't depend on the workflow service or the snackbar. Coroutines
 * here outlive the form, so each checks a weak pointer before touching members after a wait.
 */
#include "features/music/music_studio_form_state.h"

#include <QDebug>
#include <QPointer>
#include <QVariantMap>
#include "base/api/home_controller_port.h"
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "features/music/music_library_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/document_snapshot.h"
#include "platform/json_fields.h"
#include "platform/registry/navigator.h"
#include "platform/registry/registry.h"
#include "services/music/music_service.h"
#include "services/media_tools/n8n_workflow_service.h"
#include "services/storage/creation_flow_prefs.h"

namespace qh {

namespace {

// Qt reads eight hex digits as alpha first: 66 is 102 of 255, so each colour is 40 % opaque.
const QString kPurple40 = QStringLiteral("#669C27B0");
const QString kRed40 = QStringLiteral("#66F44336");
const QString kGreen40 = QStringLiteral("#664CAF50");

} // namespace

// Delegates with the real request and snackbar. The request lambda is a coroutine, so it captures
// nothing and takes its parameters by value: they are kept in the coroutine's frame while it is
// suspended.
MusicStudioFormState::MusicStudioFormState(QObject *parent)
    : MusicStudioFormState(
          [](QString context, QString mood, QString style, std::optional<QString> title, bool instrumental,
             std::optional<QString> voice) -> QCoro::Task<std::optional<Json>> {
              JournalMusicOptions options;
              options.instrumental = instrumental;
              options.vocalGender = voice;
              auto asking = N8nWorkflowService::triggerJournalMusicWorkflow(context, mood, style, title, options);
              std::optional<Json> answer = co_await std::move(asking);
              co_return answer;
          },
          [](QString title, QString message, QString colour, int seconds) {
              platform::Message m;
              m.kind = QStringLiteral("snackbar");
              m.title = title;
              m.text = message;
              m.duration = std::chrono::seconds(seconds);
              m.style = {{QStringLiteral("backgroundColor"), colour}};
              platform::Navigator::instance().snackbar().show(std::move(m));
          },
          parent) {}

MusicStudioFormState::MusicStudioFormState(Trigger trigger, Notice notice, QObject *parent)
    : QObject(parent), _trigger(std::move(trigger)), _notice(std::move(notice)) {}

// The reset in submitNow writes "Classical" as a literal, so renaming that entry here means
// changing it there too; the same holds for "Neutral" and "Any" in the lists below.
QStringList MusicStudioFormState::genreOptions() {
    return {"Classical", "Pop", "Rock", "Jazz", "Blues", "Electronic", "Folk", "R&B", "Country", "Hip-Hop"};
}
QStringList MusicStudioFormState::moodOptions() {
    return {"Happy", "Sad", "Motivational", "Peaceful", "Energetic", "Melancholic", "Uplifting", "Reflective", "Neutral"};
}
QStringList MusicStudioFormState::voiceOptions() { return {"Any", "Male", "Female"}; }

// Writing the value already held emits nothing, which keeps a field bound both ways from
// signalling in circles.
#define QH_FORM_SETTER(name, field, type)          \
    void MusicStudioFormState::name(type v) {      \
        if (field == v) return;                    \
        field = v;                                 \
        emit changed();                            \
    }
QH_FORM_SETTER(setTitle, _title, const QString &)
QH_FORM_SETTER(setDescription, _description, const QString &)
QH_FORM_SETTER(setInstrumental, _instrumental, bool)
#undef QH_FORM_SETTER

// A cleared choice (an empty text) is ignored.
void MusicStudioFormState::setGenre(const QString &v) {
    if (v.isEmpty() || v == _genre) return;
    _genre = v;
    emit changed();
}
void MusicStudioFormState::setMood(const QString &v) {
    if (v.isEmpty() || v == _mood) return;
    _mood = v;
    emit changed();
}
void MusicStudioFormState::setVoice(const QString &v) {
    if (v.isEmpty() || v == _voice) return;
    _voice = v;
    emit changed();
}

void MusicStudioFormState::applyArguments(const QVariantMap &arguments) {
    // Tests for presence, not content: an empty context that was passed clears the description,
    // while a missing one leaves it alone.
    if (const QVariant context = arguments.value(QStringLiteral("customContext")); context.isValid()) setDescription(context.toString());
    const QString journalTitle = arguments.value(QStringLiteral("journalTitle")).toString();
    // "Story Entry" counts as no title, so the field keeps what it had.
    if (!journalTitle.isEmpty() && journalTitle != QLatin1String("Story Entry")) setTitle(journalTitle);
    const auto listOf = [&](const char *key) {
        Json list = Json::array();
        const QVariant v = arguments.value(QLatin1String(key));
        // A lone string is not treated as a list; like a missing key it gives an empty array.
        if (v.canConvert<QVariantList>() && v.typeId() != QMetaType::QString)
            for (const QVariant &item : v.toList()) list.push_back(item.toString().toStdString());
        return list;
    };
    if (const auto mood = CreationFlowPrefs::resolveMusicMood(moodOptions(), listOf("emotions"), listOf("keywords"))) setMood(*mood);
}

void MusicStudioFormState::start(const QVariantMap &arguments) {
    // Applied before either load starts, so a late answer cannot be overwritten by the arguments.
    applyArguments(arguments);
    reloadAvatar();
    platform::fireAndForget(loadUserPreferenceDefaults(), QStringLiteral("[music_studio]"));
}

QString MusicStudioFormState::avatarImageUrl() const { return _avatar ? json::text(*_avatar, "imageUrl").trimmed() : QString(); }

void MusicStudioFormState::reloadAvatar() { platform::fireAndForget(loadCurrentAvatar(), QStringLiteral("[music_studio]")); }

QCoro::Task<> MusicStudioFormState::loadCurrentAvatar() {
    if (SignedInUser::uid().isEmpty()) co_return;
    QPointer self(this);
    try {
        auto reading = currentAvatar();
        std::optional<Json> avatar = co_await std::move(reading);
        if (!self) co_return;
        // No avatar in the answer keeps the one already held.
        if (avatar) _avatar = std::move(avatar);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error loading avatar:" << e.what();
        // The failure may also arrive after the form is gone, so the check is repeated here.
        if (!self) co_return;
    }
    // Reached after a failed read as well, so an error still ends the loading state.
    _avatarLoading = false;
    emit changed();
}

QCoro::Task<> MusicStudioFormState::loadUserPreferenceDefaults() {
    QPointer self(this);
    const QString uid = SignedInUser::uid();
    platform::cloud::CloudDb *db = AppCloud::db();
    if (uid.isEmpty() || !db) co_return;
    try {
        auto reading = db->collection(QStringLiteral("users")).doc(uid).get();
        const platform::cloud::DocumentSnapshot doc = co_await std::move(reading);
        // The form may have closed meanwhile.
        if (!self) co_return;
        const QString voice = CreationFlowPrefs::vocalGenderFromProfileAnswer(CreationFlowPrefs::genderAnswerFromUserDoc(doc.data().toJson()));
        // An empty result changes nothing, since setVoice ignores empty text.
        setVoice(voice);
    } catch (const std::exception &e) {
        qDebug().noquote() << "Error loading user preference defaults:" << e.what();
    }
}

void MusicStudioFormState::submit() {
    // A second tap is dropped: submitNow sets the flag before its first wait, and a QCoro task
    // runs up to that point as soon as it is called.
    if (_submitting) return;
    platform::fireAndForget(submitNow(), QStringLiteral("[music_studio]"));
}

void MusicStudioFormState::back() { platform::Navigator::instance().back(); }

void MusicStudioFormState::openLibrary(bool afterGeneration) {
    QVariantMap arguments;
    if (afterGeneration) arguments = {{QStringLiteral("showAllTracks"), true}, {QStringLiteral("afterGeneration"), true}};
    platform::fireAndForget(platform::Navigator::instance().push(QStringLiteral("/music-library"), arguments),
                            QStringLiteral("[music_studio]"));
}

QCoro::Task<std::optional<Json>> MusicStudioFormState::currentAvatar() {
    // With no home controller registered there is no avatar, and the songs are requested without
    // one.
    if (auto home = platform::Registry::instance().tryFind<HomeControllerPort>()) {
        auto reading = home->getCurrentAvatar(false);
        std::optional<Json> avatar = co_await std::move(reading);
        co_return avatar;
    }
    co_return std::nullopt;
}

QCoro::Task<> MusicStudioFormState::submitNow() {
    QPointer self(this);
    // The overlay closes (and this form goes) once the songs are started: what follows the
    // request runs on copies.
    const Notice notice = _notice;
    const Trigger trigger = _trigger;
    _submitting = true;
    emit changed();
    std::optional<QString> key;
    try {
        // Taken before the reset below; from there on these locals are the only copy of what was
        // entered.
        const QString title = _title.trimmed();
        const QString description = _description.trimmed();
        const QString style = _genre, mood = _mood, voice = _voice;
        const bool instrumental = _instrumental;
        _title.clear();
        _description.clear();
        _genre = QStringLiteral("Classical");
        _mood = QStringLiteral("Neutral");
        _voice = QStringLiteral("Any");
        _instrumental = false;
        emit changed();

        auto reading = currentAvatar();
        const std::optional<Json> avatar = co_await std::move(reading);
        // Nothing has been filed or requested yet, so leaving here needs no cleanup.
        if (!self) co_return;
        // A missing avatar and a blank field both become no value: an id of "  " trims to empty
        // and is passed as none.
        const auto field = [&](const char *name) -> std::optional<QString> {
            if (!avatar) return std::nullopt;
            const QString v = json::text(*avatar, name).trimmed();
            return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        };
        const std::optional<QString> titled = title.isEmpty() ? std::nullopt : std::optional<QString>(title);
        // Kept outside the try block so that the catch can tell whether placeholders exist.
        key = MusicService::addOptimisticPlaceholders(field("id"), field("name"), instrumental, mood, style, titled);
        if (auto library = platform::Registry::instance().tryFind<MusicLibraryController>()) library->applyMergedSnapshotFromMusicService();
        // A listener may destroy the form here, so no member is used from this point until the
        // weak pointer is checked at the end.
        emit started();
        notice(QStringLiteral("Creating Music"), QStringLiteral("Generating 2 tracks from your story..."), kPurple40, 2);
        // "Any" is sent as no voice at all; "Female" goes through unchanged.
        const std::optional<QString> sung = voice == QLatin1String("Any") ? std::nullopt : std::optional<QString>(voice);
        auto asking = trigger(description, mood, style, titled, instrumental, sung);
        const std::optional<Json> answer = co_await std::move(asking);
        // An empty answer means the generation did not start, so its placeholders are removed.
        if (!answer) {
            MusicService::discardOptimisticPlaceholders(*key);
            notice(QStringLiteral("Couldn't start generation"), QStringLiteral("Your credits were not used. Please try again."), kRed40, 4);
        } else {
            // Refiling ties the placeholders to the run's own id. An answer that isn't an object
            // still counts as started, and they stay under the first key.
            if (answer->is_object()) MusicService::refileOptimisticPlaceholders(*key, json::string(*answer, "execution_id"));
            notice(QStringLiteral("Music Generation Started"), QStringLiteral("Tracks will appear in your library shortly!"), kGreen40, 3);
        }
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        qDebug().noquote() << "Error creating journal music:" << error;
        // Unset when the failure came before the placeholders were filed.
        if (key) MusicService::discardOptimisticPlaceholders(*key);
        // These two errors show no notice from here. The match is a case-sensitive substring, so
        // "Rate limit exceeded: wait" is also left out.
        if (!error.contains(QLatin1String("Insufficient credits")) && !error.contains(QLatin1String("Rate limit exceeded")))
            notice(QStringLiteral("Couldn't start generation"), QStringLiteral("Something went wrong. Please try again."), kRed40, 4);
    }
    if (self) {
        _submitting = false;
        emit changed();
    }
}

} // namespace qh
