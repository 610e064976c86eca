/*
 * Keeps each person's conversations as rows of a SQLite file, or of an in-memory database when the
 * file will not open. Reads and writes of a person's rows first go through Impl::prepare(), which
 * recomputes the sort instants after a change of time zone and moves an old preferences value into
 * the table. Writes turn records into text, then change rows inside a transaction through
 * Impl::write(), which derives the indexed columns from the record. After the commit they bump the
 * counters that generation() and stamp() report. Failures of these operations are logged and end
 * in an empty, partial or unchanged result, not in an exception for the caller.
 */
#include "services/storage/conversation_cache.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <unordered_map>

#include "platform/json_fields.h"
#include "platform/os/owner_only.h"
#include "platform/prefs/prefs.h"
#include "platform/sqlite/sqlite.h"
#include "platform/text/text_forms.h"
#include "platform/time/clock.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

using platform::prefs::Prefs;
namespace sqlite = platform::sqlite;

namespace {

QString reason(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A local time without a zone reads differently in another zone, so the stored instants
// belong to the zone they were read in: these texts name it.
QByteArray zoneMark() {
    // January and July tell apart zones that differ only in summer time; two years tell apart
    // zones whose rules changed between them. In UTC the first entry is 979560000000000, and one
    // hour east of it 979556400000000, so the joined text differs and checkZone() notices.
    QByteArray mark;
    for (const char *wall : {"2001-01-15T12:00:00", "2001-07-15T12:00:00", "2024-01-15T12:00:00", "2024-07-15T12:00:00"}) {
        const auto at = platform::text::parseIso(QString::fromLatin1(wall));
        mark += QByteArray::number(at ? qint64(at->micros()) : 0) + ',';
    }
    return mark;
}

// Appends without the ordered map's search for an existing key: the ids come unique.
void appendUnique(Json &object, std::string key, Json value) {
    // Goes through the vector underneath the ordered object, so adding n rows does not compare
    // each key with those before it. A repeated key would end up in the object twice; readAll()
    // may use this because (uid, id) is the table's primary key.
    static_cast<Json::object_t::Container &>(object.get_ref<Json::object_t &>()).emplace_back(std::move(key), std::move(value));
}

// Built on first use and shared by instance() and resetInstance(). The pointer may be empty, which
// instance() takes as "open one now".
std::unique_ptr<ConversationCache> &slot() {
    static std::unique_ptr<ConversationCache> cache;
    return cache;
}

QString pathBesidePrefs() {
    const QString prefs = Prefs::instance().path();
    // Preferences in memory get a cache in memory, so neither leaves a file behind.
    if (prefs == QLatin1String(":memory:")) return prefs;
    return QFileInfo(prefs).absolutePath() + QStringLiteral("/conversations.sqlite");
}

} // namespace

// One open database and the counters that belong to it. Statements from db.cached() are shared by
// their text, so code that stops stepping before the last row resets them: an unfinished SELECT
// keeps SQLite's read transaction open.
struct ConversationCache::Impl {
    QString path;
    sqlite::Database db;
    // The zoneMark() the stored "at" values were computed under, as last read from or written to
    // the meta table. Empty when the file has none yet.
    QByteArray zone;
    // False while the cache lives in memory only (its file would not open): the old stored
    // value then stays in the preferences.
    bool durable = false;
    // These two spare later calls the search for rows with NULL columns. They are set once no such
    // row is found or the filling has been committed, so a failed filling is tried again.
    bool keysFilled = false;
    bool namesFilled = false;
    // Per person, in memory only, starting at 0 with each opening. Numbers from two openings
    // cannot be compared.
    QHash<QString, std::uint64_t> generations;
    // Each opening its own number: another connection's data_version is not comparable.
    std::uint64_t opened = 0;
    // Every row this connection changed, for any person (SQLite's data_version sees only
    // other connections' commits).
    std::uint64_t ownWrites = 0;

    // What became of the old preferences value. None: there was none. Moved: its records are in
    // the file and the value is removed. Unreadable: it is no map and is still there. Kept: it is
    // still there because the move failed or because this cache lives in memory.
    enum class Legacy { None, Moved, Unreadable, Kept };

    void open();
    void openAndPrepare(const QString &file);
    bool moveAside();
    // Call after the commit: a counter raised for a write that was then rolled back would announce
    // a change that never happened.
    void bump(const QString &uid) {
        ++generations[uid];
        ++ownWrites;
    }
    void checkZone();
    Legacy migrate(const QString &uid);
    // Before every use: the zone's instants, then the old value.
    Legacy prepare(const QString &uid) {
        // The zone goes first: checkZone() brings existing rows up to date, and the rows migrate()
        // then adds get their instants in the current zone.
        checkZone();
        return migrate(uid);
    }
    void dropUnreadableLegacy(const QString &uid, Legacy legacy) {
        // Called once a save has committed. Without a durable file the new rows vanish with the
        // process, so the old value is left alone.
        if (legacy == Legacy::Unreadable && durable) Prefs::instance().remove(ConversationCache::legacyKey(uid));
    }
    // The place after the person's last row; places count separately for each uid.
    std::int64_t nextSeq(const QString &uid);
    // A known row keeps its place in the stored order; a new one goes last.
    void upsert(const QString &uid, const QString &id, const QByteArray &text, const Json &record) {
        sqlite::Statement &has = db.cached("SELECT seq FROM conversations WHERE uid = ? AND id = ?");
        has.bindAll(uid, id);
        const bool known = has.step();
        // Reset before write() runs, since the SELECT stopped at its first row and would otherwise
        // stay active during the change.
        has.reset();
        // No seq tells write() to update in place. With stored rows at 0, 1 and 2, saving the row
        // at 1 again leaves it at 1, while an unknown id gets 3.
        write(uid, id, text, record, known ? std::nullopt : std::optional(nextSeq(uid)));
    }
    void write(const QString &uid, const QString &id, const QByteArray &text, const Json &record, std::optional<std::int64_t> seq);
    // Rows written before the story keys were kept get theirs, once.
    void fillStoryKeys();
    // Rows written before the story names were kept get theirs, once.
    void fillStoryNames();
};

// Brings a new file and an older one to the same layout, so each step must be harmless when
// repeated. An index comes after the columns it covers, because CREATE INDEX fails on a column the
// table lacks.
void ConversationCache::Impl::openAndPrepare(const QString &file) {
    db = sqlite::Database(file);
    // With write-ahead logging readers in another window go on while one window writes. NORMAL
    // syncs less often: a power cut may lose the latest commits but does not damage the file.
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("PRAGMA synchronous=NORMAL");
    db.exec("CREATE TABLE IF NOT EXISTS conversations(uid TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL, "
            "at INTEGER NOT NULL, record BLOB NOT NULL, PRIMARY KEY(uid, id))");
    // Matches the ORDER BY of newest() column by column, including the direction, so SQLite can
    // read rows in order without sorting them.
    db.exec("CREATE INDEX IF NOT EXISTS conversations_newest ON conversations(uid, at DESC, seq)");
    // Columns files from before lack. The story keys beside each row (NULL in "story" until
    // read from the record), and which write last touched a row (NULL before the mark was
    // kept), so a reader can ask for the rows written since it last looked.
    bool keyed = false, marked = false;
    sqlite::Statement columns = db.prepare("PRAGMA table_info(conversations)");
    while (columns.step()) {
        keyed = keyed || columns.text(1) == QLatin1String("story");
        marked = marked || columns.text(1) == QLatin1String("written");
    }
    // "story" stands for all three columns, which are added together. Existing rows get NULL in
    // it, which is what fillStoryKeys() looks for.
    if (!keyed) {
        db.exec("ALTER TABLE conversations ADD COLUMN story INTEGER");
        db.exec("ALTER TABLE conversations ADD COLUMN character TEXT");
        db.exec("ALTER TABLE conversations ADD COLUMN scenario TEXT");
    }
    if (!marked) db.exec("ALTER TABLE conversations ADD COLUMN written INTEGER");
    db.exec("CREATE INDEX IF NOT EXISTS conversations_written ON conversations(uid, written)");
    // The character and the scene a row names, as its record writes them (NULL until read from
    // the record), so the threads of one story are a range of an index, not a read of every row.
    bool named = false;
    sqlite::Statement again = db.prepare("PRAGMA table_info(conversations)");
    while (again.step()) named = named || again.text(1) == QLatin1String("of_character");
    if (!named) {
        db.exec("ALTER TABLE conversations ADD COLUMN of_character TEXT");
        db.exec("ALTER TABLE conversations ADD COLUMN of_scenario TEXT");
    }
    db.exec("CREATE INDEX IF NOT EXISTS conversations_of_character ON conversations(uid, of_character, at DESC, seq)");
    db.exec("CREATE INDEX IF NOT EXISTS conversations_of_scenario ON conversations(uid, of_scenario, at DESC, seq)");
    db.exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY NOT NULL, value BLOB)");
    // write() raises this number with an UPDATE, which would change nothing if the row were
    // missing. IGNORE keeps the number of a file that already has one.
    db.exec("INSERT OR IGNORE INTO meta(key, value) VALUES('written', 0)");
    sqlite::Statement mark = db.prepare("SELECT value FROM meta WHERE key = 'zone'");
    zone = mark.step() ? mark.blob(0) : QByteArray();
}

// Tries the file, then a fresh file once a damaged one is out of the way, then memory. The
// in-memory fallback leaves durable false, which keeps the old preferences value from being
// removed.
void ConversationCache::Impl::open() {
    if (path != QLatin1String(":memory:")) platform::os::OwnerOnly::makeFolder(QFileInfo(path).absolutePath());
    try {
        openAndPrepare(path);
        durable = path != QLatin1String(":memory:");
        return;
    } catch (const sqlite::Error &e) {
        // Closed before moveAside(), so the files are renamed when this connection no longer holds
        // them.
        db.close();
        qCWarning(lcChatSync).noquote() << "Cannot open the conversation cache " + path + ": " + reason(e);
        // Damage alone justifies setting the file aside. Any other error, such as a folder that
        // cannot be written, says nothing against its content, so the file stays for the next
        // start.
        if (e.isCorrupt() && moveAside()) {
            try {
                openAndPrepare(path);
                durable = true;
                return;
            } catch (const sqlite::Error &again) {
                db.close();
                qCWarning(lcChatSync).noquote() << "Cannot open a fresh conversation cache: " + reason(again);
            }
        }
    }
    // Kept for this session at least; the preferences' old value stays where it is.
    openAndPrepare(QStringLiteral(":memory:"));
}

bool ConversationCache::Impl::moveAside() {
    const QString target = path + QStringLiteral(".corrupt-") + QString::number(platform::now().millis());
    // The main file goes first; if it cannot be renamed nothing has moved, and open() falls back
    // to memory.
    if (!QFile::rename(path, target)) return false;
    // SQLite finds the log and its index by the database's name plus these suffixes. They follow
    // under the new name, so the fresh database does not meet the old one's log and the damaged
    // set stays together.
    for (const char *suffix : {"-wal", "-shm"})
        if (QFile::exists(path + QLatin1String(suffix))) QFile::rename(path + QLatin1String(suffix), target + QLatin1String(suffix));
    qCWarning(lcChatSync).noquote() << "The conversation cache was damaged; moved it to " + target;
    return true;
}

// Costs four parsed dates when the zone is unchanged. Otherwise every person's rows are read
// again, since the mark covers the whole file.
void ConversationCache::Impl::checkZone() {
    const QByteArray now = zoneMark();
    if (now == zone) return;
    // No mark and no rows means a new file: recording the zone is enough. No mark but rows present
    // means it is unknown which zone their instants were read in, so they are recomputed below.
    if (zone.isEmpty()) {
        sqlite::Statement any = db.prepare("SELECT 1 FROM conversations LIMIT 1");
        if (!any.step()) {
            db.cached("INSERT OR REPLACE INTO meta(key, value) VALUES('zone', ?)").bindBlob(1, now).run();
            zone = now;
            return;
        }
    }
    // Read again in this zone: once per change of zone, not per page.
    sqlite::Transaction tx(db);
    // Collected first and written after the scan, so the loop does not change the table it is
    // walking. Records whose text names its zone come out the same and are not written.
    std::vector<std::pair<std::int64_t, std::int64_t>> moved;
    sqlite::Statement rows = db.prepare("SELECT rowid, at, record FROM conversations");
    while (rows.step()) {
        const Json record = parseJson(rows.blob(2));
        // Moving one hour west makes a zone-less "2024-01-15T12:00:00" one hour later, so "at"
        // grows by 3600000000 microseconds. An unreadable record gives 0.
        const std::int64_t at = ConversationCache::orderKey(record);
        if (at != rows.int64(1)) moved.emplace_back(rows.int64(0), at);
    }
    for (const auto &[rowid, at] : moved) db.cached("UPDATE conversations SET at = ? WHERE rowid = ?").bindAll(at, rowid).run();
    db.cached("INSERT OR REPLACE INTO meta(key, value) VALUES('zone', ?)").bindBlob(1, now).run();
    tx.commit();
    // Taken over after the commit: if the transaction fails, the old mark stays and the next call
    // tries again.
    zone = now;
    if (!moved.empty()) {
        // New instants can change the order of anyone's pages, so cursors and lists taken before
        // are out of date.
        for (auto it = generations.begin(); it != generations.end(); ++it) ++it.value();
        ++ownWrites;
    }
}

std::int64_t ConversationCache::Impl::nextSeq(const QString &uid) {
    sqlite::Statement &st = db.cached("SELECT MAX(seq) FROM conversations WHERE uid = ?");
    st.bind(1, uid);
    // MAX over no rows still returns one row, holding NULL, hence the isNull test: a person's
    // first row gets 0. With a highest seq of 7 the next is 8; gaps left by removed rows are not
    // filled.
    const std::int64_t next = st.step() && !st.isNull(0) ? st.int64(0) + 1 : 0;
    st.reset();
    return next;
}

// Stores a record together with all that is derived from it, so the columns cannot drift from the
// JSON. With a seq the row is inserted or replaced at that place; without one an existing row is
// updated and keeps its place. Callers hold a transaction, because the mark and the row must
// change together.
void ConversationCache::Impl::write(const QString &uid, const QString &id, const QByteArray &text, const Json &record,
                                    std::optional<std::int64_t> seq) {
    const std::int64_t at = ConversationCache::orderKey(record);
    const std::optional<StoryKey> key = ConversationCache::storyKey(record);
    // 0 means "looked at, not a story", as opposed to NULL for "not looked at yet".
    const int story = key ? 1 : 0;
    const QString character = key ? key->characterId : QString(), scenario = key ? key->scenarioId : QString();
    // Unlike the two above, these are set for records of any kind and are not trimmed here;
    // newestNaming() compares against them as they are.
    const QString ofCharacter = json::text(json::member(record, "characterId")), ofScenario = json::text(json::member(record, "scenarioId"));
    // In the file, not in memory: another window's writes move the same mark.
    db.cached("UPDATE meta SET value = value + 1 WHERE key = 'written'").run();
    // Read back inside the caller's transaction, so no other window can raise it in between. If
    // the mark went from 41 to 42, this row carries 42 and a reader that had noted 41 will find
    // it.
    sqlite::Statement &mark = db.cached("SELECT value FROM meta WHERE key = 'written'");
    const std::int64_t written = mark.step() ? mark.int64(0) : 0;
    mark.reset();
    if (seq) {
        db.cached("INSERT OR REPLACE INTO conversations(uid, id, seq, at, record, story, character, scenario, written, of_character, of_scenario) "
                  "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bindAll(uid, id, *seq, at)
            .bindBlob(5, text)
            .bind(6, story)
            .bind(7, character)
            .bind(8, scenario)
            .bind(9, written)
            .bind(10, ofCharacter)
            .bind(11, ofScenario)
            .run();
        return;
    }
    db.cached("UPDATE conversations SET at = ?, record = ?, story = ?, character = ?, scenario = ?, written = ?, of_character = ?, "
              "of_scenario = ? WHERE uid = ? AND id = ?")
        .bind(1, at)
        .bindBlob(2, text)
        .bind(3, story)
        .bind(4, character)
        .bind(5, scenario)
        .bind(6, written)
        .bind(7, ofCharacter)
        .bind(8, ofScenario)
        .bind(9, uid)
        .bind(10, id)
        .run();
}

void ConversationCache::Impl::fillStoryKeys() {
    // Every write keeps its row's keys: once per opening is enough, and the check reads every row.
    if (keysFilled) return;
    sqlite::Statement pending = db.prepare("SELECT 1 FROM conversations WHERE story IS NULL LIMIT 1");
    if (!pending.step()) {
        keysFilled = true;
        return;
    }
    // The keys are worked out for all pending rows before the first UPDATE, so the SELECT on
    // "story IS NULL" does not run over rows that are losing their NULL. The write mark stays as
    // it is, since the records did not change.
    sqlite::Transaction tx(db);
    std::vector<std::pair<std::int64_t, std::optional<StoryKey>>> keys;
    sqlite::Statement rows = db.prepare("SELECT rowid, record FROM conversations WHERE story IS NULL");
    while (rows.step()) keys.emplace_back(rows.int64(0), ConversationCache::storyKey(parseJson(rows.blob(1))));
    for (const auto &[rowid, key] : keys)
        db.cached("UPDATE conversations SET story = ?, character = ?, scenario = ? WHERE rowid = ?")
            .bind(1, key ? 1 : 0)
            .bind(2, key ? key->characterId : QString())
            .bind(3, key ? key->scenarioId : QString())
            .bind(4, rowid)
            .run();
    tx.commit();
    keysFilled = true;
}

// Works like fillStoryKeys() for the two name columns. newestNaming() needs it first, because a
// NULL never equals the id it asks for.
void ConversationCache::Impl::fillStoryNames() {
    if (namesFilled) return;
    sqlite::Statement pending = db.prepare("SELECT 1 FROM conversations WHERE of_character IS NULL LIMIT 1");
    if (!pending.step()) {
        namesFilled = true;
        return;
    }
    sqlite::Transaction tx(db);
    std::vector<std::tuple<std::int64_t, QString, QString>> names;
    sqlite::Statement rows = db.prepare("SELECT rowid, record FROM conversations WHERE of_character IS NULL");
    while (rows.step()) {
        const Json record = parseJson(rows.blob(1));
        names.emplace_back(rows.int64(0), json::text(json::member(record, "characterId")), json::text(json::member(record, "scenarioId")));
    }
    for (const auto &[rowid, character, scenario] : names)
        db.cached("UPDATE conversations SET of_character = ?, of_scenario = ? WHERE rowid = ?").bind(1, character).bind(2, scenario).bind(3, rowid).run();
    tx.commit();
    namesFilled = true;
}

// The old single value moves over in one transaction and leaves the preferences only once it
// is written here. Records in it replace rows of the same id; other rows stay. A value that
// does not read as a map stays where it is and reads as nothing, as it did.
ConversationCache::Impl::Legacy ConversationCache::Impl::migrate(const QString &uid) {
    Prefs &prefs = Prefs::instance();
    const QString key = ConversationCache::legacyKey(uid);
    if (!prefs.containsKey(key)) return Legacy::None;
    Json decoded;
    try {
        const auto stored = prefs.getAny(key);
        // A string holds JSON text and is parsed; a value of another type is taken as it is. A
        // missing one becomes null and fails the map test below.
        decoded = stored && stored->is_string() ? parseJsonOrThrow(stored->get_ref<const std::string &>()) : stored.value_or(Json());
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to decode local chats: " + reason(e);
        return Legacy::Unreadable;
    }
    if (!decoded.is_object()) {
        qCWarning(lcChatSync).noquote() << "Local conversations for " + uid + " are not a Map";
        return Legacy::Unreadable;
    }
    try {
        sqlite::Transaction tx(db);
        // Counted on locally, and only for ids that are new. With stored a at 0 and b at 1, an old
        // value holding b, c and d updates b at 1 and adds c at 2 and d at 3.
        std::int64_t seq = nextSeq(uid);
        for (auto it = decoded.begin(); it != decoded.end(); ++it) {
            const QString id = fromStd(it.key());
            sqlite::Statement &has = db.cached("SELECT 1 FROM conversations WHERE uid = ? AND id = ?");
            has.bind(1, uid).bind(2, id);
            const bool known = has.step();
            has.reset();
            write(uid, id, dumpJson(it.value()), it.value(), known ? std::nullopt : std::optional(seq++));
        }
        tx.commit();
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Could not move the local conversations over, kept them where they were: " + reason(e);
        return Legacy::Kept;
    }
    // The rows changed even when the value stays in the preferences, so readers must be told in
    // both cases.
    bump(uid);
    if (!durable) return Legacy::Kept;
    // Removed after the commit. A stop between the two leaves the value in both places, and the
    // next call writes the same records over their own rows.
    prefs.remove(key);
    qCInfo(lcChatSync).noquote() << QStringLiteral("Moved %1 local conversations of %2 into their own store").arg(decoded.size()).arg(uid);
    return Legacy::Moved;
}

// The reference holds until the preferences' path changes or resetInstance() is called, so ask
// again instead of storing it.
ConversationCache &ConversationCache::instance() {
    auto &cache = slot();
    const QString path = pathBesidePrefs();
    if (!cache || cache->path() != path) {
        // The old cache is closed before the new one is opened.
        cache.reset();
        cache = std::make_unique<ConversationCache>(path);
    }
    return *cache;
}

void ConversationCache::resetInstance() { slot().reset(); }

ConversationCache::ConversationCache(const QString &path) : d(std::make_unique<Impl>()) {
    // Counts openings across the process, so a stamp from a closed cache cannot equal one from its
    // successor.
    static std::uint64_t openings = 0;
    d->opened = ++openings;
    d->path = path;
    d->open();
}

ConversationCache::~ConversationCache() = default;

QString ConversationCache::path() const { return d->path; }

QString ConversationCache::legacyKey(const QString &uid) { return QStringLiteral("local_chats_") + uid; }

// Anything without a readable instant gets 0 and so sorts behind every conversation dated after
// 1970.
std::int64_t ConversationCache::orderKey(const Json &record) {
    if (!record.is_object()) return 0;
    const auto it = record.find("lastUpdated");
    if (it == record.end() || !it->is_string()) return 0;
    const auto at = platform::text::parseIso(fromStd(it->get_ref<const std::string &>()));
    return at ? at->micros() : 0;
}

namespace {

// A cached value as text: text as it is, other scalars in their text form, absent as empty.
QString cachedText(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return {};
    if (v->is_string()) return fromStd(v->get<std::string>());
    return json::scalarText(v);
}

} // namespace

// A non-empty "messages" array is enough. Otherwise the first preview field that is not null
// decides alone: with "last_message_preview" set to "" and "lastMessage" to "hi" the record is not
// listed, while a null preview lets "lastMessage" decide. Either id in the result may be empty.
std::optional<ConversationCache::StoryKey> ConversationCache::storyKey(const Json &record) {
    if (!record.is_object() || cachedText(record, "type") == QLatin1String("avatar")) return std::nullopt;
    const Json *messages = json::member(record, "messages");
    bool shown = messages && messages->is_array() && !messages->empty();
    for (std::string_view key : {"last_message_preview", "lastMessage"}) {
        if (shown) break;
        if (const Json *v = json::member(record, key); v && !v->is_null()) {
            shown = !cachedText(record, key).isEmpty();
            break;
        }
    }
    if (!shown) return std::nullopt;
    return StoryKey{cachedText(record, "characterId").trimmed(), cachedText(record, "scenarioId").trimmed()};
}

// With a mark of 5, the rows marked 6 and above come back. Rows that were removed, or that stopped
// being stories, do not show up that way, so the part-read tells of additions and changes alone.
std::vector<ConversationCache::StoryKey> ConversationCache::storyKeys(const QString &uid, std::int64_t after) {
    std::vector<StoryKey> out;
    try {
        d->prepare(uid);
        d->fillStoryKeys();
        if (after <= 0) {
            sqlite::Statement &st = d->db.cached("SELECT character, scenario FROM conversations WHERE uid = ? AND story = 1 ORDER BY at DESC, seq");
            st.bind(1, uid);
            while (st.step()) out.push_back(StoryKey{st.text(0), st.text(1)});
            return out;
        }
        // The rows written since, by their own index (the order's index would walk every row),
        // then put in the order of newest().
        struct Since {
            std::int64_t at, seq;
            StoryKey key;
        };
        std::vector<Since> since;
        // INDEXED BY makes SQLite refuse the statement when it cannot use that index, so renaming
        // or dropping the index breaks this query at once. Rows with a NULL mark never satisfy the
        // comparison.
        sqlite::Statement &st = d->db.cached("SELECT at, seq, character, scenario FROM conversations INDEXED BY conversations_written "
                                             "WHERE uid = ? AND written > ? AND story = 1");
        st.bindAll(uid, after);
        while (st.step()) since.push_back(Since{st.int64(0), st.int64(1), StoryKey{st.text(2), st.text(3)}});
        // Must stay the same order as "at DESC, seq" in the queries: later instants first, the
        // lower seq first among equals.
        std::sort(since.begin(), since.end(), [](const Since &a, const Since &b) { return a.at != b.at ? a.at > b.at : a.seq < b.seq; });
        out.reserve(since.size());
        for (Since &s : since) out.push_back(std::move(s.key));
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to read the stories of the local conversations: " + reason(e);
    }
    return out;
}

// Does not call prepare(), so rows moved from the preferences afterwards count as written since.
// The 0 returned on a failure makes storyKeys() read all rows, the complete answer.
std::int64_t ConversationCache::writeMark() {
    try {
        sqlite::Statement &st = d->db.cached("SELECT value FROM meta WHERE key = 'written'");
        const std::int64_t mark = st.step() ? st.int64(0) : 0;
        st.reset();
        return mark;
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to read the conversation cache's write mark: " + reason(e);
        return 0;
    }
}

Json ConversationCache::readAll(const QString &uid) {
    Json out = Json::object();
    try {
        d->prepare(uid);
        sqlite::Statement &rows = d->db.cached("SELECT id, record FROM conversations WHERE uid = ? ORDER BY seq");
        rows.bind(1, uid);
        while (rows.step()) {
            Json record = parseJson(rows.blob(1));
            // One bad row costs that row and not the whole map. It stays in the table until a save
            // overwrites or deletes it.
            if (record.is_discarded()) {
                qCWarning(lcChatSync).noquote() << "Passed over an unreadable cached conversation " + rows.text(0);
                continue;
            }
            appendUnique(out, toStd(rows.text(0)), std::move(record));
        }
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to read local conversations: " + reason(e);
    }
    return out;
}

// Compares the map with the stored rows and writes the difference. An empty map is valid and
// deletes all the person's rows.
void ConversationCache::saveAll(const QString &uid, const Json &records) {
    if (!records.is_object()) {
        qCWarning(lcChatSync).noquote() << "Refused to save local conversations for " + uid + " that are not a Map";
        return;
    }
    try {
        const Impl::Legacy legacy = d->prepare(uid);
        // Every record as text first: one that cannot be written refuses the whole save.
        std::vector<std::pair<QString, QByteArray>> texts;
        // dump() throws on text that is not valid UTF-8. Doing this before the transaction means a
        // refused save has not touched a row.
        texts.reserve(records.size());
        for (auto it = records.begin(); it != records.end(); ++it)
            texts.emplace_back(fromStd(it.key()), QByteArray::fromStdString(it.value().dump()));

        struct Stored {
            std::int64_t seq;
            QByteArray text;
            bool kept = false;
        };
        // The stored text is compared as bytes, so the same record with its keys in another order
        // counts as changed.
        std::unordered_map<QString, Stored> stored;
        sqlite::Statement &rows = d->db.cached("SELECT id, seq, record FROM conversations WHERE uid = ?");
        rows.bind(1, uid);
        while (rows.step()) stored.emplace(rows.text(0), Stored{rows.int64(1), rows.blob(2)});

        // Stored rows keep their place when the map keeps their order; otherwise every row
        // takes its place in the map anew.
        std::vector<std::int64_t> seqs;
        seqs.reserve(texts.size());
        bool inOrder = true;
        std::int64_t last = -1;
        for (const auto &[id, text] : texts) {
            const auto found = stored.find(id);
            // Stored a, b, c at 0, 1, 2 and a map of a, c, d give 0, 2, 3: still rising, so a and
            // c need no write. A map of a, x, b gives 0, 1, 1; the repeated 1 shows that x does
            // not fit between, and the rows are numbered 0, 1, 2 instead.
            const std::int64_t seq = found != stored.end() ? found->second.seq : last + 1;
            if (seq <= last) inOrder = false;
            last = std::max(last, seq);
            seqs.push_back(seq);
        }
        if (!inOrder)
            for (std::size_t i = 0; i < seqs.size(); ++i) seqs[i] = std::int64_t(i);

        sqlite::Transaction tx(d->db);
        bool changed = false;
        // Walks the records in step with texts, which was filled in the same order. It advances in
        // the loop header so that the "continue" below cannot leave it behind.
        auto it = records.begin();
        for (std::size_t i = 0; i < texts.size(); ++i, ++it) {
            const auto &[id, text] = texts[i];
            const auto found = stored.find(id);
            if (found != stored.end()) {
                found->second.kept = true;
                if (found->second.text == text && found->second.seq == seqs[i]) continue;
            }
            d->write(uid, id, text, it.value(), seqs[i]);
            changed = true;
        }
        for (const auto &[id, row] : stored) {
            // Rows the map did not mention. They were not marked above, so they go.
            if (row.kept) continue;
            d->db.cached("DELETE FROM conversations WHERE uid = ? AND id = ?").bindAll(uid, id).run();
            changed = true;
        }
        tx.commit();
        // An old value that never read as a map was replaced by a save before, as it is now.
        d->dropUnreadableLegacy(uid, legacy);
        // A save that changed nothing leaves the generation alone, and readers that page need not
        // start over.
        if (changed) d->bump(uid);
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to save conversations: " + reason(e);
    }
}

// A missing row and one whose text does not parse both read as none.
std::optional<Json> ConversationCache::read(const QString &uid, const QString &id) {
    try {
        d->prepare(uid);
        sqlite::Statement &st = d->db.cached("SELECT record FROM conversations WHERE uid = ? AND id = ?");
        st.bindAll(uid, id);
        if (!st.step()) return std::nullopt;
        Json record = parseJson(st.blob(0));
        st.reset();
        if (record.is_discarded()) return std::nullopt;
        return record;
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to read local conversation " + id + ": " + reason(e);
        return std::nullopt;
    }
}

void ConversationCache::put(const QString &uid, const QString &id, const Json &record) {
    try {
        const Impl::Legacy legacy = d->prepare(uid);
        const QByteArray text = QByteArray::fromStdString(record.dump());
        // The lookup of the place, the write mark and the row belong together; without the
        // transaction another window could add a row between them.
        sqlite::Transaction tx(d->db);
        d->upsert(uid, id, text, record);
        tx.commit();
        d->dropUnreadableLegacy(uid, legacy);
        d->bump(uid);
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to save conversation " + id + ": " + reason(e);
    }
}

void ConversationCache::putMany(const QString &uid, const std::vector<std::pair<QString, Json>> &records) {
    if (records.empty()) return;
    try {
        const Impl::Legacy legacy = d->prepare(uid);
        // Every record as text first: one that cannot be written refuses them all.
        std::vector<QByteArray> texts;
        texts.reserve(records.size());
        for (const auto &[id, record] : records) texts.push_back(QByteArray::fromStdString(record.dump()));
        sqlite::Transaction tx(d->db);
        // An id given twice is inserted the first time and updated the second, as the lookup sees
        // this transaction's own rows. The last record wins and keeps the first one's place.
        for (std::size_t i = 0; i < records.size(); ++i) d->upsert(uid, records[i].first, texts[i], records[i].second);
        tx.commit();
        d->dropUnreadableLegacy(uid, legacy);
        d->bump(uid);
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << QStringLiteral("Failed to save %1 conversations: ").arg(records.size()) + reason(e);
    }
}

void ConversationCache::remove(const QString &uid, const QString &id) {
    try {
        d->prepare(uid);
        d->db.cached("DELETE FROM conversations WHERE uid = ? AND id = ?").bindAll(uid, id).run();
        // Removing an id that is not stored changes no row and leaves the counters alone. The
        // write mark does not move here either.
        if (d->db.changes() > 0) d->bump(uid);
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to remove conversation " + id + ": " + reason(e);
    }
}

// To go on, pass the last row's at and seq as the cursor. After {100, 3} come rows at 100 with a
// seq of 4 or more, then those below 100. Both parts are needed: "at" alone would skip or repeat
// rows that share an instant.
std::vector<ConversationCache::Row> ConversationCache::newest(const QString &uid, int limit, std::optional<Cursor> after) {
    std::vector<Row> out;
    try {
        d->prepare(uid);
        // The index holds (uid, at DESC, seq): a page is a range of it.
        sqlite::Statement &st = after ? d->db.cached("SELECT id, seq, at, record FROM conversations WHERE uid = ?1 AND at <= ?2 "
                                                     "AND NOT (at = ?2 AND seq <= ?3) ORDER BY at DESC, seq LIMIT ?4")
                                      : d->db.cached("SELECT id, seq, at, record FROM conversations WHERE uid = ?1 "
                                                     "ORDER BY at DESC, seq LIMIT ?4");
        // Both statements number the limit ?4, so one bind serves either; ?2 and ?3 matter with a
        // cursor only. SQLite takes a negative limit as no limit.
        st.bind(1, uid).bind(4, limit);
        if (after) st.bind(2, after->at).bind(3, after->seq);
        while (st.step()) {
            Json record = parseJson(st.blob(3));
            if (record.is_discarded()) {
                qCWarning(lcChatSync).noquote() << "Passed over an unreadable cached conversation " + st.text(0);
                // Handed out with a null record instead of being skipped: the page keeps its
                // length and its last row still gives a valid cursor. Callers must expect the
                // null.
                record = Json();
            }
            out.push_back(Row{st.text(0), std::move(record), st.int64(2), st.int64(1)});
        }
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to read local conversations: " + reason(e);
    }
    return out;
}

// Finds avatar chats and threads without messages too, since it does not look at "story". The id
// must match exactly.
std::vector<ConversationCache::Row> ConversationCache::newestNaming(const QString &uid, StoryField field, const QString &entityId, int limit) {
    std::vector<Row> out;
    try {
        d->prepare(uid);
        d->fillStoryNames();
        sqlite::Statement &st = field == StoryField::Character
                                    ? d->db.cached("SELECT id, seq, at, record FROM conversations INDEXED BY conversations_of_character "
                                                   "WHERE uid = ? AND of_character = ? ORDER BY at DESC, seq LIMIT ?")
                                    : d->db.cached("SELECT id, seq, at, record FROM conversations INDEXED BY conversations_of_scenario "
                                                   "WHERE uid = ? AND of_scenario = ? ORDER BY at DESC, seq LIMIT ?");
        st.bindAll(uid, entityId, limit);
        while (st.step()) {
            Json record = parseJson(st.blob(3));
            // Skipped here, unlike in newest(), so fewer than limit rows does not prove that there
            // are no more.
            if (record.is_discarded()) continue;
            out.push_back(Row{st.text(0), std::move(record), st.int64(2), st.int64(1)});
        }
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to read the local threads of a story: " + reason(e);
    }
    return out;
}

// Counts rows without parsing them, so unreadable ones that readAll() passes over are included.
int ConversationCache::count(const QString &uid) {
    try {
        d->prepare(uid);
        sqlite::Statement &st = d->db.cached("SELECT COUNT(*) FROM conversations WHERE uid = ?");
        st.bind(1, uid);
        const int n = st.step() ? int(st.int64(0)) : 0;
        st.reset();
        return n;
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to count local conversations: " + reason(e);
        return 0;
    }
}

// 0 for a person whose rows have not changed since this opening. It does not call prepare(), so an
// old value still waiting to be moved shows up after the next read or write.
std::uint64_t ConversationCache::generation(const QString &uid) { return d->generations.value(uid); }

std::optional<ConversationCache::Stamp> ConversationCache::stamp(const QString &uid) {
    try {
        // First what a read would do to the rows: move the old value over, read the zone again.
        d->prepare(uid);
        // SQLite changes this number when another connection commits and not for this connection's
        // own writes, which ownWrites covers. Both span all people, so a write for someone else
        // also makes the stamps differ: a needless reload, never a missed one.
        sqlite::Statement &st = d->db.cached("PRAGMA data_version");
        const std::int64_t others = st.step() ? st.int64(0) : 0;
        st.reset();
        return Stamp{d->opened, others, d->ownWrites};
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to read the conversation cache's version: " + reason(e);
        return std::nullopt;
    }
}

void ConversationCache::clear() {
    try {
        // The meta table stays, so the write mark keeps rising and marks that readers hold remain
        // comparable.
        d->db.exec("DELETE FROM conversations");
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Failed to clear the conversation cache: " + reason(e);
    }
    try {
        // The chats are gone for good: not left in the log or free pages of the file either.
        if (d->db.isOpen()) d->db.scrub();
    } catch (const std::exception &e) {
        qCWarning(lcChatSync).noquote() << "Cleared the conversation cache but could not compact it: " + reason(e);
    }
    // Done whatever happened above: after a failed delete readers merely read again. Raising the
    // numbers instead of emptying the map matters, as a return to 0 could match a number a reader
    // already holds.
    for (auto it = d->generations.begin(); it != d->generations.end(); ++it) ++it.value();
    ++d->ownWrites;
}

} // namespace qh
