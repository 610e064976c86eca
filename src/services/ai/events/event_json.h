#pragma once
// How the event readers look at maps: lenient lookups that treat null as missing, and strict
// typed reads for the fields whose kind is fixed (a wrong kind fails the whole event). The
// shared field reader underneath; this names the event readers' choices and their error.
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// A value of the wrong kind in an event map; fromSse lets it through so the caller can give
// up on the whole record.
class EventFormatError : public std::runtime_error {
public:
    explicit EventFormatError(const std::string &what) : std::runtime_error(what) {}
};

class EventJson {
public:
    // The value under key, or nullptr when m is no map or the key holds nothing (absent, null).
    static const Json *at(const Json &m, const char *key);
    // The first of keys that holds something.
    static const Json *firstOf(const Json &m, std::initializer_list<const char *> keys);

    // A value's string form: a string as it is, numbers in their stored text form, anything
    // else in the default text form; nullptr gives the empty text.
    static QString text(const Json *v);
    static QString trimmedText(const Json *v) { return text(v).trimmed(); }
    // text(), empty becoming nullopt.
    static std::optional<QString> nonEmptyText(const Json *v);

    // Strict reads: nullptr gives nullopt, a value of another kind throws EventFormatError.
    static std::optional<QString> strictText(const Json *v, const char *field);
    static std::optional<qint64> strictInt(const Json *v, const char *field);
    static std::optional<bool> strictBool(const Json *v, const char *field);
    static const Json *strictMap(const Json *v, const char *field);
    static const Json *strictList(const Json *v, const char *field);

    // A number truncated to an integer, else nullopt (never throws).
    static std::optional<qint64> truncatedInt(const Json *v);
    // A number as a real number, else nullopt.
    static std::optional<double> real(const Json *v);

    static QString str(const std::string &s) { return QString::fromStdString(s); }
    static std::string std(const QString &s) { return s.toStdString(); }
    static Json list(const QStringList &l);
};

} // namespace qh
