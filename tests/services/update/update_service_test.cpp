/*
 * Drives the update service end to end against a local fake server, with feeds signed by the test,
 * a temporary folder and a clock that moves only when told. A check reads the feed and, when it
 * offers a newer version, sets off the image download. Tests then wait for the download to settle
 * before they look at the ready image or install it. Starting a process and quitting are replaced
 * by callbacks that record into the fixture, so both can be asserted. The later tests put the
 * update card on top of the same service and read its texts and buttons.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include "services/update/install_script.h"
#include "platform/crypto/signature.h"
#include "services/update/update_service.h"
#include "features/agent_chat/settings/app_update_card_state.h"
#include "clock_support.h"
#include "fake_server.h"
#include "feed_signer.h"
#include "qml_harness.h"
#include "run_task.h"
#include <QQuickItem>
#include "pointer_input.h"
#include "platform/registry/registry.h"

using namespace qh;
using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeServer;
using test::FeedSigner;

namespace {

const QString FeedPath = "/downloads/macos/appcast.json";
const QString ImagePath = "/files/Quarnhold.dmg";

// Services built from options() hold callbacks that point back at this object, so they must not
// outlive it. Tests keep them as locals, which die before the fixture does.
class UpdateServiceTest : public ::testing::Test {
protected:
    // The service is pointed at "root", so that folder must exist before a service is made. The
    // file used for hashing lies beside it, outside the folder the service searches. The image is
    // 300 * 1024 + 3 = 307203 bytes, and its digest comes from the same platform hash function
    // that other code can call on a file.
    UpdateServiceTest() {
        QDir(temp.path()).mkpath("root");
        image = QByteArray(300 * 1024, 'q') + "end";
        QFile f(temp.filePath("digest-source"));
        f.open(QIODevice::WriteOnly);
        f.write(image);
        f.close();
        digest = *platform::crypto::sha256OfFile(f.fileName());
        server.on("GET", ImagePath).reply(FakeReply::text(200, image, "application/octet-stream"));
    }

    // Returns a fresh value on each call, so a test can change one field, such as executablePath
    // or feedForThisComputer, without touching services made earlier.
    UpdateService::Options options() {
        UpdateService::Options o;
        o.feedUrl = server.url(FeedPath);
        o.publicKey = FeedSigner::publicKeyBase64();
        // The fake server speaks plain http on this machine. With this flag off the feed is not
        // even requested, as the strict service further down shows.
        o.allowLoopbackHttp = true;
        o.temporaryRoot = temp.filePath("root");
        // A fixed number that must come back as text among the arguments of the install script.
        o.processId = 4242;
        o.startDetachedForTesting = [this](const QString &program, const QStringList &arguments) {
            // The program goes in front of its arguments, so index 0 is the program and index 5
            // the digest. The entry is added before the result is returned, so a start that
            // reports failure is recorded as well.
            started << (QStringList{program} + arguments);
            return startSucceeds;
        };
        // Records the exit code instead of ending the test process.
        o.exitApplicationForTesting = [this](int code) { exits << code; };
        return o;
    }
    std::unique_ptr<UpdateService> makeService() { return std::make_unique<UpdateService>(options()); }

    // Without a digest the feed carries the true one of the image. A digest passed in is signed as
    // given, so the feed itself stays valid and only the comparison with the downloaded image can
    // fail.
    void serveFeed(const QString &version, const QString &sha = {}) {
        const Json doc = FeedSigner::feed(version, server.url(ImagePath).toString(), sha.isEmpty() ? digest : sha, "Notes");
        server.on("GET", FeedPath).reply(200, QByteArray::fromStdString(doc.dump()));
    }
    int hits(const QString &path) const { return server.requestsTo("GET", path).size(); }
    std::optional<UpdateInfo> check(UpdateService &s) { return test::runTask(s.check()); }
    // Waits for both conditions, so the test goes on with neither a missing image nor a transfer
    // still marked as running.
    bool readyAndIdle(UpdateService &s) {
        return test::waitUntil([&] { return !s.ready().isEmpty() && !s.downloading(); });
    }
    // For downloads expected to fail, where ready() stays empty and readyAndIdle() could only time
    // out. It is also true before a download has begun, so it belongs after a check.
    bool idle(UpdateService &s) { return test::waitUntil([&] { return !s.downloading(); }); }

    // Declared first, so it is destroyed last, after the server and the temporary folder.
    platform::ScopedManualClock clock;
    FakeServer server;
    QTemporaryDir temp;
    QByteArray image;
    QString digest;
    QList<QStringList> started;
    QList<int> exits;
    // Read at the moment of each start, so a test can flip it between two installs of the same
    // service.
    bool startSucceeds = true;
};

// lstat reports on a link itself, not on its target, so a link cannot pass for a private folder.
// The mask drops the file type and leaves the nine permission bits. The zeroed struct makes a path
// that cannot be examined come out as 0.
mode_t modeOf(const QString &path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// A file that cannot be opened reads as empty, which then differs from the image or script text it
// is compared with.
QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(UpdateServiceTest, ANewerSignedVersionIsDownloadedVerifiedAndMadeReady) {
    serveFeed("6.4.140");
    auto service = makeService();
    int downloading = 0;
    QObject::connect(service.get(), &UpdateService::downloadingChanged, [&] { ++downloading; });
    const auto offered = check(*service);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->version, "6.4.140");
    EXPECT_EQ(service->available(), offered);
    ASSERT_TRUE(readyAndIdle(*service));
    // One signal when the download starts and one when it ends.
    EXPECT_EQ(downloading, 2);

    // The image sits in a private folder of its own, under the version's name.
    const QFileInfo ready(service->ready());
    EXPECT_EQ(ready.fileName(), "Quarnhold-6.4.140.dmg");
    EXPECT_TRUE(ready.absolutePath().startsWith(temp.filePath("root/quarnhold-update-")));
    EXPECT_EQ(modeOf(ready.absolutePath()), 0700u);
    EXPECT_EQ(modeOf(ready.absoluteFilePath()), 0600u);
    EXPECT_EQ(contents(service->ready()), image);

    // Neither the feed nor the image request carries an identity token.
    for (const auto &request : server.requests()) EXPECT_TRUE(request.header("Authorization").isEmpty());

    // Once ready, checks answer without the feed.
    const int feedHits = hits(FeedPath);
    EXPECT_EQ(check(*service), offered);
    EXPECT_EQ(hits(FeedPath), feedHits);
}

// One service runs through all the cases. None of them makes an update ready, so each check really
// asks the feed again.
TEST_F(UpdateServiceTest, FeedsThatAreNotNewerOrNotTrustedOfferNothing) {
    struct Case { const char *name; FakeReply reply; };
    // 6.4.139 is the version the running build reports, as the card's "version 6.4.139" line
    // shows, so an offer of the same number is not newer.
    const Json same = FeedSigner::feed("6.4.139", server.url(ImagePath).toString(), digest);
    Json forged = FeedSigner::feed("6.4.140", server.url(ImagePath).toString(), digest);
    // Edited after signing: the version is newer and the digest right, but the signature no longer
    // fits the content.
    forged["notes"] = "changed";
    const Case cases[] = {
        {"same version", FakeReply::jsonValue(200, same)},
        {"forged notes", FakeReply::jsonValue(200, forged)},
        {"not found", FakeReply::jsonValue(404, FeedSigner::feed("6.4.140", server.url(ImagePath).toString(), digest))},
        {"not JSON", FakeReply::text(200, "<html>")},
    };
    auto service = makeService();
    for (const Case &c : cases) {
        server.on("GET", FeedPath).reply(c.reply);
        EXPECT_EQ(check(*service), std::nullopt) << c.name;
        EXPECT_EQ(service->available(), std::nullopt) << c.name;
    }
    EXPECT_EQ(hits(ImagePath), 0);

    // A feed address that is not https is never fetched.
    auto options = this->options();
    options.allowLoopbackHttp = false;
    UpdateService strict(options);
    serveFeed("6.4.140");
    // The loop above already fetched the feed several times, so the strict service is measured
    // against this count and not against zero.
    const int before = hits(FeedPath);
    EXPECT_EQ(check(strict), std::nullopt);
    EXPECT_EQ(hits(FeedPath), before);
}

TEST_F(UpdateServiceTest, ASlowFeedTimesOutAfterFifteenSeconds) {
    // The answer is due at 20 s, five seconds past the limit, so the check can end only by its own
    // time-out.
    server.on("GET", FeedPath).reply(FakeReply::jsonValue(200, FeedSigner::feed("6.4.140", server.url(ImagePath).toString(), digest)).after(20s));
    auto service = makeService();
    const auto start = clock->now().micros();
    EXPECT_EQ(test::runWithClock(clock.clock, service->check()), std::nullopt);
    // Compared exactly: on the manual clock the check must take 15,000,000 microseconds, with no
    // tolerance.
    EXPECT_EQ(clock->now().micros() - start, std::chrono::microseconds(15s).count());
    EXPECT_EQ(service->lastCheckProblem(), "The update site did not answer within 15 s.");
}

TEST_F(UpdateServiceTest, WithoutAFeedForThisComputerTheCardSaysSoOnceAndOffersNoCheck) {
    // A newer version is on offer all the same, so the zero feed requests below are due to the
    // option and not to an empty server.
    serveFeed("6.4.140");
    auto options = this->options();
    options.feedForThisComputer = false;
    UpdateService service(options);
    service.onInit();
    EXPECT_EQ(clock->pendingTimers(), 0) << "no check is ever due";
    EXPECT_EQ(check(service), std::nullopt);
    EXPECT_EQ(hits(FeedPath), 0);

    AppUpdateCardState card;
    card.setService(&service);
    EXPECT_FALSE(card.showCheck());
    EXPECT_TRUE(card.subtitle().contains("macOS only")) << card.subtitle().toStdString();
    EXPECT_EQ(card.detail(), "") << "said once, in the subtitle";
    // Called directly, although the card hides the button: the request must be held back even when
    // the action is reached another way.
    test::runTask(card._check());
    EXPECT_EQ(hits(FeedPath), 0);
    EXPECT_FALSE(card.showCheck());
}

TEST_F(UpdateServiceTest, ASecondCheckDuringTheDownloadStartsNoSecondOne) {
    serveFeed("6.4.140");
    // Holds the image back for 10 s of manual time, which keeps the first download open while the
    // second check runs.
    server.on("GET", ImagePath).reply(FakeReply::text(200, image, "application/octet-stream").after(10s));
    auto service = makeService();
    int offered = 0;
    QObject::connect(service.get(), &UpdateService::availableChanged, [&] { ++offered; });
    ASSERT_TRUE(check(*service));
    // Makes sure the first transfer has reached the server before the second check; otherwise the
    // final count of one would say little about overlap.
    ASSERT_TRUE(server.waitForRequest("GET", ImagePath));
    EXPECT_TRUE(service->downloading());
    ASSERT_TRUE(check(*service));
    // Each check announces its offer, even when it equals the one before, so two checks give two
    // signals while the image is fetched once.
    EXPECT_EQ(offered, 2);
    clock->advance(10s);
    ASSERT_TRUE(readyAndIdle(*service));
    EXPECT_EQ(hits(ImagePath), 1);
}

TEST_F(UpdateServiceTest, AnImageLeftOnDiskIsReusedOnlyWhenItsDigestMatches) {
    serveFeed("6.4.140");
    auto service = makeService();
    // Asking for the folder is enough to have it exist, since the file is opened below without any
    // mkdir. The name must be exactly the one the service gives this version, or the planted file
    // would not be found.
    const QString target = QDir(service->privateFolder()).filePath("Quarnhold-6.4.140.dmg");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(image);
    f.close();
    check(*service);
    ASSERT_TRUE(readyAndIdle(*service));
    EXPECT_EQ(hits(ImagePath), 0);

    // A stale image under the same name is downloaded again and replaced.
    auto next = makeService();
    EXPECT_EQ(next->privateFolder(), service->privateFolder());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("stale");
    f.close();
    check(*next);
    ASSERT_TRUE(readyAndIdle(*next));
    EXPECT_EQ(hits(ImagePath), 1);
    EXPECT_EQ(contents(target), image);
}

TEST_F(UpdateServiceTest, FailedDownloadsLeaveNothingReadyAndTheNextCheckRetries) {
    // Sixty-four hex digits have the shape of a real SHA-256.
    serveFeed("6.4.140", QString(64, u'a'));  // the image will not match this digest
    auto service = makeService();
    check(*service);
    ASSERT_TRUE(idle(*service));
    EXPECT_TRUE(service->ready().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(service->privateFolder()).filePath("Quarnhold-6.4.140.dmg")));

    serveFeed("6.4.140");
    server.on("GET", ImagePath).reply(FakeReply::text(503, "busy"));
    check(*service);
    ASSERT_TRUE(idle(*service));
    EXPECT_TRUE(service->ready().isEmpty());
    // The offer outlives the failed download. That leaves the person something to see while the
    // next check tries the image again.
    EXPECT_TRUE(service->available());

    server.on("GET", ImagePath).reply(FakeReply::text(200, image, "application/octet-stream"));
    // The same service recovers without being rebuilt: the earlier digest mismatch and the 503 do
    // not block a later attempt.
    check(*service);
    EXPECT_TRUE(readyAndIdle(*service));
}

TEST_F(UpdateServiceTest, InstallHandsTheSwapToTheScriptThenQuits) {
    serveFeed("6.4.140");
    auto service = makeService();
    EXPECT_FALSE(test::runTask(service->installNow()));  // nothing ready
    check(*service);
    ASSERT_TRUE(readyAndIdle(*service));

    // The test executable is not inside a bundle: nothing is started.
    EXPECT_FALSE(test::runTask(service->installNow()));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_FALSE(service->ready().isEmpty());

    const QString bundle = temp.filePath("Applications/Quarnhold.app");
    QDir().mkpath(bundle + "/Contents/MacOS");
    auto inside = options();
    // The bundle is worked out from this path: ".../Quarnhold.app/Contents/MacOS/quarnhold" leads
    // to ".../Quarnhold.app", which is what the script is told to replace. The executable itself
    // need not exist here.
    inside.executablePath = bundle + "/Contents/MacOS/quarnhold";
    UpdateService installer(inside);
    // Readiness belongs to each service object, so this one needs its own check even though the
    // first service has already put the image in the shared root.
    check(installer);
    ASSERT_TRUE(readyAndIdle(installer));
    const QString image = installer.ready();

    bool done = false;
    // The lambda is kept in a variable because a coroutine lambda reads its captures through the
    // closure object, which must live until the task ends.
    auto install = [&]() -> QCoro::Task<> {
        EXPECT_TRUE(co_await installer.installNow());
        done = true;
    };
    auto task = install();
    // Waits without moving the clock, so the 600 ms measured below count from the moment the
    // script was started.
    ASSERT_TRUE(test::waitUntil([&] { return !started.isEmpty(); }));
    const QString folder = QFileInfo(image).absolutePath();
    const QString script = folder + "/quarnhold-update.sh";
    // The order is the contract with the script: image, bundle, process id, expected digest, log
    // file. Script and log both sit in the private folder beside the image.
    EXPECT_EQ(started.first(), (QStringList{"/bin/sh", script, image, bundle, "4242", digest, folder + "/quarnhold-update.log"}));
    EXPECT_EQ(QString::fromUtf8(contents(script)), InstallScript::text());
    EXPECT_EQ(modeOf(script), 0700u);
    // Together with the 1 ms step below this pins the pause at exactly 600 ms: nothing at 599,
    // exit code 0 at 600.
    clock->advance(599ms);
    EXPECT_TRUE(exits.isEmpty());
    clock->advance(1ms);
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
}

TEST_F(UpdateServiceTest, ChecksAfterTheImageIsReadyKeepItsDigest) {
    serveFeed("6.4.140");
    const QString bundle = temp.filePath("Applications/Quarnhold.app");
    QDir().mkpath(bundle + "/Contents/MacOS");
    auto inside = options();
    inside.executablePath = bundle + "/Contents/MacOS/quarnhold";
    UpdateService service(inside);
    check(service);
    ASSERT_TRUE(readyAndIdle(service));
    // Two rounds, because a digest lost while giving the first answer would show only in the
    // second.
    for (int i = 0; i < 2; ++i) {
        const auto again = check(service);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->sha256, digest) << "check " << i;
    }
    // The install verifies the image against the digest the feed signed, not an emptied one.
    bool installed = false;
    auto install = [&]() -> QCoro::Task<> { installed = co_await service.installNow(); };
    auto task = install();
    ASSERT_TRUE(test::waitUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(started.first().value(5), digest);
    // Passes the 600 ms pause before quitting, so the install can run to its end.
    clock->advance(600ms);
    EXPECT_TRUE(test::waitUntil([&] { return installed; }));
}

// Three refusals in a row on one service. A script that fails to start and an image that is
// missing both keep the update ready, so a later try can succeed. An image whose content changed
// is deleted and the update is no longer ready.
TEST_F(UpdateServiceTest, InstallRefusesAnImageThatChangedOrVanished) {
    serveFeed("6.4.140");
    const QString bundle = temp.filePath("Applications/Quarnhold.app");
    QDir().mkpath(bundle + "/Contents/MacOS");
    auto inside = options();
    inside.executablePath = bundle + "/Contents/MacOS/quarnhold";
    UpdateService service(inside);
    check(service);
    ASSERT_TRUE(readyAndIdle(service));
    const QString image = service.ready();

    startSucceeds = false;
    EXPECT_FALSE(test::runTask(service.installNow()));  // the script did not start
    EXPECT_EQ(service.ready(), image);

    QFile::rename(image, image + ".moved");
    EXPECT_FALSE(test::runTask(service.installNow()));
    EXPECT_EQ(service.ready(), image);  // kept: the file may come back

    QFile::rename(image + ".moved", image);
    // Appending keeps the name and the first 307203 bytes intact, so only a digest taken again at
    // install time can tell the difference.
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("tampered");
    f.close();
    // Starts would succeed again from here, so the refusal that follows can come only from the
    // image.
    startSucceeds = true;
    // The failed start above is in the list too, so the test compares counts instead of expecting
    // an empty list.
    const int before = started.size();
    EXPECT_FALSE(test::runTask(service.installNow()));
    EXPECT_TRUE(service.ready().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_EQ(started.size(), before);
    EXPECT_TRUE(exits.isEmpty());
}

// Both delays count from onInit: the first check comes at 90 s and the periodic one at 21600 s,
// which is 21510 s after the first.
TEST_F(UpdateServiceTest, ChecksRunAfterNinetySecondsThenEverySixHours) {
    // The same version as the running one, so no update becomes ready and each later check still
    // has to ask the feed.
    serveFeed("6.4.139");
    auto service = makeService();
    service->onInit();
    clock->advance(89s);
    EXPECT_EQ(hits(FeedPath), 0);
    clock->advance(1s);
    ASSERT_TRUE(server.waitForRequest("GET", FeedPath));
    clock->advance(21600s - 90s);
    ASSERT_TRUE(server.waitForRequest("GET", FeedPath));
    EXPECT_EQ(hits(FeedPath), 2);

    // Closing stops the periodic check but not a first check still to come.
    auto closing = makeService();
    closing->onInit();
    const int timers = clock->pendingTimers();
    closing->onClose();
    // Of the two timers onInit set for this service, only the periodic one goes.
    EXPECT_EQ(clock->pendingTimers(), timers - 1);
    clock->advance(90s);
    ASSERT_TRUE(server.waitForRequest("GET", FeedPath));
    // Stop right at the first service's next periodic check: moving past it would also pass the
    // feed's time-out before the request is on the wire.
    clock->advance(21600s - 90s);
    ASSERT_TRUE(server.waitForRequest("GET", FeedPath));
    test::drainEvents();
    // Two requests from before, one first check by the closed service and one periodic check by
    // the service still open. A periodic timer left running in the closed one would fall due at
    // this same moment and make it five.
    EXPECT_EQ(hits(FeedPath), 4);
}

TEST_F(UpdateServiceTest, ThePrivateFolderIsNeverOneSomeoneElseCouldPlant) {
    const QString root = temp.filePath("root");
    // Look-alikes: open to others, and a link to a folder.
    QDir(root).mkpath("quarnhold-update-aaaaaa");
    // Gives the folder mode 0705: the name fits the pattern, but others can read and enter it.
    QFile::setPermissions(root + "/quarnhold-update-aaaaaa", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                 | QFile::ReadOther | QFile::ExeOther);
    QDir(root).mkpath("elsewhere");
    // The name fits here too, but it is a link, whose target could be changed from elsewhere.
    QFile::link(root + "/elsewhere", root + "/quarnhold-update-bbbbbb");

    auto service = makeService();
    const QString folder = service->privateFolder();
    EXPECT_TRUE(folder.startsWith(root + "/quarnhold-update-"));
    EXPECT_NE(folder, root + "/quarnhold-update-aaaaaa");
    EXPECT_NE(folder, root + "/quarnhold-update-bbbbbb");
    EXPECT_EQ(modeOf(folder), 0700u);
    // A folder that does meet the conditions is taken up again, so services that follow one
    // another share one folder instead of each leaving its own.
    EXPECT_EQ(makeService()->privateFolder(), folder);
}

// A ready update's Restart asks before installing.
TEST_F(UpdateServiceTest, TheCardsRestartButtonAsksFirst) {
    const QString bundle = temp.filePath("Applications/Quarnhold.app");
    QDir().mkpath(bundle + "/Contents/MacOS");
    auto inside = options();
    // Needed for the button to show at all: outside a bundle the card offers no restart.
    inside.executablePath = bundle + "/Contents/MacOS/quarnhold";
    // The local pointer keeps the service alive after it leaves the registry. It is declared
    // before the harness, so the card is gone before the service is.
    std::shared_ptr<UpdateService> service = std::make_shared<UpdateService>(inside);
    platform::Registry::instance().put(service);
    test::QmlHarness h;
    QObject *root = h.load("AppUpdateCard.qml", {{"width", 480}, {"height", 400}});
    // The card has picked up the service while loading. Removing it before the first ASSERT keeps
    // it out of later tests even when loading failed.
    platform::Registry::instance().remove<UpdateService>();
    ASSERT_NE(root, nullptr) << h.errors().join('\n').toStdString();
    auto *card = root->findChild<AppUpdateCardState *>();
    ASSERT_NE(card, nullptr);
    auto *restart = h.find<QQuickItem>("update_restart");
    ASSERT_NE(restart, nullptr);
    EXPECT_FALSE(restart->isVisible());

    serveFeed("6.4.140");
    test::runTask(card->_check());
    ASSERT_TRUE(readyAndIdle(*service));
    EXPECT_TRUE(restart->isVisible());
    QObject *dialog = h.findObject("update_restart_dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->property("opened").toBool());
    test::clickItem(restart);
    // Opening is waited for, since it need not be complete when the click returns.
    EXPECT_TRUE(test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_TRUE(started.isEmpty()) << "nothing installs before the person confirms";
}

// The card on the Settings page reads the service.
TEST_F(UpdateServiceTest, TheCardReportsAFailedCheckAndAnInstallThatCannotRunHere) {
    auto service = makeService();
    // Declared after the service, so the card that points at it is destroyed first.
    AppUpdateCardState card;
    card.setService(service.get());
    EXPECT_EQ(card.detail(), "Quarnhold checks for updates on its own.");

    server.on("GET", FeedPath).reply(503, "down");
    test::runTask(card._check());
    EXPECT_EQ(card.detail(), "Couldn't check for updates: The update site answered with error 503.");
    EXPECT_EQ(card.tone(), "bad");
    const Json forged = [&] {
        Json doc = FeedSigner::feed("6.4.140", server.url(ImagePath).toString(), digest);
        // Changed after signing, so the card must name the signature as the reason and not the
        // connection.
        doc["notes"] = "changed";
        return doc;
    }();
    server.on("GET", FeedPath).reply(FakeReply::jsonValue(200, forged));
    test::runTask(card._check());
    EXPECT_EQ(card.detail(), "Couldn't check for updates: The update feed is not signed by Quarnhold's update key, so it was not used.");

    serveFeed("6.4.139");
    test::runTask(card._check());
    // A check that succeeds replaces the failure text left by the one before.
    EXPECT_EQ(card.detail(), "You are on the latest version.");
    EXPECT_EQ(card.line(), "version 6.4.139");

    serveFeed("6.4.140");
    test::runTask(card._check());
    ASSERT_TRUE(readyAndIdle(*service));
    EXPECT_EQ(card.line(), "6.4.140 ready");
    // Not in a bundle, as on this computer: the card promises no restart that would install it.
    EXPECT_FALSE(service->canSwapInPlace());
    EXPECT_FALSE(card.showRestart());
    EXPECT_FALSE(card.subtitle().contains("restart")) << card.subtitle().toStdString();
    EXPECT_EQ(card.detail(), "Downloaded and verified: " + service->ready() + ". Install the new version yourself.");
    EXPECT_FALSE(card.showCheck());
    QStringList said;
    QObject::connect(&card, &AppUpdateCardState::message, [&](const QString &m) { said << m; });
    // Run although the card shows no restart button: the person gets a message, and the verified
    // image stays for installing by hand.
    test::runTask(card._install());
    EXPECT_EQ(said, QStringList{"Installing updates is not supported on this computer. Install the new version yourself."})
        << "the ready update was not discarded";
    EXPECT_FALSE(service->ready().isEmpty());
}
