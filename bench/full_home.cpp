// Fills a used home with five years of heavy use for the person signed in there, so
// bench/startup.py can start the app on it: the embedded store (threads and their messages,
// the long thread, journal, notifications, feed, profile posts and loops with their avatars,
// Activity cards, 5,000 songs) and
// the chat store's cached conversations that the inbox is built from. The server's index of
// conversations takes the writes in as it does while the app runs, so the first start finds it
// current instead of catching up on five years. The home must not be open in the app.
//
//     full_home <home folder> [seed]
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include "platform/cloud/auth/auth_backend.h"
#include "platform/cloud/auth/cloud_auth.h"
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/db/admin_access.h"
#include "platform/cloud/db/query_snapshot.h"
#include "core/quarnhold_paths.h"
#include "platform/prefs/prefs.h"
#include "seeded_home.h"
#include "server/tools/recall_index.h"
#include "services/storage/avatar_chat_store.h"

using namespace qh;

namespace {

// The person's first avatar: the journal keeps each entry under the avatar it was written to.
QCoro::Task<QString> firstAvatar(platform::cloud::CloudDb &db, QString uid) {
    const auto found = co_await db.collection(QStringLiteral("users/%1/avatars").arg(uid)).limit(1).get();
    co_return found.empty() ? uid : found.docs().front().id();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: full_home <home folder> [seed]\n");
        return 2;
    }
    // The app's own folders inside that home, as the app finds them.
    const QByteArray home = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toLocal8Bit();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    QCoreApplication::setOrganizationName(QStringLiteral("Quarnhold"));
    QCoreApplication::setApplicationName(QStringLiteral("Quarnhold"));
    QCoreApplication app(argc, argv);
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 94;

    const QString folder = platform::cloud::CloudProject::defaultDataDirectory();
    if (!QDir(folder + QStringLiteral("/firestore")).exists()) {
        std::fprintf(stderr, "no store at %s: not a used home\n", qPrintable(folder));
        return 1;
    }
    auto &cloud = platform::cloud::CloudProject::initializeApp();
    const auto session = cloud.authBackend().session(QString::fromLatin1(platform::cloud::CloudAuth::DefaultAppName));
    if (!session || session->uid.isEmpty()) {
        std::fprintf(stderr, "nobody is signed in at %s\n", qPrintable(folder));
        return 1;
    }
    const QString uid = session->uid;
    auto recall = std::make_unique<server::RecallIndex>(platform::cloud::AdminAccess::core(cloud.db()),
                                                        QuarnholdPaths::serverDataDirectory() + QStringLiteral("/recall_index.sqlite"));
    const bench::HomeSizes sizes;
    bench::SeededHome seeded(cloud.db(), seed);
    seeded.threads(uid, sizes.threads);
    seeded.threadMessages(uid, sizes.threads, 10);
    seeded.longThread(uid, QStringLiteral("long-thread"), sizes.longThreadMessages);
    const QString avatarId = bench::wait(firstAvatar(cloud.db(), uid));
    seeded.journalEntries(uid, avatarId, 2'000);
    seeded.songs(uid, avatarId, 5'000);
    seeded.notifications(uid, 20'000);
    seeded.activityCards(uid, 2'000);
    seeded.feedPosts(sizes.feedPosts);
    seeded.profilePosts(sizes.feedPosts);
    seeded.profileLoops(sizes.feedPosts);
    // Their avatars, so the reels feed has loops to show at start-up as a person's would.
    seeded.loopAvatars(uid);
    // A search finishes whatever the index still has queued.
    (void)recall->search(uid, QStringLiteral("tea"), 1);
    recall.reset();
    cloud.db().terminate();
    platform::cloud::CloudProject::shutdown();

    // The walk's own conversations stay beside the seeded ones.
    Json records = AvatarChatStore::readAllConversationsLocal(uid);
    if (!records.is_object()) records = Json::object();
    records.update(bench::SeededHome::inboxConversations(uid, 12'500));
    AvatarChatStore::saveAllConversationsLocal(records, uid);
    platform::prefs::Prefs::resetInstance();

    std::printf("filled %s for %s\n", qPrintable(home), qPrintable(uid));
    return 0;
}
