/*
 * Tests the voice sample panel: picking a file, measuring it, previewing it, uploading it and
 * removing it. The fixture installs a factory that hands out scripted players, so lengths and
 * failures depend on the file name and no media is decoded. A picked file is copied to a folder of
 * the panel's own and stays pending there until an upload stores it; the stored address, the
 * pending copy and the removal flag together decide what the panel shows. Messages are read from
 * the snackbar, which the helper empties at each read.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include "features/avatar_setup/voice_sample_recorder_widget_state.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/cloud/storage/storage_reference.h"
#include "platform/media/video_backend.h"
#include "platform/media/wav_audio.h"
#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"
#include "services/storage/storage_accounting.h"
#include "signed_in_cloud.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::test;
using VoicePanel = VoiceSampleRecorderWidgetState;

namespace {

// The extension is what follows the last dot of the file name, in lower case. Unlisted extensions
// and names without one fall back to aac, and the dot in the folder "/dir.v2/" must not be taken
// for the start of an extension.
TEST(VoiceSampleRules, FormatsAndLengths) {
    struct Format {
        const char *path, *extension, *type;
    } formats[] = {
        {"/home/a/Voice.MP3", "mp3", "audio/mpeg"}, {"clip.m4a", "m4a", "audio/mp4"}, {"x.Opus", "opus", "audio/ogg"},
        {"take.wav", "wav", "audio/wav"},           {"voice.aiff", "aac", "audio/aac"}, {"no_extension", "aac", "audio/aac"},
        {"/dir.v2/voice", "aac", "audio/aac"},
    };
    for (const Format &f : formats) {
        const VoicePanel::AudioFormat got = VoicePanel::audioFormatOf(QString::fromUtf8(f.path));
        EXPECT_EQ(got.extension, f.extension) << f.path;
        EXPECT_EQ(got.contentType, f.type) << f.path;
    }
    // Parts of a second are cut, not rounded: 59,900 ms is 00:59. Hours appear once there is one:
    // 3,900,000 ms is 3,900 s, or 65 minutes, and reads 1:05:00. A negative length shows as zero.
    struct Length {
        qint64 ms;
        const char *text;
    } lengths[] = {{0, "00:00"}, {59'900, "00:59"}, {65'000, "01:05"}, {3'599'999, "59:59"}, {3'900'000, "1:05:00"}, {-5, "00:00"}};
    for (const Length &l : lengths) EXPECT_EQ(VoicePanel::_formatDuration(l.ms), l.text) << l.ms;
}

// A player whose length is set per file; plays until the test ends it.
class ClipPlayer : public VideoBackend {
public:
    explicit ClipPlayer(qint64 length, bool opens) : length(length), opens(opens) {}
    // The outcome is signalled before this call returns, so a listener that connects afterwards
    // would miss it.
    void initialize() override {
        if (opens) emit initialized();
        else emit failed(QStringLiteral("unsupported"));
    }
    void play() override {
        playing = true;
        emit valueChanged();
    }
    void pause() override {
        playing = false;
        emit valueChanged();
    }
    void setLooping(bool) override {}
    void setVideoSink(QVideoSink *) override {}
    // Moves the position without starting or stopping playback, so the tests can tell a rewind
    // from a new start.
    void seekTo(qint64 ms) override {
        position = ms;
        emit valueChanged();
    }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return length; }
    double aspectRatio() const override { return 1; }
    // Puts the position at the full length and stops in the same change, so the listener sees a
    // clip that ran out and not one that was paused midway.
    void finish() {
        position = length;
        playing = false;
        emit valueChanged();
    }
    qint64 length;
    bool opens;
    bool playing = false;
    qint64 position = 0;
};

class VoiceSampleTest : public SignedInCloudTest {
protected:
    platform::Registry registry;
    platform::Navigator nav{registry};
    // The key "*" replaces the default for names that have no entry of their own.
    QHash<QString, qint64> lengths;  // by file name; 90 s otherwise
    QStringList made;                // every source a player was made for
    // Guarded pointers, because the panels own the players: once a panel destroys one, its entry
    // reads as null instead of dangling.
    QList<QPointer<ClipPlayer>> players;
    std::optional<QString> picked;

    VoiceSampleTest() {
        platform::Navigator::setInstance(&nav);
        // The factory is global and captures this fixture, so the destructor has to take it out
        // again before the members it writes to are gone.
        VideoBackend::setFactoryForTesting([this](bool network, const QString &source) {
            made << (network ? QStringLiteral("net:") : QStringLiteral("file:")) + source;
            const QString name = QFileInfo(source).fileName();
            // Looks for the file's own name first, then for "*", then takes 90,000 ms. A copy made
            // by the panel has a new name, which is why the tests set "*" instead of the name of
            // the picked file. Sources ending in .webm get a player that fails to open.
            auto player = std::make_unique<ClipPlayer>(lengths.value(name, lengths.value(QStringLiteral("*"), 90'000)),
                                                       !name.endsWith(QStringLiteral(".webm")));
            // Noted before the return, which passes ownership to the caller.
            players << player.get();
            return player;
        });
    }
    ~VoiceSampleTest() override {
        VideoBackend::setFactoryForTesting({});
        platform::Navigator::setInstance(nullptr);
    }
    void SetUp() override { signIn("u1"); }

    // Each panel asks the test for its file through picked, read at the time of the pick, so
    // several picks on one panel can give different files. The caller owns the panel and decides
    // when it goes.
    std::unique_ptr<VoicePanel> panel(std::optional<QString> stored = std::nullopt) {
        auto p = std::make_unique<VoicePanel>(std::move(stored));
        p->setPickerForTesting([this]() -> QCoro::Task<std::optional<QString>> { co_return picked; });
        return p;
    }
    // Makes a file of an exact size without composing any content, which is enough wherever the
    // size or the name is what counts.
    QString file(const QString &name, qint64 bytes = 4000) {
        const QString path = TempHome::current()->path() + QStringLiteral("/") + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(bytes));
        return path;
    }
    // Reading also dismisses, so two reads in a row give the text and then an empty string. A bare
    // snack() call is used to drop whatever a step has said before the next one is checked.
    QString snack() {
        if (!nav.snackbar().showing()) return {};
        const QString text = nav.snackbar().current().text;
        nav.snackbar().dismiss();
        return text;
    }
    // A panel's player: the last one made for its own file or address.
    ClipPlayer *lastPlayer() { return players.isEmpty() ? nullptr : players.last().data(); }
};

TEST_F(VoiceSampleTest, ATakenFileIsCopiedIntoAPrivateFolderAndAShortClipGetsTheTip) {
    auto p = panel();
    EXPECT_FALSE(p->showsSample());

    // 100 ms short of a minute, so the tip must appear, and the shown length is cut to 00:59.
    lengths.insert("*", 59'900);
    picked = file("Voice.MP3");
    runTask(p->_pickAudioFile());
    ASSERT_TRUE(p->pendingPath());
    const QFileInfo copy(*p->pendingPath());
    EXPECT_TRUE(copy.fileName().startsWith("voice_sample_")) << copy.fileName().toStdString();
    EXPECT_TRUE(copy.fileName().endsWith(".mp3"));
    EXPECT_TRUE(copy.exists());
    EXPECT_NE(QDir::cleanPath(copy.absolutePath()), QDir::cleanPath(QDir::tempPath())) << "not loose in the shared folder";
    // Keeps the six group and other bits and expects none of them to be set; the owner's own bits
    // are not looked at.
    EXPECT_EQ(QFileInfo(copy.absolutePath()).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                                             QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions()) << "only its owner may look inside";
    EXPECT_EQ(snack(), VoicePanel::ShortClipTip);
    EXPECT_TRUE(p->showsSample());
    EXPECT_EQ(p->title(), "New Recording");
    EXPECT_EQ(p->subtitle(), "Ready to upload");
    EXPECT_EQ(p->durationText(), "00:59") << "the panel's player loaded the copy";

    // Exactly a minute is long enough.
    lengths.insert("*", 60'000);
    picked = file("long.wav");
    runTask(p->_pickAudioFile());
    EXPECT_EQ(snack(), "");
    EXPECT_TRUE(p->pendingPath()->endsWith(".wav"));

    // The copies go with the panel.
    const QString folder = QFileInfo(*p->pendingPath()).absolutePath();
    p.reset();
    EXPECT_FALSE(QDir(folder).exists());
}

TEST_F(VoiceSampleTest, AWavSaysItsLengthBeforeItEverPlays) {
    // The media backend knows no length until a file plays: only the header can tell.
    lengths.insert("*", 0);
    const auto wav = [this](const QString &name, int seconds) {
        const QString path = file(name, 0);
        // The empty file is opened again and filled; f closes when the lambda returns, so the
        // bytes are on disk before the panel reads the header.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // At a rate of 16,000 and two bytes a sample, one second takes 32,000 bytes, so 45 seconds
        // make 1,440,000 bytes of silence and the header tells a length of 00:45.
        f.write(platform::WavAudio::wrap(QByteArray(qsizetype(seconds) * 32000, '\0'), 16000));
        return path;
    };
    auto p = panel();
    picked = wav("short.wav", 45);
    runTask(p->_pickAudioFile());
    EXPECT_EQ(snack(), VoicePanel::ShortClipTip);
    EXPECT_EQ(p->durationText(), "00:45");

    // Taken within the same millisecond (the clock stands still here): a copy of its own.
    picked = wav("long.wav", 125);
    runTask(p->_pickAudioFile());
    EXPECT_EQ(snack(), "");
    EXPECT_EQ(p->durationText(), "02:05");
    EXPECT_NE(QFileInfo(*p->pendingPath()).absolutePath(), QFileInfo(*picked).absolutePath()) << "the copy, not the picked file";

    // Not a WAV and unmeasured: no tip and no length.
    picked = file("voice.mp3");
    runTask(p->_pickAudioFile());
    EXPECT_EQ(snack(), "");
    EXPECT_EQ(p->durationText(), "00:00");
}

TEST_F(VoiceSampleTest, SixtyMebibytesIsTheLimitAndARefusedFileKeepsTheView) {
    auto p = panel(QStringLiteral("https://stored/voice.mp3"));
    // One byte over the limit is refused and the limit itself is accepted below. The refusal comes
    // before anything is replaced, so the stored sample stays the one on show.
    picked = file("big.mp3", VoicePanel::MaxBytes + 1);
    runTask(p->_pickAudioFile());
    EXPECT_EQ(snack(), "Audio too large. Max 60 MB.");
    EXPECT_FALSE(p->pendingPath());
    EXPECT_EQ(p->savedUrl(), std::optional<QString>("https://stored/voice.mp3"));
    EXPECT_EQ(p->title(), "Voice Sample");

    picked = file("edge.mp3", VoicePanel::MaxBytes);
    runTask(p->_pickAudioFile());
    EXPECT_TRUE(p->pendingPath());
    EXPECT_FALSE(p->savedUrl()) << "a taken file replaces the stored one";
}

TEST_F(VoiceSampleTest, AFileThePlayerCannotOpenStaysPendingWithTheReason) {
    auto p = panel();
    // The factory's player fails for this name, but that happens while loading the preview, after
    // the file was taken. The failure is reported and the pending copy stays.
    picked = file("talk.webm");
    runTask(p->_pickAudioFile());
    EXPECT_TRUE(snack().startsWith("Failed to load audio file: "));
    EXPECT_TRUE(p->pendingPath()) << "it is still uploaded at the next save";
}

TEST_F(VoiceSampleTest, UploadStoresAnObjectOfTheRightTypeAndFailuresSayWhy) {
    auto p = panel();
    // Without a pending file the upload does nothing and returns the saved address, which is empty
    // for this panel and the stored one for the next.
    EXPECT_EQ(runTask(p->uploadVoiceSample()), std::nullopt) << "nothing taken, nothing stored: the saved value";
    auto kept = panel(QStringLiteral("https://stored/v.mp3"));
    EXPECT_EQ(runTask(kept->uploadVoiceSample()), std::optional<QString>("https://stored/v.mp3"));

    picked = file("Voice.MP3");
    runTask(p->_pickAudioFile());
    // Drops any message from the pick, so that a later read shows what the upload had to say.
    snack();
    const std::optional<QString> url = runTask(p->uploadVoiceSample());
    ASSERT_TRUE(url);
    const auto ref = platform::cloud::CloudProject::instance()->storage().refFromURL(*url);
    EXPECT_TRUE(ref.fullPath().startsWith("voice_samples/u1/")) << ref.fullPath().toStdString();
    EXPECT_TRUE(ref.fullPath().endsWith(".mp3"));
    // The type comes from the picked extension in capitals, so "Voice.MP3" must arrive as
    // audio/mpeg.
    EXPECT_EQ(runTask(ref.getMetadata()).contentType, "audio/mpeg");
    EXPECT_EQ(p->savedUrl(), url);
    EXPECT_EQ(p->title(), "New Recording") << "still the new sample";
    EXPECT_FALSE(p->isUploading());

    // Removes the panel's copy behind its back. The upload then returns nothing even though an
    // earlier address was saved, so a caller can tell the failure from an unchanged sample.
    QFile::remove(*p->pendingPath());
    EXPECT_EQ(runTask(p->uploadVoiceSample()), std::nullopt);
    EXPECT_EQ(snack(), "Failed to upload voice sample: Exception: Recording file not found");

    // A fresh file is needed here: with the copy still missing, the upload would have two reasons
    // to fail and the sign-out would not be tested on its own.
    picked = file("again.mp3");
    runTask(p->_pickAudioFile());
    snack();
    signOut();
    EXPECT_EQ(runTask(p->uploadVoiceSample()), std::nullopt);
    EXPECT_EQ(snack(), "Failed to upload voice sample: Exception: User not authenticated");
    EXPECT_TRUE(p->pendingPath()) << "kept for the next try";
}

TEST_F(VoiceSampleTest, AFullQuotaIsPassedOnWithoutAMessage) {
    // The reservation is answered with 402. Unlike the failures above, which end in a message and
    // an empty result, this one is thrown to the caller, and the uploading flag must still be
    // cleared on the way out.
    server.on("POST", "/api/v2/storage/reserve").replyJson(402, {{"detail", "full"}});
    auto p = panel();
    picked = file("Voice.mp3");
    runTask(p->_pickAudioFile());
    snack();
    EXPECT_THROW(runTask(p->uploadVoiceSample()), StorageFullException);
    EXPECT_EQ(snack(), "");
    EXPECT_FALSE(p->isUploading());
}

TEST_F(VoiceSampleTest, PreviewLoadsTheStoredSampleOnFirstPlayAndRewindsAtTheEnd) {
    auto p = panel(QStringLiteral("https://stored/v.mp3"));
    EXPECT_EQ(p->durationText(), "00:00") << "nothing loaded before the first play";
    // The factory has not been called: opening a panel on a stored sample makes no player, and the
    // first press on play does.
    EXPECT_TRUE(made.isEmpty());
    runTask(p->_togglePlayback());
    ASSERT_EQ(made, QStringList{"net:https://stored/v.mp3"});
    EXPECT_TRUE(p->isPlaying());
    EXPECT_EQ(p->durationText(), "01:30");

    // The slider works in fractions of the length: 0.5 of 90,000 ms is 45,000 ms.
    p->seek(0.5);
    EXPECT_EQ(p->position(), 45'000);
    EXPECT_DOUBLE_EQ(p->sliderValue(), 0.5);
    // At the end the panel itself seeks the player back to 0; a player left at its end would have
    // nothing more to play at the next press.
    lastPlayer()->finish();
    EXPECT_FALSE(p->isPlaying());
    EXPECT_EQ(p->positionText(), "00:00");
    EXPECT_EQ(lastPlayer()->position, 0) << "the next play starts from the beginning";
    runTask(p->_togglePlayback());
    // Still one player made, so the replay reuses the loaded one rather than fetching the address
    // again.
    EXPECT_EQ(made.size(), 1) << "the loaded source is played again";
    runTask(p->_togglePlayback());
    EXPECT_FALSE(p->isPlaying()) << "a second press pauses";
}

TEST_F(VoiceSampleTest, RemovingShowsTheChoiceAndMarksTheStoredSampleRemoved) {
    auto p = panel(QStringLiteral("https://stored/v.mp3"));
    EXPECT_TRUE(p->showsSample());
    EXPECT_FALSE(p->removedStoredSample());
    // The flag tells the host that a sample it had stored should go. It therefore needs a panel
    // that was opened with an address, and the file taken below clears it again.
    p->removeVoiceSample();
    EXPECT_FALSE(p->showsSample());
    EXPECT_TRUE(p->removedStoredSample());

    // Taking another file after the removal: that file is the sample, nothing is removed.
    picked = file("new.mp3");
    runTask(p->_pickAudioFile());
    EXPECT_FALSE(p->removedStoredSample());

    // A panel opened without a sample has nothing to remove.
    auto empty = panel();
    empty->removeVoiceSample();
    EXPECT_FALSE(empty->removedStoredSample());
}

TEST_F(VoiceSampleTest, WhileTheHostSavesNoControlReacts) {
    auto p = panel(QStringLiteral("https://stored/v.mp3"));
    p->setDisabled(true);
    picked = file("new.mp3");
    // These are the entry points the controls call, not the underscored tasks used elsewhere,
    // because here the disabled state is what is being tested.
    p->pickAudioFile();
    p->togglePlayback();
    p->removeVoiceSample();
    p->recordTapped();
    // Some of these calls start work that would finish later, so events are run before checking
    // that nothing changed.
    settle();
    EXPECT_EQ(p->savedUrl(), std::optional<QString>("https://stored/v.mp3"));
    EXPECT_FALSE(p->pendingPath());
    EXPECT_TRUE(made.isEmpty());
    EXPECT_EQ(snack(), "");

    p->setDisabled(false);
    // The same press answers once the panel is enabled, which shows that the silence above came
    // from the disabled state.
    p->recordTapped();
    EXPECT_EQ(nav.snackbar().current().text, VoicePanel::RecordUnavailable);
}

} // namespace
