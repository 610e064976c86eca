#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrlQuery>
#include "platform/json.h"
#include "platform/net/headers.h"
#include "platform/time/timestamp.h"

namespace qh::test {

// One request as the fake server saw it.
struct RecordedRequest {
    QByteArray method;
    QString path;  // percent-decoded
    QUrlQuery query;
    platform::net::Headers headers;
    QByteArray body;
    QMap<QString, QString> params;  // the {name} segments of the route that answered
    platform::Timestamp time;       // on the platform Clock when it arrived

    QByteArray header(QByteArrayView name) const { return platform::net::headerValue(headers, name); }
    // The body as JSON; a discarded value when it does not parse.
    Json json() const;
};

} // namespace qh::test
