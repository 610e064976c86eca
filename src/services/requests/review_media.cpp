/*
 * Reads picture and clip entries from JSON and keeps those whose address names an object in the
 * project's storage. runQuestionMedia finds the list that belongs to the question being asked and
 * hands it to reviewMedia, which filters the entries and checks addresses through isOurStorageUrl.
 * That check ends in storagePathIn, where an empty path means refusal. The storage settings come
 * from the CloudProject instance, so while there is none, all addresses are refused and the lists
 * come back empty.
 */
#include "services/requests/review_media.h"
#include <QHash>
#include <QSet>
#include "platform/cloud/cloud_project.h"
#include "platform/cloud/storage/cloud_storage.h"
#include "platform/json_fields.h"
#include "services/ai/video_delivery.h"

namespace qh {

QString ReviewMediaItem::toString() const {
    return QStringLiteral("ReviewMediaItem(") + type + QStringLiteral(", ") + label + QLatin1Char(')');
}

// Covers the same four fields as the defaulted equality, so equal items hash alike, as QHash and
// QSet require.
size_t qHash(const ReviewMediaItem &item, size_t seed) {
    return qHashMulti(seed, item.type, item.url, item.label, item.poster);
}

QString ReviewMedia::cleanLabel(const QString &label) {
    QString out;
    out.reserve(label.size());
    // A gap is remembered and written as one space just before the next visible character, so
    // leading and trailing gaps vanish: " a\n\t b " becomes "a b".
    bool inGap = false;
    for (const QChar c : label) {
        const bool control = c.unicode() < 32 || c.unicode() == 127;
        if (control || c.isSpace()) {
            inGap = true;
            continue;
        }
        if (inGap && !out.isEmpty()) out += QLatin1Char(' ');
        inGap = false;
        out += c;
    }
    if (out.size() <= MaxLabelChars) return out;
    // One place is kept for the ellipsis, so a cut label stays within 40 characters; spaces at the
    // cut are removed first.
    QString cut = out.left(MaxLabelChars - 1);
    while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
    return cut + QChar(0x2026);
}

QList<ReviewMediaItem> ReviewMedia::reviewMedia(const Json &value) {
    QList<ReviewMediaItem> items;
    if (!value.is_array()) return items;
    QSet<QString> seen;
    for (const Json &entry : value) {
        // Counts accepted items, so refused entries don't use up the limit.
        if (items.size() >= MaxItems) break;
        if (!entry.is_object()) continue;
        const Json *typeValue = json::member(entry, "type");
        if (!typeValue) typeValue = json::member(entry, "kind");
        const QString type = json::text(typeValue).toLower();
        if (type != QLatin1String("image") && type != QLatin1String("video")) continue;
        const QString url = json::text(entry, "url").trimmed();
        // The first entry with a given address wins, and later duplicates are dropped even if
        // their label or poster differs.
        if (url.isEmpty() || seen.contains(url) || !isOurStorageUrl(url)) continue;
        seen.insert(url);
        QString poster;
        // A poster is read for videos alone. One outside the project's storage is cleared, but the
        // clip itself stays.
        if (const Json *p = json::member(entry, "poster"); type == QLatin1String("video") && p && p->is_string()) {
            poster = json::string(p).trimmed();
            if (!isOurStorageUrl(poster)) poster.clear();
        }
        items.append(ReviewMediaItem{type, url, cleanLabel(json::text(entry, "label")), poster});
    }
    return items;
}

QList<ReviewMediaItem> ReviewMedia::runQuestionMedia(const Json *run) {
    // A run in another status isn't asking anything, so media left in its fields is ignored.
    if (!run || !run->is_object() || json::text(*run, "status") != QLatin1String("needs_input")) return {};
    const Json *pending = json::member(*run, "pending_questions");
    if (pending && pending->is_array() && !pending->empty()) {
        const QString questionId = json::text(*run, "question_id");
        for (const Json &q : *pending) {
            if (q.is_object() && json::text(q, "question_id") == questionId)
                return reviewMedia(json::valueOf(q, "needs_media"));
        }
        // A filled pending list without the current question gives no media. The run's own
        // needs_media is read just when that list is absent or empty, so pictures aren't shown
        // under a question they weren't matched to.
        return {};
    }
    return reviewMedia(json::valueOf(*run, "needs_media"));
}

QString ReviewMedia::storagePathIn(const QString &url, const QUrl &downloadBase, const QString &objectHost,
                                   const QString &bucket) {
    return VideoDelivery::storageObjectOf(url, downloadBase, objectHost, bucket).value_or(QString());
}

QString ReviewMedia::ourStoragePath(const QString &url) {
    platform::cloud::CloudProject *project = platform::cloud::CloudProject::instance();
    if (!project) return {};
    const platform::cloud::CloudStorage &storage = project->storage();
    return storagePathIn(url, storage.downloadBase(), storage.objectHost(), storage.bucket());
}

// An address counts as ours exactly when it resolves to a non-empty object path.
bool ReviewMedia::isOurStorageUrl(const QString &url) { return !ourStoragePath(url).isEmpty(); }

} // namespace qh
