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

    // Rows newest first by the records' "lastUpdated"; metadata records are written into
    // `metadata` as the walk goes. Empty functions skip the existence tests.
    // Lists rows a few at a time, so a screen can show its first page before the rest of a
    // large cache is made; walked to its end it lists what build() lists.
    class Walk {
    public:
        Walk(std::shared_ptr<const Json> records, QString uid, ExistsFn characterExists, ExistsFn scenarioExists,
             platform::Timestamp now);
        // Appends up to `rows` more rows to `out`; answers how many it appended.
        int next(int rows, Metadata &metadata, QList<InboxEntry> &out);
        bool done() const { return _at >= _order.size(); }
        int records() const { return int(_order.size()); }
        const QStringList &malformed() const { return _malformed; }

    private:
        struct Ordered {
            const std::string *key;
            const Json *record;
            std::int64_t at;
        };
        std::shared_ptr<const Json> _records;
        QString _uid;
        ExistsFn _characterExists, _scenarioExists;
        platform::Timestamp _now;
        std::vector<Ordered> _order;
        std::size_t _at = 0;
        QSet<QString> _seenCharacters, _seenScenarios;
        int _listed = 0, _skipped = 0;
        bool _reported = false;
        QStringList _malformed;
    };

    static Build build(const Json &records, const QString &uid, Metadata &metadata, const ExistsFn &characterExists,
                       const ExistsFn &scenarioExists, platform::Timestamp now);

    // The non-blank (trimmed) character and scene ids of the story records, in walk order:
    // what a build with existence tests asks about.
    struct StoryRef {
        QString characterId;
        QString scenarioId;
    };
    static QList<StoryRef> storyRefs(const Json &records);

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
