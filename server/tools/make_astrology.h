#pragma once
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include "platform/json.h"

namespace qh::server {

class RouteTable;
struct ServerContext;

// Vedic astrology computed on this computer: the sidereal (Lahiri) places of the Sun and the
// Moon from low-precision solar and lunar series (good to well under a degree, enough for the
// sign and the lunar mansion), the Vimshottari periods from the Moon's mansion at birth, and
// today's Sun and Moon counted from the birth Moon. The rising sign needs the birth place's
// coordinates, which this computer cannot look up, so it is never given.
class MakeAstrology {
public:
    MakeAstrology() = delete;
    static void addRoutes(RouteTable &routes, ServerContext &context);

    // Tropical ecliptic longitudes, in degrees 0..360, at a moment (milliseconds since 1970 UTC).
    static double sunLongitude(qint64 utcMs);
    static double moonLongitude(qint64 utcMs);
    // The Lahiri ayanamsa at that moment, in degrees.
    static double ayanamsa(qint64 utcMs);
    static double sidereal(double tropical, qint64 utcMs);

    static const QStringList &signs();       // Mesha (Aries) first
    static const QStringList &nakshatras();  // Ashwini first
    static const QStringList &dasaLords();   // Ketu first, in their order

    struct Period {
        QString lord;
        QDate start;
        QDate end;
    };
    // The nine great periods from birth, the first shortened by the part of the Moon's mansion
    // already passed at birth.
    static QList<Period> mahadashas(double moonSidereal, QDate birth);
    // The sub-periods of one great period, beginning with its own lord.
    static QList<Period> antardashas(const Period &great);

    // The birth moment in UTC milliseconds: the time in the zone when both are known, else noon
    // of the day in UTC, with `exact` saying which.
    static qint64 birthMoment(QDate date, std::optional<QTime> time, const QString &zone, bool *exact);
    // The IANA zone of a place "City, Country" when the country has one zone or the city names
    // one of the country's zones; empty otherwise.
    static QString zoneOf(const QString &place);

    static constexpr int MostPlaceLength = 120;
};

} // namespace qh::server
