#pragma once
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include "platform/json.h"

namespace qh::server {

// Turns one day's stored location points into the day the places map reads: stays at places
// (matched to the person's known places, new ones made when none is near), the moves between
// them with a guessed or corrected activity, and the day's totals.
class LifeTrackDay {
public:
    struct Point {
        qint64 ms = 0;  // epoch milliseconds
        double lat = 0;
        double lng = 0;
    };
    struct Place {
        QString id;
        double lat = 0;
        double lng = 0;
        QString label;
        QString source;
    };
    struct Result {
        QList<Json> segments;  // the day's stays and moves
        QList<Place> newPlaces;
        qint64 distanceM = 0;
        qint64 activeMin = 0;
    };

    // Points closer than this to the stay's first point belong to the stay.
    static constexpr double StayRadiusM = 100;
    // A known place this close to a stay is that place.
    static constexpr double PlaceRadiusM = 150;
    static constexpr qint64 MinStayMs = 5 * 60 * 1000;

    // points: oldest first. corrections: a move's start text → the person's activity.
    static Result compute(const QList<Point> &points, const QList<Place> &known, const QHash<QString, QString> &corrections,
                          const std::function<QString()> &newPlaceId);
    static double distanceM(double lat1, double lng1, double lat2, double lng2);
    // "walking", "cycling" or "in_vehicle" from the average speed.
    static QString guessActivity(double meters, qint64 ms);
    // UTC ISO-8601 with milliseconds and a Z.
    static QString isoOf(qint64 ms);
    static QString headline(const Result &day, const QHash<QString, QString> &labels);
};

} // namespace qh::server
