/*
 * Keeps typed values in a map that answers every read, and mirrors each change into an SQLite
 * table. Opening checks the file, loads the rows into the map and, if the file is damaged, renames
 * it and starts again with a new one. A change updates the map first, marks its key as pending and
 * then calls flush(), which writes all pending work in one transaction. Pending marks are dropped
 * only after the commit, so a refused write is repeated by the next flush. Without an open
 * database the map goes on working alone.
 */
#include "platform/prefs/key_value_store.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sqlite3.h>
#include <variant>

#include "platform/os/owner_only.h"
#include "platform/sqlite/sqlite.h"
#include "platform/time/clock.h"

namespace qh::platform::prefs {

namespace {

// Alternatives in the order of ValueType.
using Value = std::variant<bool, std::int64_t, double, QString, QStringList, Json>;

// Written to the type column and indexed by the variant's index, so the order must match Value and
// ValueType: an int64 has index 1 and is stored as "int". Renaming an entry makes rows already
// stored under the old name unreadable.
constexpr const char *kTypeNames[] = {"bool", "int", "double", "string", "string_list", "json"};

std::optional<ValueType> typeFromName(const QString &name) {
    for (int i = 0; i < int(std::size(kTypeNames)); ++i)
        if (name == QLatin1String(kTypeNames[i])) return ValueType(i);
    return std::nullopt;
}

Json listToJson(const QStringList &list) {
    Json array = Json::array();
    for (const QString &s : list) array.push_back(s.toStdString());
    return array;
}

// All or nothing: ["a", 1] gives nullopt, not a list holding only "a", so a damaged list is never
// passed on shortened.
std::optional<QStringList> listFromJson(const Json &json) {
    if (!json.is_array()) return std::nullopt;
    QStringList list;
    list.reserve(qsizetype(json.size()));
    for (const Json &item : json) {
        if (!item.is_string()) return std::nullopt;
        list.append(QString::fromStdString(item.get<std::string>()));
    }
    return list;
}

Json toJson(const Value &value) {
    return std::visit([](const auto &v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, QString>) return v.toStdString();
        else if constexpr (std::is_same_v<T, QStringList>) return listToJson(v);
        else return Json(v);
    }, value);
}

// Reads column 2 of a row stored with the given type; nullopt when it does not fit.
std::optional<Value> readValue(ValueType type, const sqlite::Statement &row) {
    // The value's place in the SELECT of openAndLoad(): key is 0, type is 1.
    const int col = 2;
    const int sqlType = row.columnType(col);
    switch (type) {
    case ValueType::Bool:
        if (sqlType != SQLITE_INTEGER) return std::nullopt;
        return Value(row.int64(col) != 0);
    case ValueType::Int:
        if (sqlType != SQLITE_INTEGER) return std::nullopt;
        return Value(row.int64(col));
    case ValueType::Double:
        // SQLite turns NaN into NULL on the way in.
        if (sqlType == SQLITE_NULL) return Value(std::numeric_limits<double>::quiet_NaN());
        if (sqlType != SQLITE_FLOAT) return std::nullopt;
        return Value(row.real(col));
    case ValueType::String:
        if (sqlType != SQLITE_TEXT) return std::nullopt;
        return Value(row.text(col));
    case ValueType::StringList: {
        if (sqlType != SQLITE_TEXT) return std::nullopt;
        // A failed parse gives no array, so listFromJson() turns it down together with JSON of the
        // wrong shape.
        auto list = listFromJson(parseJson(row.blob(col)));
        if (!list) return std::nullopt;
        return Value(std::move(*list));
    }
    case ValueType::Json: {
        if (sqlType != SQLITE_TEXT) return std::nullopt;
        Json json = parseJson(row.blob(col));
        if (json.is_discarded()) return std::nullopt;
        return Value(std::move(json));
    }
    }
    return std::nullopt;
}

// Lists and JSON are bound as text because readValue() accepts nothing but SQLITE_TEXT for them;
// both sides must change together.
void bindValue(sqlite::Statement &st, int index, const Value &value) {
    std::visit([&](const auto &v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>
                      || std::is_same_v<T, QString>)
            st.bind(index, v);
        else if constexpr (std::is_same_v<T, QStringList>)
            st.bindText(index, dumpJson(listToJson(v)));
        else
            st.bindText(index, dumpJson(v));
    }, value);
}

} // namespace

struct KeyValueStore::Impl {
    QString path;
    QString tag;
    sqlite::Database db;
    std::map<QString, Value> values;
    // Keys whose row may differ from memory, and whether the table must be emptied first.
    std::set<QString> pending;
    // Stays true until a flush commits, so rows from before a refused clear() cannot outlive it.
    bool pendingClear = false;

    void log(const QString &line) const { qWarning().noquote() << tag << line; }

    void open();
    void openAndLoad();
    bool moveAside();
    bool flush();

    template <typename T> std::optional<T> get(const QString &key) const {
        const auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        if (const T *v = std::get_if<T>(&it->second)) return *v;
        return std::nullopt;
    }

    // The map is updated before the flush because flush() looks the value up there. Its result can
    // be ignored: on failure the key stays pending. Two refused writes to one key leave a single
    // entry, and the retry stores the newer value.
    void put(const QString &key, Value value) {
        values.insert_or_assign(key, std::move(value));
        pending.insert(key);
        flush();
    }
};

// Throws sqlite::Error at the first failing step, possibly with some rows already in values;
// open() must then close the database and empty the map.
void KeyValueStore::Impl::openAndLoad() {
    db = sqlite::Database(path);
    db.exec("PRAGMA journal_mode=WAL");
    {
        // quick_check answers a single row "ok" for a sound file. Any other answer is raised as
        // SQLITE_CORRUPT, the kind of error for which open() replaces the file.
        sqlite::Statement check = db.prepare("PRAGMA quick_check");
        if (!check.step() || check.text(0) != QLatin1String("ok"))
            throw sqlite::Error(SQLITE_CORRUPT, QStringLiteral("integrity check failed"));
    }
    db.exec("PRAGMA synchronous=NORMAL");
    // Every value is read from memory: SQLite's page cache (2 MiB by default) would only keep the
    // pages of the last large values written (a thread list with a long reply) resident.
    db.exec("PRAGMA cache_size=-128");
    // The value column has no declared type, so SQLite converts nothing: 3.0 comes back as a float
    // and the string "12" as text. With a declared type, such values could change kind and be
    // rejected by readValue().
    db.exec("CREATE TABLE IF NOT EXISTS entries(key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value)");

    int skipped = 0;
    sqlite::Statement rows = db.prepare("SELECT key, type, value FROM entries");
    while (rows.step()) {
        const auto type = typeFromName(rows.text(1));
        // An unknown type name and a value that does not fit its type are treated alike: the row
        // is counted and left in the table until its key is written or removed, or the store is
        // cleared.
        auto value = type ? readValue(*type, rows) : std::nullopt;
        if (value) values.insert_or_assign(rows.text(0), std::move(*value));
        else ++skipped;
    }
    if (skipped > 0) log(QStringLiteral("skipped %1 unreadable entries").arg(skipped));
    // The UI thread never waits on another process; a refused write is retried later.
    db.exec("PRAGMA busy_timeout=0");
}

void KeyValueStore::Impl::open() {
    if (path != QLatin1String(":memory:")) os::OwnerOnly::makeFolder(QFileInfo(path).absolutePath());
    try {
        openAndLoad();
        return;
    } catch (const sqlite::Error &e) {
        // Closed before moveAside() renames the file, and emptied so that a half-finished load
        // does not show up as the store's content.
        db.close();
        values.clear();
        // Only damage justifies replacing the file. After any other error it stays where it is,
        // and this store runs without it.
        if (!e.isCorrupt()) {
            log(QStringLiteral("cannot open %1 (%2); values are kept in memory only").arg(path, QString::fromUtf8(e.what())));
            return;
        }
    }
    if (!moveAside()) return;
    try {
        openAndLoad();
    } catch (const sqlite::Error &e) {
        db.close();
        values.clear();
        log(QStringLiteral("cannot open a fresh store at %1 (%2); values are kept in memory only").arg(path, QString::fromUtf8(e.what())));
    }
}

// Renames the damaged file (with its journal files) out of the way.
bool KeyValueStore::Impl::moveAside() {
    // For a file p at millisecond 5000 the target is p.corrupt-5000, then p.corrupt-5000-1 and so
    // on while the name is taken.
    const QString base = path + QStringLiteral(".corrupt-") + QString::number(now().millis());
    QString target = base;
    for (int n = 1; QFile::exists(target); ++n) target = base + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target)) {
        log(QStringLiteral("%1 is damaged and could not be moved aside; values are kept in memory only").arg(path));
        return false;
    }
    // A journal left under the old name would lie beside the fresh database and be taken for its
    // own. The suffix goes after the whole new name, so the moved database still finds its
    // journal; one that cannot be renamed is deleted.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFile::exists(side) && !QFile::rename(side, target + QLatin1String(suffix))) QFile::remove(side);
    }
    log(QStringLiteral("%1 was damaged; moved it to %2 and started a fresh store").arg(path, target));
    return true;
}

// Returns true when nothing is pending, even with no database open. Otherwise the whole backlog is
// written in one transaction, so the file never holds just a part of it.
bool KeyValueStore::Impl::flush() {
    if (pending.empty() && !pendingClear) return true;
    if (!db.isOpen()) return false;
    try {
        sqlite::Transaction tx(db);
        // Must come before the keys. After a refused clear() and then setInt("a", 1), the table is
        // emptied and "a" inserted; the other way round would delete the new row.
        if (pendingClear) db.cached("DELETE FROM entries").run();
        for (const QString &key : pending) {
            const auto it = values.find(key);
            // A pending key missing from the map was removed, so its row goes too.
            if (it == values.end()) {
                db.cached("DELETE FROM entries WHERE key = ?").bind(1, key).run();
            } else {
                sqlite::Statement &st = db.cached("INSERT OR REPLACE INTO entries(key, type, value) VALUES(?, ?, ?)");
                st.bind(1, key).bind(2, kTypeNames[it->second.index()]);
                bindValue(st, 3, it->second);
                st.run();
            }
        }
        tx.commit();
    } catch (const sqlite::Error &e) {
        log(QStringLiteral("write failed, kept in memory: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    // Reached only after the commit; clearing earlier would lose the record of what still has to
    // be written.
    pending.clear();
    pendingClear = false;
    return true;
}

KeyValueStore::KeyValueStore(const QString &path, const QString &logTag) : d(std::make_unique<Impl>()) {
    d->path = path;
    d->tag = logTag;
    d->open();
}

// Last attempt for writes refused earlier; whatever fails here is lost with the map.
KeyValueStore::~KeyValueStore() { d->flush(); }

QString KeyValueStore::path() const { return d->path; }

std::optional<bool> KeyValueStore::getBool(const QString &key) const { return d->get<bool>(key); }
bool KeyValueStore::getBool(const QString &key, bool fallback) const { return getBool(key).value_or(fallback); }
std::optional<std::int64_t> KeyValueStore::getInt(const QString &key) const { return d->get<std::int64_t>(key); }
std::int64_t KeyValueStore::getInt(const QString &key, std::int64_t fallback) const { return getInt(key).value_or(fallback); }
std::optional<double> KeyValueStore::getDouble(const QString &key) const { return d->get<double>(key); }
double KeyValueStore::getDouble(const QString &key, double fallback) const { return getDouble(key).value_or(fallback); }
std::optional<QString> KeyValueStore::getString(const QString &key) const { return d->get<QString>(key); }
QString KeyValueStore::getString(const QString &key, const QString &fallback) const { return getString(key).value_or(fallback); }
std::optional<QStringList> KeyValueStore::getStringList(const QString &key) const { return d->get<QStringList>(key); }
QStringList KeyValueStore::getStringList(const QString &key, const QStringList &fallback) const {
    return getStringList(key).value_or(fallback);
}
std::optional<Json> KeyValueStore::getJson(const QString &key) const { return d->get<Json>(key); }

std::optional<Json> KeyValueStore::getAny(const QString &key) const {
    const auto it = d->values.find(key);
    if (it == d->values.end()) return std::nullopt;
    return toJson(it->second);
}

void KeyValueStore::setBool(const QString &key, bool value) { d->put(key, value); }
void KeyValueStore::setInt(const QString &key, std::int64_t value) { d->put(key, value); }
void KeyValueStore::setDouble(const QString &key, double value) { d->put(key, value); }
void KeyValueStore::setString(const QString &key, const QString &value) { d->put(key, value); }
void KeyValueStore::setStringList(const QString &key, const QStringList &value) { d->put(key, value); }
void KeyValueStore::setJson(const QString &key, const Json &value) { d->put(key, value); }

// The cast relies on Value listing its alternatives in the order of ValueType.
std::optional<ValueType> KeyValueStore::typeOf(const QString &key) const {
    const auto it = d->values.find(key);
    if (it == d->values.end()) return std::nullopt;
    return ValueType(it->second.index());
}

// True for a value of any type, so getInt() can still answer nullopt for a key found here.
bool KeyValueStore::containsKey(const QString &key) const { return d->values.count(key) > 0; }

// The map's order is QString's own comparison, by code unit: "B" comes before "a".
QStringList KeyValueStore::keys() const {
    QStringList list;
    list.reserve(qsizetype(d->values.size()));
    for (const auto &entry : d->values) list.append(entry.first);
    return list;
}

void KeyValueStore::remove(const QString &key) {
    // Also deletes a row that was unreadable at load and so never reached memory.
    d->values.erase(key);
    d->pending.insert(key);
    d->flush();
}

void KeyValueStore::clear() {
    // Pending keys can be forgotten because emptying the table covers them as well.
    d->values.clear();
    d->pending.clear();
    d->pendingClear = true;
    // A cleared store is the person's data gone: nothing of it may stay in the log or free pages.
    if (!d->flush() || !d->db.isOpen()) return;
    // The rows are already deleted and committed here, so a failure is only logged and the store
    // still counts as synced.
    try {
        d->db.scrub();
    } catch (const sqlite::Error &e) {
        d->log(QStringLiteral("cleared, but could not compact the file: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool KeyValueStore::flush() { return d->flush(); }

// A store that could not open its file also answers true until its first change.
bool KeyValueStore::isSynced() const { return d->pending.empty() && !d->pendingClear; }

} // namespace qh::platform::prefs
