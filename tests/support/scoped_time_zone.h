#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace qh::test {

// Sets the computer's time zone (TZ) for one scope and puts the previous one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char *zone) : _had(qEnvironmentVariableIsSet("TZ")), _saved(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (_had) qputenv("TZ", _saved);
        else qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    bool _had;
    QByteArray _saved;
};

} // namespace qh::test
