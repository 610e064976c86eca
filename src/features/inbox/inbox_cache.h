#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include "features/inbox/inbox_entry.h"
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// The inbox's rows and metadata records built from the person's local conversation cache.
// Pure: the existence answers of characters and scenes are looked up through the functions
// given (the screen awaits them before the build).
class InboxCache {
public:
    InboxCache() = delete;

    using Metadata = QHash<QString, QVariantMap>;
    // Whether the character or scene of a trimmed, non-blank id still exists.
    using ExistsFn = std::function<bool(const QString &id)>;

    struct Build {
        QList<InboxEntry> entries;
        int records = 0;
        // Records passed over because a stored message could not be read.
        QStringList malformed;
    };

    // The non-blank (trimmed) character and scene ids of the story records, in walk order:
    // what a build with existence tests asks about.
    struct StoryRef {
        QString characterId;
        QString scenarioId;
    };

    // Where a walk reads its records, newest first by "lastUpdated" (ties in stored order).
    class Source {
    public:
        struct Item {
            QString id;
            const Json *record;
        };
        virtual ~Source() = default;
        // Up to n more items; they stay valid until the next call.
        virtual const std::vector<Item> &next(std::size_t n) = 0;
        // True once nothing is left to hand out.
        virtual bool atEnd() const = 0;
        virtual int count() const = 0;
        // True when the last next() began again from the newest record because the records
        // changed under the walk: the walk passes over what it has seen.
        virtual bool restarted() const { return false; }
        virtual bool mayRestart() const { return false; }
        // True when the records changed since the last next().
        virtual bool stale() const { return false; }
        virtual QList<StoryRef> storyRefs() const = 0;
    };
    // The person's cached conversations in the chat store, read a page at a time.
    static std::shared_ptr<Source> stored(const QString &uid);

    // Rows newest first by the records' "lastUpdated"; metadata records are written into
    // `metadata` as the walk goes. Empty functions skip the existence tests.
    // Lists rows a few at a time, so a screen can show its first page before the rest of a
    // large cache is made; walked to its end it lists what build() lists.
    class Walk {
    public:
        Walk(std::shared_ptr<const Json> records, QString uid, ExistsFn characterExists, ExistsFn scenarioExists,
             platform::Timestamp now);
        Walk(std::shared_ptr<Source> records, QString uid, ExistsFn characterExists, ExistsFn scenarioExists,
             platform::Timestamp now);
        // Appends up to `rows` more rows to `out`; answers how many it appended.
        int next(int rows, Metadata &metadata, QList<InboxEntry> &out);
        bool done() const { return _batchAt >= _batch.size() && _source->atEnd(); }
        int records() const { return _source->count(); }
        const QStringList &malformed() const { return _malformed; }

    private:
        std::shared_ptr<Source> _source;
        QString _uid;
        ExistsFn _characterExists, _scenarioExists;
        platform::Timestamp _now;
        std::vector<Source::Item> _batch;
        std::size_t _batchAt = 0;
        // Every id walked, kept only for a source that may begin again.
        QSet<QString> _visited;
        QSet<QString> _seenCharacters, _seenScenarios;
        int _listed = 0, _skipped = 0;
        bool _reported = false;
        QStringList _malformed;
    };

    static Build build(const Json &records, const QString &uid, Metadata &metadata, const ExistsFn &characterExists,
                       const ExistsFn &scenarioExists, platform::Timestamp now);

    static QList<StoryRef> storyRefs(const Json &records);
    static QList<StoryRef> storyRefs(const Source &records);
    // The story refs of the person's conversations in the chat store written after `after` (a
    // mark of an earlier answer; 0 for every one), with the store's mark read before them.
    struct StoredRefs {
        QList<StoryRef> refs;
        std::int64_t mark = 0;
        QString store;
    };
    static StoredRefs storedStoryRefs(const QString &uid, std::int64_t after);

    // Whether the two lists differ in ids or in their first messages' contents.
    static bool hasContentChanged(const QList<InboxEntry> &current, const QList<InboxEntry> &next);

    // The whole minutes since the stored sync time (truncated, negative for a time ahead);
    // throws std::runtime_error for a text that is no ISO-8601 time.
    static qint64 minutesSince(const QString &stamp, platform::Timestamp now);
    // A non-forced load pulls from the cloud when more than 30 minutes passed.
    static bool syncDue(qint64 minutes) { return minutes > 30; }

    // A picture cache stored in URL query form ("id=location&…", both sides percent-encoded).
    static QHash<QString, QString> parseImageCacheMap(const QString &stored);
};

} // namespace qh
