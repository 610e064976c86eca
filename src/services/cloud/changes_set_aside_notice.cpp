/*
 * Turns changes that lost to a later one elsewhere into a short notice for the person. start hooks
 * the process's one instance to the app's database, follow holds the subscription, and each report
 * goes through noticeFor, whose empty answer means no snack is shown.
 */
#include "services/cloud/changes_set_aside_notice.h"

#include <QStringList>
#include <chrono>

#include "base/cloud/app_cloud.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/registry/process_instance.h"
#include "platform/registry/snack.h"

namespace qh {

namespace {

// What a person calls the documents they name or delete: users/<uid>/<collection>/<id>.
QString kindOf(const QString &path) {
    const QStringList segs = path.split(QLatin1Char('/'));
    // The path must have exactly four segments: users/u1/recordings/r1 is a "recording", while a
    // document nested below it has more segments and gives no kind.
    if (segs.size() != 4 || segs[0] != QLatin1String("users")) return {};
    const QString &collection = segs[2];
    if (collection == QLatin1String("conversations")) return QStringLiteral("chat");
    if (collection == QLatin1String("journal_entries")) return QStringLiteral("journal entry");
    if (collection == QLatin1String("music_tracks")) return QStringLiteral("song");
    if (collection == QLatin1String("recordings")) return QStringLiteral("recording");
    return {};
}

bool renamed(const QStringList &fields) {
    for (const QString &f : fields)
        if (f == QLatin1String("title") || f == QLatin1String("name")) return true;
    return false;
}

} // namespace

QString ChangesSetAsideNotice::noticeFor(const std::vector<platform::cloud::ChangeSetAside> &setAside) {
    // The first change that yields a sentence ends the loop, so a report of many changes shows one
    // notice.
    for (const auto &c : setAside) {
        const QString kind = kindOf(c.path);
        if (kind.isEmpty()) continue;
        if (c.removal) return QStringLiteral("A %1 you deleted here was changed on another computer later, so it was kept.").arg(kind);
        // Fields: what gave way is inside the document (an entry of a day's list), which the
        // other computer changed or took out.
        if (c.gone && !c.fields.isEmpty())
            return QStringLiteral("A %1 you changed here was changed or deleted on another computer later; the later change was kept.").arg(kind);
        if (c.gone) return QStringLiteral("A %1 you changed here was deleted on another computer later, so it stays deleted.").arg(kind);
        // An edit that touched neither title nor name gives no sentence, and the loop moves on to
        // the next change.
        if (renamed(c.fields))
            return QStringLiteral("A %1 you renamed here was renamed on another computer later; the later name was kept.").arg(kind);
    }
    return {};
}

void ChangesSetAsideNotice::start() {
    auto &notice = platform::processInstance<ChangesSetAsideNotice>();
    // Without a database nothing is stored in _watch, so a later start can still begin to follow.
    if (notice._watch.isActive()) return;
    if (platform::cloud::CloudDb *db = AppCloud::db()) notice.follow(*db);
}

void ChangesSetAsideNotice::follow(platform::cloud::CloudDb &db) {
    _watch = db.onChangesSetAside([](const std::vector<platform::cloud::ChangeSetAside> &setAside) {
        const QString text = noticeFor(setAside);
        if (!text.isEmpty()) platform::showSnack(text, std::chrono::seconds(6));
    });
}

} // namespace qh
