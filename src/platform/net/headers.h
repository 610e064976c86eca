#pragma once
#include <QByteArray>
#include <QList>
#include <utility>

namespace qh::platform::net {

// HTTP header fields in the order they are sent or were received; names compare without case.
using Header = std::pair<QByteArray, QByteArray>;
using Headers = QList<Header>;

// The value of the first field called name, or a null QByteArray when there is none.
QByteArray headerValue(const Headers &headers, QByteArrayView name);

// True for fields whose values must never reach a log (Authorization, cookies, *-auth, *-token, keys).
bool isSecretHeader(QByteArrayView name);

// A printable copy with the values of secret fields replaced, for debug lines.
Headers redacted(const Headers &headers);

} // namespace qh::platform::net
