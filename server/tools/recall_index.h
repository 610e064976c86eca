#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/async/subscription.h"
#include "platform/json.h"

namespace qh::platform::cloud::detail {
class DbCore;
}
namespace qh::platform::sqlite {
class Database;
}
namespace qh::platform::postgres {
class Connection;
}

namespace qh::server {

// A full-text index of every person's agent conversations,
// users/{uid}/conversations/{id}/messages/{id}: kept current from the store's commits, and
// rebuilt from the store in rounds when it is new, unfinished or damaged. Every search is one
// person's. Kept in SQLite FTS5 in its own file in the server's folder, or, when the server's
// store is PostgreSQL, in tables there (tsvector and a GIN index) that its processes share.
class RecallIndex : public QObject {
    Q_OBJECT
public:
    // `store` a postgresql:// URI: the index is kept there and `file` is unused.
    RecallIndex(platform::cloud::detail::DbCore &db, QString file, QString store = {}, QObject *parent = nullptr);
    ~RecallIndex() override;

    struct Hit {
        QString conversationId;
        QString messageId;
        QString role;
        QString snippet;
        std::int64_t createdMicros = 0;
        double rank = 0;  // lower is better
    };
    // The person's best-ranked messages for the words of `query` (all of them, else any of
    // them), at most `limit`. Finishes an unfinished rebuild or catch-up first.
    std::vector<Hit> search(const QString &uid, const QString &query, int limit);

    // The words a query is searched by (letters and digits, lower-cased, at most MaxWords).
    static QStringList wordsOf(const QString &query);
    // Text as the PostgreSQL index compares it: lower-cased, accents dropped (as FTS5's
    // remove_diacritics does), so that "creme" finds "Crème".
    static QString foldedForSearch(const QString &text);
    static constexpr int MaxWords = 16;
    // Text of a message beyond this is not indexed.
    static constexpr qsizetype MaxIndexedChars = 20000;

    bool isComplete() const { return _complete; }

    // Drops every message of a deleted account and leaves none of its text in the file: the
    // full-text segments are merged without it, the log is cut and the file rebuilt.
    void forget(const QString &uid);

private:
    void open();
    void openPostgres();
    bool ready() const { return _index || _pg; }
    QString meta(const char *key);
    void setMeta(const char *key, const QString &value);
    void apply(const QString &path, const Json *data, std::int64_t createdMicros);
    void startRounds();
    void rebuildRound();
    void catchUpRound();
    void markComplete();
    void saveVersion();
    // saveVersion() outside a transaction, when the mark moved since it was last saved.
    void saveVersionNow();
    std::vector<Hit> match(const QString &uid, const QString &expression, int limit);
    std::vector<Hit> matchPostgres(const QString &uid, const QStringList &words, bool every, int limit);

    platform::cloud::detail::DbCore &_db;
    QString _file;
    QString _store;
    std::unique_ptr<platform::sqlite::Database> _index;
    // Set instead of _index when the server's store is PostgreSQL.
    std::unique_ptr<platform::postgres::Connection> _pg;
    platform::Subscription _writes;
    bool _complete = false;
    bool _roundQueued = false;
    QString _rebuiltUpTo;
    // The newest commit the index has seen (messages or not); a complete index opened again
    // first takes in the messages written after it while the server was not running.
    std::int64_t _seenVersion = 0;
    bool _versionDirty = false;
    bool _saveQueued = false;
    bool _caughtUp = false;
};

} // namespace qh::server
