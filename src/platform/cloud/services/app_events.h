#pragma once
#include <QString>
#include <stdexcept>

namespace qh::platform::cloud {

// Raised by every AppEvents call: the desktop has no native end for it.
class AppEventsUnavailable : public std::runtime_error {
public:
    AppEventsUnavailable() : std::runtime_error("app events: no native implementation on this platform") {}
};

// The app-events facade. Its first call (and every later one) fails, so the caller logs the
// failure and stays uninitialised.
class AppEvents {
public:
    void initialize() { ++_attempts; throw AppEventsUnavailable(); }
    void logEvent(const QString &) { ++_attempts; throw AppEventsUnavailable(); }
    int attempts() const { return _attempts; }
private:
    int _attempts = 0;
};

} // namespace qh::platform::cloud
