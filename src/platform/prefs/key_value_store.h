#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include "platform/json.h"

namespace qh::platform::prefs {

// The type a value was stored with. Reads are strict: asking for another type than the one
// stored answers "absent" (the default), so an int never reads as a double or the reverse.
enum class ValueType { Bool, Int, Double, String, StringList, Json };

// A typed key-value store kept in one SQLite file. Everything is read into memory when the
// store opens; reads are synchronous from memory. A write changes memory at once and goes
// through to the file in the same call; a write the file refuses is logged, the value stays in
// memory and is retried with the next write (or flush()). A damaged file is moved aside and a
// fresh store starts. UI thread only.
class KeyValueStore {
public:
    // Opens (creating) the store at path; ":memory:" keeps it in memory only. logTag starts
    // every line this store logs, e.g. "[prefs]".
    KeyValueStore(const QString &path, const QString &logTag);
    virtual ~KeyValueStore();
    KeyValueStore(const KeyValueStore &) = delete;
    KeyValueStore &operator=(const KeyValueStore &) = delete;

    QString path() const;

    // Absent, or stored with another type: nullopt (or the fallback).
    std::optional<bool> getBool(const QString &key) const;
    bool getBool(const QString &key, bool fallback) const;
    std::optional<std::int64_t> getInt(const QString &key) const;
    std::int64_t getInt(const QString &key, std::int64_t fallback) const;
    std::optional<double> getDouble(const QString &key) const;
    double getDouble(const QString &key, double fallback) const;
    std::optional<QString> getString(const QString &key) const;
    QString getString(const QString &key, const QString &fallback) const;
    std::optional<QStringList> getStringList(const QString &key) const;
    QStringList getStringList(const QString &key, const QStringList &fallback) const;
    // A structured value (map, list, …) stored with setJson.
    std::optional<Json> getJson(const QString &key) const;
    // Any stored value as JSON, whatever its type (a string list becomes an array of strings),
    // for readers that take whatever is there and check its shape themselves.
    std::optional<Json> getAny(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setInt(const QString &key, std::int64_t value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void setJson(const QString &key, const Json &value);

    std::optional<ValueType> typeOf(const QString &key) const;
    bool containsKey(const QString &key) const;
    // Sorted.
    QStringList keys() const;
    void remove(const QString &key);
    // Removes every key (sign-out).
    void clear();

    // Writes what earlier writes could not; true when the file holds everything in memory.
    bool flush();
    // False while some change lives only in memory (a refused write, or no usable file).
    bool isSynced() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qh::platform::prefs
