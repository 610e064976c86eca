#include "server/feed/feed_post_time.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QIODevice>
#include <optional>
#include <vector>

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/db/cloud_value.h"
#include "platform/cloud/db/db_core.h"
#include "platform/cloud/db/document_store.h"
#include "platform/cloud/db/mutation.h"

namespace qh::server {

namespace cloud = platform::cloud;
using cloud::CloudMap;
using cloud::CloudValue;
using cloud::detail::DocumentStore;

namespace {

// The store keeps the collection's mark under this name once every post up to it has its key;
// a value of another format is read as none, and every post is looked at again.
const QString kKeptName = QStringLiteral("feed_time_keys");
constexpr quint32 kKeptFormat = 1;
// Keys written per commit while catching up, so that a first pass over a long history does not
// build one huge batch.
constexpr size_t kKeysPerCommit = 400;

// "yyyy-MM-ddTHH:mm:ss[.zzz]Z", the form this system writes, read without the general parser
// (which costs more than the rest of a page's row); nullopt for any other text.
std::optional<std::int64_t> plainUtcMillis(const QString &text) {
    const qsizetype n = text.size();
    if ((n != 20 && n != 24) || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':' ||
        text[n - 1] != u'Z' || (n == 24 && text[19] != u'.'))
        return std::nullopt;
    auto digits = [&](int from, int count) -> int {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            if (text[i] < u'0' || text[i] > u'9') return -1;
            v = v * 10 + (text[i].unicode() - u'0');
        }
        return v;
    };
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2), ms = n == 24 ? digits(20, 3) : 0;
    const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0) return std::nullopt;
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86'400'000 + ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
}

bool hasKey(const CloudMap &post, std::int64_t millis) {
    const CloudValue *key = post.find(FeedPostTime::keyField());
    return key && key->type() == CloudValue::Type::Integer && key->toInt() == millis;
}

std::optional<DocumentStore::CollectionMark> keptMark(DocumentStore &store) {
    const std::optional<QByteArray> kept = store.derivedValue(kKeptName, FeedPostTime::collection());
    if (!kept) return std::nullopt;
    QDataStream in(*kept);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 format = 0;
    DocumentStore::CollectionMark mark;
    in >> format >> mark;
    if (format != kKeptFormat || in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
    return mark;
}

QByteArray encodeMark(const DocumentStore::CollectionMark &mark) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kKeptFormat << mark;
    return bytes;
}

} // namespace

const QString &FeedPostTime::collection() {
    static const QString name = QStringLiteral("quarn_feed_posts");
    return name;
}

const QString &FeedPostTime::keyField() {
    static const QString name = QStringLiteral("createdAtMillis");
    return name;
}

std::int64_t FeedPostTime::millisOf(const CloudMap &post) {
    const CloudValue v = post.value(QStringLiteral("createdAt"));
    if (v.type() == CloudValue::Type::Timestamp) return v.toTimestamp().millis();
    if (v.type() != CloudValue::Type::String) return 0;
    const QString text = v.toString();
    if (const std::optional<std::int64_t> plain = plainUtcMillis(text)) return *plain;
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}

void FeedPostTime::stamp(CloudMap &post) { post.insert(keyField(), CloudValue(millisOf(post))); }

bool FeedPostTime::keepKeys(cloud::detail::DbCore &db) {
    try {
        DocumentStore &store = db.adminStore();
        const DocumentStore::CollectionMark mark = store.collectionMark(collection());
        const std::optional<DocumentStore::CollectionMark> kept = keptMark(store);
        if (kept && kept->newestVersion == mark.newestVersion) return true;
        // Versions only grow, so what was written since the mark is what has a newer version.
        std::vector<std::pair<QString, std::int64_t>> missing;
        store.eachChangedSince(collection(), kept ? kept->newestVersion : 0, [&](const cloud::detail::DocPtr &doc) {
            const std::int64_t millis = millisOf(doc->data);
            if (!hasKey(doc->data, millis)) missing.emplace_back(doc->path, millis);
        });
        for (size_t from = 0; from < missing.size(); from += kKeysPerCommit) {
            std::vector<cloud::detail::Mutation> writes;
            for (size_t i = from; i < std::min(missing.size(), from + kKeysPerCommit); ++i)
                writes.push_back(cloud::detail::Mutation::update(missing[i].first, CloudMap{{keyField(), CloudValue(missing[i].second)}}));
            db.adminWrite(std::move(writes));
        }
        // The keys just written are right: the mark after them says so.
        DocumentStore &after = db.adminStore();
        after.writeDerived(kKeptName, {{collection(), encodeMark(after.collectionMark(collection()))}});
        return true;
    } catch (const cloud::CloudException &e) {
        qWarning().noquote() << "[feed] The posts' time keys could not be kept:" << e.message();
        return false;
    }
}

} // namespace qh::server
