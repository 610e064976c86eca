#pragma once
#include <QString>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// What the person's devices say about their context (the app opening, going to the
// background, a position probe), kept per person, and what the agent reads of it: the
// moment now in words (never coordinates) and one day of the life track.
class ContextSignalEndpoints {
public:
    ContextSignalEndpoints() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // The stored form of one event, or none when it is not an event (a type of lower-case
    // words; coordinates only as a valid pair).
    static std::optional<Json> storedEvent(const Json &event, platform::Timestamp at);
    // "night", "morning", "afternoon" or "evening" of a local hour.
    static QString partOfDay(int hour);

    static constexpr qsizetype MostEventBytes = 4096;
    // Older events are let go once a person has more than this many.
    static constexpr int KeptEvents = 500;
    // A known place counts as where the person is within this many metres.
    static constexpr double PlaceRadiusMetres = 200;
};

} // namespace qh::server
