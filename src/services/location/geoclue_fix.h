#pragma once
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace qh {

struct PositionFix {
    double latitude = 0;
    double longitude = 0;
    double accuracyMetres = 0;
    QString description;
};

// One position from the GeoClue service (org.freedesktop.GeoClue2): a client is made, asked
// for the accuracy the person allowed, started until its first fix, then stopped.
class GeoClueFix {
public:
    GeoClueFix() = delete;

    // GeoClue's accuracy levels: city for an approximate consent, exact for a precise one.
    static constexpr unsigned CityLevel = 4;
    static constexpr unsigned ExactLevel = 8;
    static constexpr const char *DesktopId = "quarnhold";

    // Asks on the bus (empty: the system bus) without blocking the UI thread, looking for the
    // first fix until `limit` has passed on the app's clock; given up on soon after (a late
    // answer is dropped).
    static QCoro::Task<std::optional<PositionFix>> askAsync(QString busAddress, unsigned accuracyLevel, std::chrono::milliseconds limit);

    // The text the journal and the notifications read: "lat, lon" rounded to the consent's
    // precision (two places ≈ 1 km for approximate), then, when precise, GeoClue's description when it has one.
    static QString textOf(const PositionFix &fix, bool precise);
};

} // namespace qh
