/*
 * Keeps the routes with their patterns already cut into segments and picks the one that fits a
 * request. add files each route's index under its method and segment count; find searches only
 * that bucket, ranks the fitting patterns by their literal segments and returns the route with its
 * parameter values. WebSocket paths sit in a hash of their own and are matched whole.
 */
#include "server/route_table.h"

#include <QStringTokenizer>
#include <QVarLengthArray>

namespace qh::server {

namespace {

QStringList segmentsOf(const QString &path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

bool isParam(const QString &segment) {
    // The size check leaves "{}" a literal segment, since it has no name to store a value under.
    return segment.size() > 2 && segment.startsWith(QLatin1Char('{')) && segment.endsWith(QLatin1Char('}'));
}

} // namespace

Route &RouteTable::add(Route route) {
    Shape shape;
    shape.segments = segmentsOf(route.pattern);
    for (const QString &segment : shape.segments) shape.param.push_back(isParam(segment));
    // Runs before both pushes, while _routes.size() is still the new route's index and neither the
    // route nor the shape has been moved from.
    _byShape[ShapeKey(route.method, shape.segments.size())].push_back(_routes.size());
    _shapes.push_back(std::move(shape));
    return _routes.emplace_back(std::move(route));
}

Route &RouteTable::add(QByteArray method, QString pattern, Access access, Handler handler, QString note) {
    return add(Route{std::move(method), std::move(pattern), access, std::move(handler), std::move(note)});
}

std::optional<RouteTable::Match> RouteTable::find(QByteArrayView method, const QString &path) const {
    // Views into the path: every request is matched, and most find their route on the first try.
    QVarLengthArray<QStringView, 16> parts;
    // Empty parts are skipped as in segmentsOf, so "/a//b/" matches the pattern "/a/b".
    for (const QStringView part : QStringTokenizer(path, QLatin1Char('/'), Qt::SkipEmptyParts)) parts.append(part);
    const auto candidates = _byShape.constFind(ShapeKey(method.toByteArray(), parts.size()));
    if (candidates == _byShape.cend()) return std::nullopt;
    // Added in order, so of two with as many literal segments the first wins.
    const Shape *bestShape = nullptr;
    size_t bestIndex = 0;
    // Starts below zero so that a pattern made only of parameters, with 0 literals, can still win.
    int bestLiterals = -1;
    for (const size_t index : *candidates) {
        const Shape &shape = _shapes[index];
        int literals = 0;
        bool ok = true;
        for (qsizetype i = 0; i < parts.size() && ok; ++i) {
            if (shape.param[size_t(i)]) continue;
            if (shape.segments[i] == parts[i]) ++literals;
            else ok = false;
        }
        if (ok && literals > bestLiterals) {
            bestShape = &shape;
            bestIndex = index;
            bestLiterals = literals;
        }
    }
    if (!bestShape) return std::nullopt;
    // Points into _routes, so a match must not be kept across a later add.
    Match match{&_routes[bestIndex], {}};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!bestShape->param[size_t(i)]) continue;
        const QString &segment = bestShape->segments[i];
        match.params.insert(segment.mid(1, segment.size() - 2), parts[i].toString());
    }
    return match;
}

void RouteTable::addSocket(QString path, SocketHandler handler) { _sockets.insert(std::move(path), std::move(handler)); }

const SocketHandler *RouteTable::findSocket(const QString &path) const {
    const auto it = _sockets.constFind(path);
    return it == _sockets.cend() ? nullptr : &it.value();
}

Reply RouteTable::notOffered(const QString &path) {
    return Reply::detail(501, QStringLiteral("This server does not offer %1 yet.").arg(path));
}

} // namespace qh::server
