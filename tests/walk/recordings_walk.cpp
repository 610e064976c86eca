// A new person's recordings, through the real application and its own product server: from an
// empty home folder they sign up; a recording their phone left in the cloud (spoken audio) is
// there when they open Recordings; they play it, transcribe it on this computer, and correct a
// line of the transcript, in the light and the dark look. This computer records nothing itself:
// the Record button says so.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "base/cloud/app_cloud.h"
#include "cloud_admin.h"
#include "platform/async/fire_and_forget.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_json.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/upload_task.h"
#include "services/recordings/model/recording_session.h"
#include "platform/json_fields.h"
#include "platform/time/clock.h"
#include "platform/media/wav_audio.h"
#include "platform/os/pickers.h"
#include "platform/prefs/kv_box.h"
#include "platform/registry/navigator.h"
#include "run_task.h"
#include "services/recordings/teleprompter_store.h"
#include "services/theme/app_theme_service.h"
#include "spoken_speech.h"
#include "temp_home.h"
#include "walk.h"

using namespace qh;
using namespace qh::test;
using namespace std::chrono_literals;

namespace {

// What the phone uploaded: espeak-ng saying a sentence, and the recording's document.
void leaveRecordingInTheCloud(const QString &uid) {
    // The walk later looks for this same sentence in the tile's preview and in the editor's first
    // line, so a change here has to be made there too.
    const QByteArray wav = spokenWav(QStringLiteral("the door is open"));
    // The converted samples are not uploaded. They show that speech was really made, and their
    // size gives the length below. A failed assertion here leaves only this helper, so the test
    // checks HasFatalFailure after calling it.
    const std::optional<QByteArray> heard = platform::WavAudio::mono16k(wav);
    ASSERT_TRUE(heard) << "espeak-ng is installed by scripts/bootstrap";
    const auto ref = platform::cloud::CloudProject::instance()->storage().ref(QStringLiteral("users/%1/recordings/walk1.wav").arg(uid));
    // The upload is waited for before the download address is asked for, because the address
    // belongs to the stored object.
    runTask(ref.putData(wav, platform::cloud::SettableMetadata{QStringLiteral("audio/wav"), std::nullopt, {}})->result());
    const QString url = runTask(ref.getDownloadURL());
    // Mono 16-bit audio at 16 kHz has 2 bytes a sample and 16,000 samples a second. For example,
    // 64,000 bytes give 64,000 * 1000 / 2 / 16000 = 2000 ms. Widening to qint64 first keeps the
    // multiplication from overflowing on long audio.
    const qint64 durationMs = qint64(heard->size()) * 1000 / 2 / 16000;
    RecordingSession r;
    // The id is also the document's name and the last part of the tile and play button names the
    // walk clicks.
    r.id = QStringLiteral("walk1");
    r.title = QStringLiteral("Front door");
    r.createdAt = platform::now();
    r.durationMs = durationMs;
    r.audioUrl = url;
    r.sizeBytes = wav.size();
    // The document is written last, so by the time the app can list the recording its audio is
    // stored and audioUrl is filled in.
    CloudAdmin(*AppCloud::db()).set(QStringLiteral("users/%1/recordings/walk1").arg(uid), platform::cloud::CloudMap::fromJson(r.toFirestore()));
}

// A watch recording that reached the cloud with its heart-rate figures.
void leaveWatchRecordingInTheCloud(const QString &uid) {
    RecordingSession r;
    r.id = QStringLiteral("walkwatch");
    r.title = QStringLiteral("Morning run");
    // 60'000 ms is one minute back, which keeps this recording's time apart from the phone
    // recording's.
    r.createdAt = platform::Timestamp::fromMillis(platform::now().millis() - 60'000);
    // Neither an audio address nor a size is set: the walk opens this recording for its heart rate
    // and does not play it.
    r.durationMs = 95'000;
    r.source = RecordingSource::appleWatch;
    BiometricSummary b;
    // The fractions are there to test rounding on screen: 128.4 has to show as 128, 151.5 as 152
    // and 42.6 as "43 kcal active". Cutting off the decimals would give 151 and 42 and fail the
    // walk.
    b.avgHeartRate = 128.4;
    b.minHeartRate = 96;
    b.maxHeartRate = 151.5;
    b.activeEnergyKcal = 42.6;
    // This matches the eight pairs of the timeline below, whose lowest value, 96, is also the
    // minimum above.
    b.sampleCount = 8;
    b.hrTimeline = {{0, 96}, {10, 110}, {20, 124}, {30, 139}, {40, 151}, {50, 144}, {60, 131}, {70, 127}};
    r.biometrics = b;
    CloudAdmin(*AppCloud::db()).set(QStringLiteral("users/%1/recordings/walkwatch").arg(uid),
                                    platform::cloud::CloudMap::fromJson(r.toFirestore()));
}

// Audio a watch session left joined on disk by an earlier run, never stored: the ingest's
// start-up recovery takes it up when Recordings first opens.
void leaveStrandedWatchAudio(const QString &id) {
    // Qt builds this folder from the application's name and organization, so the helper has to run
    // with the same ones as the app, or the file lands where the app does not look.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recordings");
    ASSERT_TRUE(QDir().mkpath(dir));
    QProcess ffmpeg;
    // A three-second tone is enough, since the walk does not transcribe this one. The id in the
    // file name is what ties it to the tile expected later, recordingTile_ followed by the same
    // id.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=330:duration=3",
                                            "-c:a", "aac", dir + "/watch_" + id + ".m4a"});
    // This is also false when ffmpeg could not be started, so a computer without it stops here and
    // not at a missing tile much later.
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
}

// Teleprompter takes an earlier run kept here: two takes of one script, real video.
void leaveTeleprompterTakes() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/teleprompter_takes");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QDateTime now = QDateTime::currentDateTime();
    Json takes = Json::array();
    // Counting down puts the newer take first in the list. Take 2 is dated 600 seconds back and
    // lasts 4 seconds; take 1 is dated 1200 seconds back and lasts 3.
    for (int i = 2; i >= 1; --i) {
        const QString file = dir + QStringLiteral("/walk_take%1.mp4").arg(i);
        QProcess ffmpeg;
        // The tone has no length of its own, so -shortest is what ends the file when the test
        // picture ends. Without it ffmpeg would go on until the wait below runs out.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                QStringLiteral("testsrc2=size=360x640:rate=15:duration=%1").arg(2 + i), "-f", "lavfi",
                                                "-i", "sine=frequency=440", "-shortest", "-pix_fmt", "yuv420p", "-c:a", "aac", file});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000));
        ASSERT_EQ(ffmpeg.exitCode(), 0);
        // The length is worked out from the same 2 + i that was given to ffmpeg, and the size is
        // read from the finished file, so the stored figures agree with the real video.
        takes.push_back({{"id", QStringLiteral("walktake%1").arg(i).toStdString()},
                         {"scriptId", "walkscript"},
                         {"filePath", file.toStdString()},
                         {"createdAt", now.addSecs(-600 * (3 - i)).toString(Qt::ISODateWithMs).toStdString()},
                         {"durationMs", (2 + i) * 1000},
                         {"sizeBytes", QFileInfo(file).size()}});
    }
    // The title is kept on the script and the takes refer to it only by scriptId, which is why one
    // rename later changes both tiles. Json::array keeps the single script inside a list.
    const Json scripts = Json::array({{{"id", "walkscript"},
                                       {"title", "Product launch"},
                                       {"text", "Hello and welcome."},
                                       {"updatedAt", now.toString(Qt::ISODateWithMs).toStdString()},
                                       {"takes", takes}}});
    // This writes straight to the key the teleprompter store uses, and the walk does it before
    // Recordings is opened.
    platform::prefs::KvBox::instance().setString(TeleprompterStore::BoxKey, QString::fromStdString(scripts.dump()));
}

// Hands out the one file it was given, as the file dialog would.
struct ChosenFile : platform::Pickers {
    QString file;
    // The request's filters are ignored, so any pick gets the same path. The file is read when the
    // dialog is asked for, so it may be set after construction, and nothing is awaited on the way
    // to the answer.
    QCoro::Task<std::optional<QString>> pickFile(platform::FilePickRequest) override {
        std::optional<QString> chosen = file;
        co_return chosen;
    }
};

// The steps form one chain and cannot be reordered freely. The recordings are left after sign-up,
// because their cloud paths need the user's id, and before Recordings is first opened. Later steps
// count on earlier ones: the deletion expects the renamed script's two takes, and the import
// expects the Video tab to be open.
TEST(RecordingsWalk, ANewPersonTranscribesARecordingFromTheirPhoneAndCorrectsIt) {
    // The totals checked later, 3 recordings and 2 takes, hold only if nothing was there
    // beforehand.
    ASSERT_TRUE(QDir(TempHome::current()->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "the walk starts from an empty home folder";
    SignInBrowserStandIn browser;
    RunningApp app;
    ASSERT_TRUE(app.start());
    Walk walk(app.window);
    signUpAndEnter(walk, browser.page(), QStringLiteral("recordings.walk@example.com"));
    // A failed ASSERT inside a helper returns from that helper alone, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    const QString uid = signedInUid();
    ASSERT_FALSE(uid.isEmpty());
    leaveRecordingInTheCloud(uid);
    leaveWatchRecordingInTheCloud(uid);
    const QString strandedId = QStringLiteral("5c0ffee0-1234-4abc-8def-0123456789ab");
    leaveStrandedWatchAudio(strandedId);
    leaveTeleprompterTakes();
    // One check covers the four helpers above, since the failure of any of them is remembered by
    // the test.
    if (HasFatalFailure()) return;

    // The desktop's way in: the media library page, which has no library folder yet.
    walk.click("railItem_4");
    ASSERT_TRUE(walk.wait("mediaLibraryScreen")) << walk.screen().toStdString();
    walk.click(walk.wait("libraryRecordingsFirst", 30s));
    ASSERT_TRUE(walk.wait("recordingsScreen")) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Front door"); }, 30s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Today"));
    // The stranded watch audio is stored and uploaded as a recording of its own.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("recordingTile_" + strandedId) != nullptr; }, 60s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Watch recording"));
    // The three are the phone's recording, the watch recording with heart rate, and the stranded
    // watch audio once it is taken up.
    EXPECT_TRUE(walk.waitFor([&] { return walk.showsText("That's everything · 3 recordings"); }, 30s)) << walk.screen().toStdString();
    walk.shot("r01-library");

    // The watch recording's heart rate, opened.
    walk.click("recordingTile_walkwatch");
    // The graph may not exist yet on the first tries, so it is looked up before its visibility is
    // asked for.
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("hrGraph") && walk.find("hrGraph")->isVisible(); }, 20s))
        << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Heart rate"));
    EXPECT_TRUE(walk.showsText("128"));
    EXPECT_TRUE(walk.showsText("152"));
    EXPECT_TRUE(walk.showsText("43 kcal active"));
    walk.shot("r01b-heart-rate");

    walk.click("recordingsRecord");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Recording isn't available in the desktop app yet"); }))
        << walk.screen().toStdString();
    walk.shot("r02-record-notice");

    walk.click("recordingPlay_walk1");
    // Playback gets half a second to run before the tile is opened; no check is made on the sound
    // itself.
    QTest::qWait(500);
    walk.click("recordingTile_walk1");
    // The walk does not know the ids of the segments, so it finds their buttons by the start of
    // the name.
    ASSERT_TRUE(walk.waitFor([&] { return walk.findPrefix("segmentTranscribe_") != nullptr; }, 30s)) << walk.screen().toStdString();
    walk.shot("r03-segments");
    walk.click(walk.findPrefix("segmentTranscribe_"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Transcription started — this can take a few minutes."); }, 30s))
        << walk.screen().toStdString();
    // The edit button serves as the sign that a transcript exists. The wait is long because the
    // speech is really recognised on this computer.
    ASSERT_TRUE(walk.waitFor([&] { return walk.findPrefix("segmentEdit_") != nullptr; }, 90s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("the door is open"); }, 10s)) << "the preview shows what was heard";
    walk.shot("r04-transcribed");

    walk.click(walk.findPrefix("segmentEdit_"));
    ASSERT_TRUE(walk.wait("transcriptEditorScreen")) << walk.screen().toStdString();
    QQuickItem *line = walk.wait("transcriptTurn_0", 20s);
    ASSERT_TRUE(line) << walk.screen().toStdString();
    EXPECT_TRUE(line->property("text").toString().contains("the door is open")) << line->property("text").toString().toStdString();
    walk.shot("r05-editor");
    walk.type(line, " now");
    // The typed words must land at the end of the line; a caret left elsewhere would fail here,
    // before anything is saved.
    ASSERT_TRUE(walk.waitFor([&] { return line->property("text").toString().endsWith(" now"); }));
    walk.click("transcriptSave");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Your edits are saved."); }, 20s)) << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("transcriptEditedBadge") != nullptr; }));
    walk.shot("r06-saved");

    // The other brightness: the editor and the library keep their state.
    AppThemeService &theme = AppThemeService::fromRegistry();
    const bool wasLight = theme.isLightMode();
    // Both this switch and the one that puts the look back are worked out from wasLight, so the
    // walk runs the same from a light or a dark start.
    theme.setBrightnessModeIndex(wasLight ? int(AppBrightnessMode::dark) : int(AppBrightnessMode::light));
    ASSERT_TRUE(walk.waitFor([&] { return theme.isLightMode() != wasLight; }));
    // The mode can change before the window is drawn again, so the picture waits a little longer.
    QTest::qWait(300);
    walk.shot("r07-editor-other-brightness");
    walk.click("transcriptBack");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText(" now"); }, 20s)) << "the tile shows the edited preview";
    walk.shot("r08-library-other-brightness");

    // The Video tab: the takes kept here, their posters made from the videos.
    walk.click("recordingsTab_video");
    ASSERT_TRUE(walk.wait("videoTile_walktake2", 20s)) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("Product launch"));
    EXPECT_TRUE(walk.showsText("On this device · "));
    EXPECT_TRUE(walk.showsText("That's everything · 2 takes"));
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *p = walk.find("videoPoster_walktake2"); return p && p->isVisible(); }, 30s))
        << "the poster frame is made with ffmpeg";
    // The poster is named after the take's id, walktake2, and not after its video file,
    // walk_take2.mp4.
    EXPECT_TRUE(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                  "/teleprompter_takes/thumbs/walktake2.jpg"));
    walk.shot("v01-video-other-brightness");
    theme.setBrightnessModeIndex(wasLight ? int(AppBrightnessMode::light) : int(AppBrightnessMode::dark));
    ASSERT_TRUE(walk.waitFor([&] { return theme.isLightMode() == wasLight; }));
    walk.shot("v02-video");

    // Star the newer take.
    walk.click("videoMenu_walktake2");
    // The menu entries carry no take id; the take they act on is the one whose menu was opened
    // just before.
    walk.click("videoMenu_favourite");
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *s = walk.find("videoStar_walktake2"); return s && s->isVisible(); }))
        << walk.screen().toStdString();

    // Save it to the videos folder.
    walk.click("videoMenu_walktake2");
    walk.click("videoMenu_photos");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Saved to your Quarnhold album."); }, 20s)) << walk.screen().toStdString();
    // The saved copy keeps the take's own file name, and the home folder here is the walk's
    // temporary one.
    EXPECT_TRUE(QFileInfo(QDir::homePath() + "/Videos/Quarnhold/walk_take2.mp4").isFile());
    walk.shot("v03-saved-to-photos");

    // Play it full screen, then close the player.
    walk.click("videoPlay_walktake2");
    ASSERT_TRUE(walk.waitFor([&] { QQuickItem *d = walk.find("videoPlayerWidget"); return d && d->isVisible(); }))
        << walk.screen().toStdString();
    // This gives the player time to show a frame before the picture is taken.
    QTest::qWait(800);
    walk.shot("v04-player");
    walk.click("videoPlayerClose");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("videoPlayerWidget") == nullptr; })) << walk.screen().toStdString();

    // Rename the script: every take carries the new name.
    walk.click("videoMenu_walktake1");
    walk.click("videoMenu_rename");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("this renames all 2 takes of it."); })) << walk.screen().toStdString();
    QQuickItem *name = walk.wait("videoRenameField");
    ASSERT_TRUE(name);
    // Typing adds to what a field already holds, as in the transcript editor, so the old title is
    // emptied first. Otherwise the name would join "Product launch" and "Launch teaser".
    name->setProperty("text", QString());
    walk.type(name, "Launch teaser");
    walk.shot("v05-rename");
    walk.click("videoRenameSave");
    // Asking for the old title to be gone as well proves that both tiles changed, not just the one
    // whose menu was used.
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Launch teaser") && !walk.showsText("Product launch"); }))
        << walk.screen().toStdString();

    // Delete the older take: it, its file and its poster go.
    walk.click("videoMenu_walktake1");
    walk.click("videoMenu_delete");
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Delete this take?"); }));
    walk.shot("v06-delete");
    walk.click("videoDeleteConfirm");
    ASSERT_TRUE(walk.waitFor([&] { return walk.find("videoTile_walktake1") == nullptr; })) << walk.screen().toStdString();
    EXPECT_TRUE(walk.showsText("That's everything · 1 take"));
    // The tile's disappearance alone would not show that the video left the disk, so the file is
    // checked too.
    EXPECT_FALSE(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                   "/teleprompter_takes/walk_take1.mp4"));
    walk.shot("v07-after-delete");

    // An audio file from this computer: imported, uploaded and transcribed without another click.
    ChosenFile picker;
    // The name without its ending becomes the recording's title, which the messages below show as
    // "Garden note".
    picker.file = QDir::homePath() + QStringLiteral("/Music/Garden note.wav");
    QDir().mkpath(QFileInfo(picker.file).absolutePath());
    {
        // The braces close the file before the picker can hand it out, so all its bytes are
        // written by the time the app reads it.
        QFile out(picker.file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(spokenWav(QStringLiteral("the door is open")));
    }
    platform::Pickers::setCurrent(&picker);
    // The picker is a local object known to the app by its address. This guard clears that address
    // on every way out of the test, a failed ASSERT included, and being declared after the picker
    // it runs before the picker is destroyed.
    struct PutBack {
        ~PutBack() { platform::Pickers::setCurrent(nullptr); }
    } putBack;
    // The Video tab is still open from the steps above, so the walk goes back to the audio tab for
    // its import button.
    walk.click("recordingsTab_audio");
    walk.click(walk.wait("recordingsImportAudio"));
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Imported “Garden note”. Transcription started"); }, 60s))
        << walk.screen().toStdString();
    ASSERT_TRUE(walk.waitFor([&] { return walk.showsText("Garden note"); }, 30s)) << walk.screen().toStdString();
    walk.shot("r07-imported");
    // This computer hears it (PocketSphinx without a transcription endpoint): the rollup settles.
    EXPECT_TRUE(walk.waitFor([&] { return !walk.showsText("Transcribing…"); }, 90s)) << walk.screen().toStdString();
    // The end of "Transcribing…" does not tell success from failure, so the failed state is ruled
    // out separately.
    EXPECT_FALSE(walk.showsText("Failed")) << walk.screen().toStdString();
}

} // namespace
