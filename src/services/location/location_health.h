#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

enum class LocationIssue { none, servicesOff, denied, imprecise, notAlways };

// A one-time prompt when the device's location settings stand in the way of the life track.
// This computer has no location settings: check always finds nothing wrong.
class LocationHealth {
public:
    static constexpr const char *PromptKey = "life_track_location_prompt_v1";

    static QString nameOf(LocationIssue issue);
    static QString promptText(LocationIssue issue);

    static QCoro::Task<LocationIssue> check();
    // Never throws.
    static QCoro::Task<> maybePromptOnce();
    static QCoro::Task<bool> openSettings(LocationIssue issue);
};

} // namespace qh
