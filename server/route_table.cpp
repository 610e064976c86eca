#include "server/route_table.h"

namespace qh::server {

namespace {

QStringList segmentsOf(const QString &path) { return path.split(QLatin1Char('/'), Qt::SkipEmptyParts); }

bool isParam(const QString &segment) {
    return segment.size() > 2 && segment.startsWith(QLatin1Char('{')) && segment.endsWith(QLatin1Char('}'));
}

} // namespace

Route &RouteTable::add(Route route) { return _routes.emplace_back(std::move(route)); }

Route &RouteTable::add(QByteArray method, QString pattern, Access access, Handler handler, QString note) {
    return add(Route{std::move(method), std::move(pattern), access, std::move(handler), std::move(note)});
}

std::optional<RouteTable::Match> RouteTable::find(QByteArrayView method, const QString &path) const {
    const QStringList parts = segmentsOf(path);
    std::optional<Match> best;
    int bestLiterals = -1;
    for (const Route &route : _routes) {
        if (route.method != method) continue;
        const QStringList pattern = segmentsOf(route.pattern);
        if (pattern.size() != parts.size()) continue;
        QMap<QString, QString> params;
        int literals = 0;
        bool ok = true;
        for (qsizetype i = 0; i < pattern.size() && ok; ++i) {
            if (isParam(pattern[i])) {
                params.insert(pattern[i].mid(1, pattern[i].size() - 2), parts[i]);
            } else if (pattern[i] == parts[i]) {
                ++literals;
            } else {
                ok = false;
            }
        }
        if (ok && literals > bestLiterals) {
            best = Match{&route, std::move(params)};
            bestLiterals = literals;
        }
    }
    return best;
}

Reply RouteTable::notOffered(const QString &path) {
    return Reply::detail(501, QStringLiteral("This server does not offer %1 yet.").arg(path));
}

} // namespace qh::server
