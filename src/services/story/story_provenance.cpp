/*
 * Builds a short origin label from a creator id. The checks that need no cloud come first: the
 * house avatar, the viewer's own id, then the process-wide name cache. Only when these give no
 * answer does the coroutine read the avatar's document, and the name it finds fills the cache for
 * later calls.
 */
#include "services/story/story_provenance.h"

#include <QDebug>
#include <QHash>
#include "base/cloud/app_cloud.h"
#include "core/signed_in_user.h"
#include "platform/async/error_text.h"
#include "platform/cloud/db/cloud_db.h"
#include "platform/cloud/db/collection_reference.h"
#include "platform/cloud/db/document_reference.h"
#include "platform/cloud/db/document_snapshot.h"

namespace qh {

namespace {

// Avatar names read once per process, a blank one too; a failed read is not kept, so it is
// asked again.
QHash<QString, QString> &nameCache() {
    static QHash<QString, QString> cache;
    return cache;
}

// A slash separates path segments and the two dot names have a meaning of their own in paths, so
// such a text cannot name a document.
bool isDocumentId(const QString &id) {
    return !id.isEmpty() && !id.contains(u'/') && id != QLatin1String(".") && id != QLatin1String("..");
}

} // namespace

std::pair<QString, QString> StoryProvenance::splitCreatorId(const QString &creatorId) {
    const qsizetype at = creatorId.indexOf(u'_');
    // Covers no underscore (-1) and a leading one (0). Later underscores stay in the avatar part:
    // "u1_a_b" gives "u1" and "a_b".
    if (at <= 0) return {creatorId, QString()};
    return {creatorId.left(at), creatorId.mid(at + 1)};
}

QCoro::Task<QString> StoryProvenance::provenanceLabel(std::optional<QString> creatorId, bool isPublic,
                                                      platform::cloud::CloudDb *db) {
    if (!creatorId || creatorId->isEmpty()) co_return QString();
    const auto [user, avatar] = splitCreatorId(*creatorId);
    // Stands before the owner check, so the house label wins even when the user part is the
    // viewer's own id.
    if (avatar.toLower() == QLatin1String("quarnhold")) co_return QStringLiteral("Quarnhold Original");
    const QString uid = SignedInUser::uid();
    if (!uid.isEmpty() && user == uid)
        co_return isPublic ? QStringLiteral("Yours \u00B7 public") : QStringLiteral("Yours \u00B7 private");
    if (avatar.isEmpty() || !isDocumentId(avatar)) co_return QString();
    if (const auto hit = nameCache().constFind(avatar); hit != nameCache().constEnd()) {
        const QString cached = hit->isEmpty() ? QString() : QStringLiteral("by ") + *hit;
        co_return cached;
    }
    try {
        platform::cloud::CloudDb *database = db ? db : AppCloud::db();
        if (!database) co_return QString();
        // The cache may change during this wait, so no iterator into it is held here. Two calls
        // for one avatar may both read, and the later insert replaces the earlier.
        const auto snapshot = co_await database->collection(QStringLiteral("avatars")).doc(avatar).get();
        const auto name = snapshot.get(QStringLiteral("name"));
        const QString trimmed = name && name->type() == platform::cloud::CloudValue::Type::String ? name->toString().trimmed() : QString();
        // A missing name, or one that is not a string, is stored as blank, so later calls answer
        // "" without a read. An exception above skips this line.
        nameCache().insert(avatar, trimmed);
        if (trimmed.isEmpty()) co_return QString();
        const QString label = QStringLiteral("by ") + trimmed;
        co_return label;
    } catch (...) {
        qDebug().noquote() << "[Provenance] avatar name read failed:" << platform::errorText(std::current_exception());
        co_return QString();
    }
}

} // namespace qh
