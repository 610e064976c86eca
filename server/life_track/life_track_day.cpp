/*
 * Finds the stretches where a time-ordered list of points stays in one spot, then turns the stays
 * and the gaps between them into JSON segments. The work is pure calculation: new place ids come
 * from a callback, and new places are handed back to the caller to store. Points before the first
 * stay or after the last one produce no segment, so a day without stays gives an empty result. The
 * headline is a later step over that result.
 */
#include "server/life_track/life_track_day.h"

#include <QDateTime>
#include <cmath>

namespace qh::server {

// Haversine great-circle distance in metres, with 12,742,000 as the Earth's diameter. One degree
// of latitude comes out near 111,195 m.
double LifeTrackDay::distanceM(double lat1, double lng1, double lat2, double lng2) {
    constexpr double rad = M_PI / 180.0;
    const double dPhi = (lat2 - lat1) * rad, dLambda = (lng2 - lng1) * rad;
    const double a = std::sin(dPhi / 2) * std::sin(dPhi / 2)
        + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // Rounding can push a just above 1 for opposite points on the globe, where asin would return
    // NaN.
    return 12'742'000.0 * std::asin(std::sqrt(std::min(1.0, a)));
}

// 1,000 m in 10 minutes is 6 km/h, so walking; exactly 7 km/h is already cycling. A zero or
// negative duration counts as speed 0 and gives walking.
QString LifeTrackDay::guessActivity(double meters, qint64 ms) {
    const double kmh = ms > 0 ? (meters / 1000.0) / (double(ms) / 3'600'000.0) : 0;
    if (kmh < 7) return QStringLiteral("walking");
    if (kmh < 22) return QStringLiteral("cycling");
    return QStringLiteral("in_vehicle");
}

// This text is also the key that matches a stored correction to its move, so a change of format
// would detach the corrections already saved.
QString LifeTrackDay::isoOf(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

namespace {

struct Stay {
    qsizetype first = 0, last = 0;
    double lat = 0, lng = 0;
};

// Runs of points that stay near their first point for long enough.
QList<Stay> findStays(const QList<LifeTrackDay::Point> &points) {
    QList<Stay> out;
    qsizetype i = 0;
    while (i < points.size()) {
        qsizetype j = i;
        // Distance is measured from point i, not from the previous point, so a slow drift cannot
        // stretch one stay without limit.
        while (j + 1 < points.size()
               && LifeTrackDay::distanceM(points[i].lat, points[i].lng, points[j + 1].lat, points[j + 1].lng) <= LifeTrackDay::StayRadiusM)
            ++j;
        // Points at 0, 2 and 4 minutes span 4 minutes and fail; with one more at 5 minutes they
        // pass. A lone point spans 0 and is never a stay.
        if (points[j].ms - points[i].ms >= LifeTrackDay::MinStayMs) {
            Stay s{i, j};
            for (qsizetype k = i; k <= j; ++k) {
                s.lat += points[k].lat;
                s.lng += points[k].lng;
            }
            s.lat /= double(j - i + 1);
            s.lng /= double(j - i + 1);
            out << s;
            // The next search starts after this run, so stays share no points and come out in time
            // order.
            i = j + 1;
        } else {
            // Advancing by one point instead of skipping the run lets a stay begin at a point
            // inside it.
            ++i;
        }
    }
    return out;
}

Json placeJson(const LifeTrackDay::Place &p) {
    return {{"id", toStd(p.id)}, {"label", toStd(p.label)}, {"source", toStd(p.source)}, {"lat", p.lat}, {"lng", p.lng}};
}

} // namespace

LifeTrackDay::Result LifeTrackDay::compute(const QList<Point> &points, const QList<Place> &known,
                                           const QHash<QString, QString> &corrections, const std::function<QString()> &newPlaceId) {
    Result r;
    // A working copy, so a place made for one stay can match a later stay of the same day.
    QList<Place> places = known;
    const QList<Stay> stays = findStays(points);
    for (qsizetype s = 0; s < stays.size(); ++s) {
        const Stay &stay = stays[s];
        if (s > 0) {
            const Stay &prev = stays[s - 1];
            double meters = 0;
            // Sums the path from the last point of one stay to the first of the next. With those
            // at 4 and 7, the legs are 4-5, 5-6 and 6-7.
            for (qsizetype k = prev.last; k < stay.first; ++k)
                meters += distanceM(points[k].lat, points[k].lng, points[k + 1].lat, points[k + 1].lng);
            const qint64 startMs = points[prev.last].ms, endMs = points[stay.first].ms;
            const QString start = isoOf(startMs);
            const QString corrected = corrections.value(start);
            const QString activity = corrected.isEmpty() ? guessActivity(meters, endMs - startMs) : corrected;
            const qint64 minutes = (endMs - startMs) / 60'000;
            r.distanceM += qint64(meters);
            // The guess never yields running or on_bicycle; those two can come only from a
            // correction.
            if (activity == u"walking" || activity == u"running" || activity == u"cycling" || activity == u"on_bicycle")
                r.activeMin += minutes;
            r.segments << Json{{"kind", "move"}, {"start", toStd(start)}, {"end", toStd(isoOf(endMs))}, {"minutes", minutes},
                               {"distance_m", qint64(meters)}, {"activity", toStd(activity)},
                               {"activity_source", corrected.isEmpty() ? "server" : "user"}};
        }
        const Place *match = nullptr;
        // Starting at the radius makes it the limit as well: a place exactly 150 m away still
        // matches, and nearer ones replace it.
        double best = PlaceRadiusM;
        for (const Place &p : places) {
            const double d = distanceM(p.lat, p.lng, stay.lat, stay.lng);
            if (d <= best) {
                best = d;
                match = &p;
            }
        }
        if (!match) {
            Place made{newPlaceId(), stay.lat, stay.lng, QString(), QStringLiteral("server")};
            places << made;
            r.newPlaces << made;
            // Taken after the append, because growing the list may move its elements.
            match = &places.last();
        }
        const qint64 startMs = points[stay.first].ms, endMs = points[stay.last].ms;
        r.segments << Json{{"kind", "stay"}, {"start", toStd(isoOf(startMs))}, {"end", toStd(isoOf(endMs))},
                           {"minutes", (endMs - startMs) / 60'000}, {"place", placeJson(*match)}};
    }
    return r;
}

QString LifeTrackDay::headline(const Result &day, const QHash<QString, QString> &labels) {
    // The place of the longest stay names the day.
    QString where;
    qint64 longest = -1;
    for (const Json &s : day.segments) {
        if (s.value("kind", "") != "stay") continue;
        const qint64 minutes = s.value("minutes", qint64(0));
        // Strictly greater, so the earlier of two equally long stays wins; starting from -1 lets a
        // stay of 0 minutes count.
        if (minutes > longest) {
            longest = minutes;
            where = labels.value(fromStd(s["place"].value("id", "")));
        }
    }
    if (longest < 0) return {};
    const QString moved = QString::number(double(day.distanceM) / 1000.0, 'f', 1);
    if (where.trimmed().isEmpty()) return QStringLiteral("Most of your day was at one place; you moved %1 km.").arg(moved);
    // Both values go into one arg call, so a label that itself contains %2 is left as written.
    return QStringLiteral("Most of your day was at %1; you moved %2 km.").arg(where.trimmed(), moved);
}

} // namespace qh::server
