// The song form's press of "Create Music": placeholders at once, then the song maker.
#include <gtest/gtest.h>

#include "base/api/home_controller_port.h"
#include "clock_support.h"
#include "platform/registry/registry.h"
#include "features/music/music_studio_form_state.h"
#include "platform/time/clock.h"
#include "services/music/music_service.h"
#include "platform/cloud/db/cloud_map.h"
#include "signed_in_cloud.h"

namespace qh {
namespace {

using namespace std::chrono_literals;

// Runs the song form against a scripted maker on a manual clock and reads the outcome back from
// the shared MusicService. A submit shows two placeholder rows and calls the trigger, whose
// arguments land in an Asked record; 50 ms of test time later the maker answers with a run id or
// with nothing. That id, x1, ties the form's rows to the cloud rows that tests put in the cache.
// Further tests cover prefilled arguments, the voice taken from the profile and the avatar button.
struct Asked {
    QString context, mood, style;
    std::optional<QString> title, voice;
    bool instrumental = false;
};

// MusicService is a single shared instance, so its cache is cleared before and after each test.
// Members are destroyed in reverse order: the form goes first, while the records its callbacks
// reach through this still exist.
class StudioForm : public ::testing::Test {
protected:
    platform::ScopedManualClock clock;
    // Emptied by a test to play a run that did not start. The id must equal the executionId of the
    // cloud rows below, or they can't be paired with the placeholders.
    std::optional<Json> answer = Json{{"execution_id", "x1"}};
    QList<Asked> asked;
    QStringList notices;
    int startedCount = 0;
    std::unique_ptr<MusicStudioFormState> form;

    StudioForm() {
        MusicService::instance().clearCache();
        form = std::make_unique<MusicStudioFormState>(
            [this](QString context, QString mood, QString style, std::optional<QString> title, bool instrumental,
                   std::optional<QString> voice) -> QCoro::Task<std::optional<Json>> {
                asked << Asked{context, mood, style, title, voice, instrumental};
                co_await platform::sleep(50ms);  // the maker answers later
                std::optional<Json> a = answer;
                co_return a;
            },
            [this](QString title, QString message, QString, int) { notices << title + ": " + message; });
        QObject::connect(form.get(), &MusicStudioFormState::started, [this] { ++startedCount; });
    }
    ~StudioForm() override { MusicService::instance().clearCache(); }
    // Counts generating rows whoever made them, so the number means the form's own rows only while
    // no cloud rows are cached.
    static int placeholders() {
        int n = 0;
        for (const MusicTrack &t : MusicService::mergedLibrarySnapshot()) n += t.isGenerating() ? 1 : 0;
        return n;
    }
    // The clock has to move while the task runs, or the maker's 50 ms sleep would never end.
    void submit() { test::runWithClock(clock.clock, form->submitNow(), 10ms); }
};

TEST_F(StudioForm, ASubmissionShowsTwoPlaceholdersAsksTheMakerAndResetsTheForm) {
    form->setTitle(QStringLiteral("  Rain  "));
    form->setDescription(QStringLiteral(" a walk in the rain "));
    form->setGenre(QStringLiteral("Jazz"));
    form->setMood(QStringLiteral("Peaceful"));
    form->setVoice(QStringLiteral("Female"));
    form->setInstrumental(true);
    submit();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].context, "a walk in the rain");
    EXPECT_EQ(asked[0].title, "Rain");
    EXPECT_EQ(asked[0].style, "Jazz");
    EXPECT_EQ(asked[0].mood, "Peaceful");
    EXPECT_EQ(asked[0].voice, "Female") << "sent even with instrumental on";
    EXPECT_TRUE(asked[0].instrumental);
    EXPECT_EQ(placeholders(), 2);
    EXPECT_EQ(startedCount, 1);
    EXPECT_EQ(notices, (QStringList{"Creating Music: Generating 2 tracks from your story...",
                                    "Music Generation Started: Tracks will appear in your library shortly!"}));
    EXPECT_EQ(form->title(), "");
    EXPECT_EQ(form->genre(), "Classical");
    EXPECT_EQ(form->mood(), "Neutral");
    EXPECT_EQ(form->voice(), "Any");
    EXPECT_FALSE(form->instrumental());
    EXPECT_FALSE(form->submitting());

    // Submitting the freshly reset form shows how defaults travel: title and voice are left out as
    // nullopt, while the context is a plain string and arrives empty.
    submit();
    EXPECT_EQ(asked[1].title, std::nullopt) << "an empty title is absent";
    EXPECT_EQ(asked[1].voice, std::nullopt) << "\"Any\" is never sent";
    EXPECT_EQ(asked[1].context, "");
}

// The server files its own generating rows under the run before it answers: they must not
// show beside the form's two, and the form's two must give way to the first finished song.
TEST_F(StudioForm, TheRunsOwnRowsStayBehindThePlaceholdersUntilASongIsReady) {
    // Builds a row as the server files it: take 0 becomes x1_0 under run x1. Only a ready take has
    // a url.
    const auto cloudRow = [](int take, bool ready) {
        MusicTrack t;
        t.name = QStringLiteral("cloud %1").arg(take);
        t.musicId = QStringLiteral("x1_%1").arg(take);
        t.executionId = QStringLiteral("x1");
        t.trackIndex = take;
        t.createdAt = platform::now();
        t.status = ready ? QStringLiteral("completed") : QStringLiteral("generating");
        if (ready) t.url = QStringLiteral("https://a/x1_%1.mp3").arg(take);
        return t;
    };
    MusicService &s = MusicService::instance();
    // Cached before the submit, so the rows are already there when the answer names their run;
    // showing both sets would give four rows.
    s.setCachedTracks(QList<MusicTrack>{cloudRow(0, false), cloudRow(1, false)});
    form->setTitle(QStringLiteral("Rain"));
    submit();
    const auto names = [] {
        QStringList out;
        for (const MusicTrack &t : MusicService::mergedLibrarySnapshot()) out << t.name;
        out.sort();
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"Rain (Generating...)", "Rain (Generating...)"}));

    // One finished take is enough for both placeholders to go: take 1 is still generating, yet it
    // now shows as its own cloud row.
    s.setCachedTracks(QList<MusicTrack>{cloudRow(0, true), cloudRow(1, false)});
    EXPECT_EQ(names(), (QStringList{"cloud 0", "cloud 1"}));
    EXPECT_TRUE(s.executionScopedTracks().empty());
}

// Failure has a stricter rule than success: one finished take replaces the placeholders, but a
// failed one does not while the other is still generating. The cloud rows arrive after the submit
// here, so the swap acts on placeholders already bound to x1.
TEST_F(StudioForm, ARunThatFailsOnTheServerShowsItsFailureAtOnce) {
    const auto cloudRow = [](int take, const char *status) {
        MusicTrack t;
        t.name = QStringLiteral("cloud %1").arg(take);
        t.musicId = QStringLiteral("x1_%1").arg(take);
        t.executionId = QStringLiteral("x1");
        t.trackIndex = take;
        t.createdAt = platform::now();
        t.status = QString::fromLatin1(status);
        return t;
    };
    MusicService &s = MusicService::instance();
    form->setTitle(QStringLiteral("Rain"));
    submit();
    const auto statuses = [] {
        QStringList out;
        for (const MusicTrack &t : MusicService::mergedLibrarySnapshot()) out << t.name + ":" + t.status.value_or(QString());
        out.sort();
        return out;
    };
    // One take failed while the other is still being made: the form's rows stay.
    s.setCachedTracks(QList<MusicTrack>{cloudRow(0, "failed"), cloudRow(1, "generating")});
    EXPECT_EQ(statuses(), (QStringList{"Rain (Generating...):generating", "Rain (Generating...):generating"}));
    s.setCachedTracks(QList<MusicTrack>{cloudRow(0, "failed"), cloudRow(1, "failed")});
    EXPECT_EQ(statuses(), (QStringList{"cloud 0:failed", "cloud 1:failed"}));
    EXPECT_TRUE(s.executionScopedTracks().empty());
}

TEST_F(StudioForm, PlaceholdersFiledUnderTheirRunStillTimeOut) {
    submit();
    // This counts entries for the run, not rows: the one entry holds both placeholders.
    ASSERT_EQ(MusicService::instance().executionScopedTracks().count(QStringLiteral("x1")), 1u);
    clock->advance(std::chrono::duration_cast<platform::Micros>(MusicService::OptimisticLimit + 1s));
    MusicService::cleanupStaleOptimisticPlaceholders();  // a later batch's check
    const QList<MusicTrack> rows = MusicService::mergedLibrarySnapshot();
    ASSERT_EQ(rows.size(), 2);
    for (const MusicTrack &t : rows) EXPECT_EQ(t.title, "Generation timed out");
}

TEST_F(StudioForm, AMakerThatDidNotStartTakesItsPlaceholdersBack) {
    // Without an answer there is no run id to file the placeholders under, so they are removed and
    // the form can submit again.
    answer.reset();
    submit();
    EXPECT_EQ(placeholders(), 0);
    EXPECT_EQ(notices.last(), "Couldn't start generation: Your credits were not used. Please try again.");
    EXPECT_FALSE(form->submitting());
}

TEST_F(StudioForm, AClosedFormStillReportsTheOutcome) {
    // A QCoro task runs as soon as it is called, up to its first suspension, so the start is
    // signalled before the clock moves. The submission now waits in the maker's sleep.
    auto running = form->submitNow();
    ASSERT_EQ(startedCount, 1);
    // The overlay closes on the start: the form goes while the request runs.
    form.reset();
    // The rest of the task runs with no form left, so the notice callback has to outlive the form.
    test::runWithClock(clock.clock, std::move(running), 10ms);
    EXPECT_EQ(notices.last(), "Music Generation Started: Tracks will appear in your library shortly!");
}

TEST(StudioFormArguments, JournalTitleAndContext) {
    MusicStudioFormState form({}, {});
    // "Story Entry" counts as no title and leaves the field empty, whereas "Sunday" below is taken
    // as given.
    form.applyArguments({{"journalTitle", "Story Entry"}, {"customContext", "my week"}});
    EXPECT_EQ(form.title(), "");
    EXPECT_EQ(form.description(), "my week");
    form.applyArguments({{"journalTitle", "Sunday"}});
    EXPECT_EQ(form.title(), "Sunday");
    form.setGenre(QString());
    EXPECT_EQ(form.genre(), "Classical") << "a cleared choice is ignored";
}

// Case and outer spaces don't matter, so "  SAD " gives Sad, and a related word can stand for a
// mood, as joyful does for Happy. A blank or missing emotion leaves Neutral. Each case gets a new
// form, so no mood carries over.
TEST(StudioFormArguments, AMoodFromTheEntrysEmotions) {
    const std::pair<QVariantMap, const char *> cases[] = {
        {{{"emotions", QVariantList{"  SAD "}}}, "Sad"},
        {{{"emotions", QVariantList{"joyful"}}, {"keywords", QVariantList{}}}, "Happy"},
        {{{"emotions", QVariantList{" "}}}, "Neutral"},
        {{}, "Neutral"},
    };
    for (const auto &[arguments, mood] : cases) {
        MusicStudioFormState form({}, {});
        form.applyArguments(arguments);
        EXPECT_EQ(form.mood(), mood) << QVariant(arguments).toString().toStdString();
    }
}

class StudioFormProfile : public test::SignedInCloudTest {
protected:
    // Stores the answer in the shape the form reads, a prefs list in the document of u1; the test
    // must therefore sign in as u1.
    void answer(const char *text) {
        admin.set(QStringLiteral("users/u1"), platform::cloud::CloudMap::fromJson(Json{
            {"prefs", Json::array({Json{{"question", "Which represents you best?"}, {"selectedAnswer", text}}})}}));
    }
};

TEST_F(StudioFormProfile, TheVoiceFollowsTheProfilesAnswerWhileTheFormIsOpen) {
    signIn(QStringLiteral("u1"));
    answer("  FEMALE ");
    auto form = std::make_unique<MusicStudioFormState>(MusicStudioFormState::Trigger{}, MusicStudioFormState::Notice{});
    form->setVoice(QStringLiteral("Male"));
    test::runTask(form->loadUserPreferenceDefaults());
    EXPECT_EQ(form->voice(), "Female") << "the profile replaces a voice picked meanwhile";
    // Each call reads the profile anew. An answer that names neither voice gives Any and so clears
    // the Female set before.
    answer("prefer not to say");
    test::runTask(form->loadUserPreferenceDefaults());
    EXPECT_EQ(form->voice(), "Any");

    answer("male");
    auto reading = form->loadUserPreferenceDefaults();
    form.reset();
    test::runTask(std::move(reading));  // a closed form sets nothing (and does not crash)
}

// Answers avatar reads from one field that a test may change between them. The flag of
// getCurrentAvatar is ignored, and setCurrentAvatar reports success without storing anything.
class StudioHome : public HomeControllerPort {
public:
    std::optional<Json> avatar;
    bool hasCurrentAvatar() const override { return avatar.has_value(); }
    QCoro::Task<std::optional<Json>> getCurrentAvatar(bool) override { co_return avatar; }
    QString getCombinedUserId() const override { return {}; }
    QCoro::Task<bool> setCurrentAvatar(Json) override { co_return true; }
};

// The bar's avatar button: hidden until the first read ends, and never for nobody signed in.
TEST_F(StudioFormProfile, TheAvatarButtonWaitsForTheFirstReadAndShowsThePicture) {
    auto home = std::make_shared<StudioHome>();
    platform::Registry::instance().put<HomeControllerPort>(home);
    home->avatar = Json{{"id", "av1"}, {"name", "Nova"}, {"imageUrl", "https://cdn.test/nova.png"}};
    MusicStudioFormState form(MusicStudioFormState::Trigger{}, MusicStudioFormState::Notice{});
    // An avatar is on offer, yet without a user the read must not end the loading state, which
    // keeps the button hidden.
    test::runTask(form.loadCurrentAvatar());
    EXPECT_TRUE(form.avatarLoading()) << "nobody is signed in";

    signIn(QStringLiteral("u1"));
    test::runTask(form.loadCurrentAvatar());
    EXPECT_FALSE(form.avatarLoading());
    EXPECT_EQ(form.avatarImageUrl(), "https://cdn.test/nova.png");

    // An avatar without a picture shows the person sign; none at all keeps the last one.
    home->avatar = Json{{"id", "av2"}, {"name", "Ira"}};
    test::runTask(form.loadCurrentAvatar());
    EXPECT_EQ(form.avatarImageUrl(), "");
    home->avatar.reset();
    test::runTask(form.loadCurrentAvatar());
    EXPECT_FALSE(form.avatarLoading());
    EXPECT_EQ(form.avatarImageUrl(), "");
    // The registry is shared, so the entry is taken out for later tests. The checks above are
    // EXPECTs, so a failing one still lets this line run.
    platform::Registry::instance().remove<HomeControllerPort>({}, true);
}

} // namespace
} // namespace qh
