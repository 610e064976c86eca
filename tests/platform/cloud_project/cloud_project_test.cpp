/*
 * Exercises the project object that owns the cloud services: its single default instance, its
 * settings, its named apps and what it keeps on disk. Services are reached through the project,
 * and their tasks are driven to completion with runTask. The restart tests close one project at
 * the end of a scope and open another on the same folder, so whatever the second one knows must
 * have come from the files. The download link test joins the storage and database halves, reading
 * documents back and fetching the links in them over HTTP.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QUrl>
#include <httplib.h>

#include "cloud_auth_admin.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/storage/upload_task.h"
#include "platform/cloud/services/analytics.h"
#include "platform/cloud/services/app_check.h"
#include "platform/cloud/services/app_events.h"
#include "platform/cloud/services/cloud_messaging.h"
#include "run_task.h"
#include "temp_home.h"

using namespace qh;
using namespace qh::platform::cloud;

TEST(CloudProject, InitializesOnceAndShutsDown) {
    // Relies on no default project being left over from an earlier test; the shutdown() below
    // leaves the same clean state for the next one.
    EXPECT_FALSE(CloudProject::isInitialized());
    CloudProject &first = CloudProject::initializeApp();
    CloudProject &second = CloudProject::initializeApp();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(CloudProject::instance(), &first);
    EXPECT_TRUE(first.isDefaultApp());
    // The default data directory has to fall inside the temporary home, or the tests would write
    // into the real one.
    EXPECT_TRUE(first.dataDirectory().startsWith(test::TempHome::current()->path()));
    CloudProject::shutdown();
    EXPECT_FALSE(CloudProject::isInitialized());
    EXPECT_EQ(CloudProject::instance(), nullptr);
}

TEST(CloudProject, IsConfiguredHasATestSwitch) {
    EXPECT_TRUE(CloudProject::isConfigured());
    CloudProject::setConfiguredForTesting(false);
    EXPECT_FALSE(CloudProject::isConfigured());
    // An empty optional lifts the override, which is different from forcing true. Leaving false in
    // place would leak into later tests of the same process.
    CloudProject::setConfiguredForTesting(std::nullopt);
    EXPECT_TRUE(CloudProject::isConfigured());
}

TEST(CloudProject, SettingsDefaultToA100MiBCacheAndHaveATextForm) {
    CloudProject project;
    // 100 * 1024 * 1024 = 104857600.
    EXPECT_EQ(project.settings().cacheSizeBytes, 104857600);
    EXPECT_EQ(project.settings().persistenceText(), "true");
    EXPECT_EQ(project.settings().toString(), "Settings(persistenceEnabled: true, cacheSizeBytes: 104857600)");
    // Settings are changed on a copy and take effect when handed back through setSettings().
    CloudProject::Settings off = project.settings();
    off.persistenceEnabled = false;
    project.setSettings(off);
    EXPECT_EQ(project.settings().persistenceText(), "false");
}

TEST(CloudProject, NamedAppsShareTheProjectButNotTheSignIn) {
    CloudProject project;
    CloudProject &phone = project.app("phone-verify");
    EXPECT_EQ(&phone, &project.app("phone-verify"));
    EXPECT_EQ(&phone.app("phone-verify"), &phone) << "asked of a named app, the name still means the same instance";
    // The default app's name leads back to the project itself and makes no second instance.
    EXPECT_EQ(&project.app(CloudAuth::DefaultAppName), &project);
    EXPECT_FALSE(phone.isDefaultApp());
    EXPECT_EQ(phone.name(), "phone-verify");
    // Storage and messaging are compared by address: one object serves both apps, while auth below
    // must be two.
    EXPECT_EQ(&phone.storage(), &project.storage());
    EXPECT_EQ(&phone.messaging(), &project.messaging());
    EXPECT_NE(&phone.auth(), &project.auth());
    EXPECT_EQ(phone.auth().appName(), "phone-verify");

    // The token is minted against the main project but used to sign in on the named app, so the
    // main app must still have no user afterwards.
    test::CloudAuthAdmin admin(project);
    test::runTask(phone.auth().signInWithCustomToken(admin.mintCustomToken("u1")));
    EXPECT_FALSE(project.auth().currentUser());
    const Json claims = project.verifyIdToken(test::runTask(phone.auth().getIdToken()));
    EXPECT_EQ(claims["sub"], "u1") << "one key verifies the tokens of every app instance";
}

TEST(CloudMessaging, TokenIsStablePerInstallUntilDeleted) {
    QString token;
    {
        // The inner scope destroys this project before the next is made, which makes the later
        // read a true restart.
        CloudProject project;
        token = test::runTask(project.messaging().getToken());
        EXPECT_FALSE(token.isEmpty());
        EXPECT_EQ(test::runTask(project.messaging().getToken()), token);
        const QFileInfo file(project.dataDirectory() + "/messaging-token");
        // Masks out all but the group and other read bits and expects none of them set, whatever
        // the owner's own bits are.
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }
    CloudProject project;
    CloudMessaging &messaging = project.messaging();
    EXPECT_EQ(test::runTask(messaging.getToken()), token) << "the token survives a restart";
    test::runTask(messaging.deleteToken());
    test::runTask(messaging.unsubscribeFromTopic("u1"));
    // Deleting drops the stored token, so the next request has to make a different one.
    EXPECT_NE(test::runTask(messaging.getToken()), token);

    QStringList calls;
    for (const auto &c : messaging.calls()) calls << c.operation + ":" + c.argument;
    // The list belongs to this messaging instance: the two requests made before the restart are
    // not in it. Calls without an argument end in a bare colon.
    EXPECT_EQ(calls, (QStringList{"getToken:", "deleteToken:", "unsubscribeFromTopic:u1", "getToken:"}));
}

TEST(CloudRecorders, AnalyticsRecordsAppEventsFailAndAppCheckActivates) {
    CloudProject project;
    Analytics &analytics = project.analytics();
    // Turning collection off does not stop the recorder: both events logged below are still
    // listed.
    analytics.setAnalyticsCollectionEnabled(false);
    analytics.setUserId(QStringLiteral("u1"));
    analytics.logAppOpen();
    analytics.logSignUp("password");
    EXPECT_FALSE(analytics.collectionEnabled());
    EXPECT_EQ(analytics.userId(), "u1");
    ASSERT_EQ(analytics.events().size(), 2);
    EXPECT_EQ(analytics.events()[0].name, "app_open");
    EXPECT_EQ(analytics.events()[1].name, "sign_up");
    EXPECT_EQ(analytics.events()[1].parameters, (Json{{"method", "password"}}));

    EXPECT_THROW(project.appEvents().initialize(), AppEventsUnavailable);
    // An attempt is counted even though initialize() threw.
    EXPECT_EQ(project.appEvents().attempts(), 1);

    // Activation is a task, so it has to be run to its end before the flag is looked at.
    test::runTask(project.appCheck().activate("debug"));
    EXPECT_TRUE(project.appCheck().isActivated());
}

// The project owns one document database, shared with its named apps, kept in its folder.
TEST(CloudProject, OwnsOneDatabaseThatOutlivesTheProject) {
    // A folder named outright lets the two projects below share their data without depending on
    // the default location.
    const QString folder = test::TempHome::current()->path() + QStringLiteral("/project");
    {
        CloudProject project({.dataDirectory = folder, .storage = {}});
        EXPECT_EQ(&project.app(QStringLiteral("phone-verify")).db(), &project.db());
        CloudMap data;
        data.insert(QStringLiteral("name"), CloudValue(QStringLiteral("Ada")));
        test::runTask(project.db().doc(QStringLiteral("users/u1")).set(data));
    }
    CloudProject reopened({.dataDirectory = folder, .storage = {}});
    // Asks the server side of the database and not its cache, so the document must really have
    // been stored there.
    const DocumentSnapshot snap = test::runTask(reopened.db().doc(QStringLiteral("users/u1")).get(Source::Server));
    ASSERT_TRUE(snap.exists());
    EXPECT_EQ(snap.data().value(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/firestore")).isDir());
}

namespace {

// Gives the body of a 200 answer. A refused connection or another status becomes "(failed)", so a
// caller's comparison fails with a readable value. The query is passed on in its encoded form,
// since a decoded token or path could name something else.
std::string fetchBody(const QString &url) {
    const QUrl u(url);
    httplib::Client client(u.host().toStdString(), u.port(80));
    auto res = client.Get((u.path(QUrl::FullyEncoded) + "?" + u.query(QUrl::FullyEncoded)).toStdString());
    return res && res->status == 200 ? res->body : std::string("(failed)");
}

// Changes the port alone; host, path and token stay as they were.
QString withPort(const QString &url, int port) {
    QUrl u(url);
    u.setPort(port);
    return u.toString(QUrl::FullyEncoded);
}

} // namespace

// A portrait link written into the person's documents still loads after the app restarts,
// and links that an earlier run made on another port are mended when the documents are read.
TEST(CloudProject, StoredDownloadLinksLoadAfterARestart) {
    const QString folder = test::TempHome::current()->path() + QStringLiteral("/project");
    QString url;
    QString stale;
    // A loopback link like the stored ones, but its path is not that of a download, so mending
    // must leave it alone.
    const QString otherService = QStringLiteral("http://127.0.0.1:9/api/v1/status");
    {
        CloudProject project({.dataDirectory = folder, .storage = {}});
        test::runTask(project.storage().ref(QStringLiteral("users/u1/portrait.png")).putData("portrait")->result());
        url = test::runTask(project.storage().ref(QStringLiteral("users/u1/portrait.png")).getDownloadURL());
        const int port = QUrl(url).port();
        // Any port other than the live one will do. Adding 1 to 65535 would leave the valid range,
        // so that case steps down to 65534.
        stale = withPort(url, port == 65535 ? port - 1 : port + 1);

        CloudMap avatar;
        avatar.insert(QStringLiteral("imageUrl"), CloudValue(url));
        CloudMap user;
        // The link sits one map deep, so reading it back also covers nested values.
        user.insert(QStringLiteral("currentAvatar"), CloudValue(avatar));
        test::runTask(project.db().doc(QStringLiteral("users/u1")).set(user));

        CloudMap job;
        job.insert(QStringLiteral("imageUrl"), CloudValue(stale));
        // One array holds a link to mend and one to keep, which shows that each element is judged
        // separately.
        job.insert(QStringLiteral("files"), CloudValue(CloudArray{CloudValue(stale), CloudValue(otherService)}));
        // Here the link is only part of a longer text, and the words and brackets around it must
        // survive the mending.
        job.insert(QStringLiteral("text"), CloudValue(QStringLiteral("Done: ![p](%1)").arg(stale)));
        test::runTask(project.db().doc(QStringLiteral("users/u1/agent_jobs/j1")).set(job));
    }

    CloudProject reopened({.dataDirectory = folder, .storage = {}});
    // Reads from the server each time, as the cache could hold what the earlier run wrote.
    const auto read = [&](const QString &path) {
        return test::runTask(reopened.db().doc(path).get(Source::Server)).data();
    };
    const CloudMap user = read(QStringLiteral("users/u1"));
    const QString portrait = user.value(QStringLiteral("currentAvatar")).toMap().value(QStringLiteral("imageUrl")).toString();
    // Equal only if the storage server came back on its earlier port with the same token; the
    // fetch below then proves that something answers there.
    EXPECT_EQ(portrait, url);
    EXPECT_EQ(fetchBody(portrait), "portrait");

    const CloudMap job = read(QStringLiteral("users/u1/agent_jobs/j1"));
    EXPECT_EQ(job.value(QStringLiteral("imageUrl")).toString(), url);
    EXPECT_EQ(fetchBody(job.value(QStringLiteral("imageUrl")).toString()), "portrait");
    const CloudArray files = job.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].toString(), url);
    EXPECT_EQ(files[1].toString(), otherService) << "other loopback links are not ours to touch";
    // The expected text differs from the stored one in the port alone.
    EXPECT_EQ(job.value(QStringLiteral("text")).toString(), QStringLiteral("Done: ![p](%1)").arg(url));
}
