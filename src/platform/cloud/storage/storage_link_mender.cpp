/*
 * Replaces the scheme, host and port of loopback download links with the current base and leaves
 * their paths and tokens alone; the constructor settles the base and its port once, and mend()
 * compares each link's port with it.
 */
#include "platform/cloud/storage/storage_link_mender.h"

#include <QRegularExpression>

namespace qh::platform::cloud {

namespace {

const QRegularExpression &loopbackOrigin() {
    // Only the origin is captured; the look-ahead keeps other loopback services' links out.
    static const QRegularExpression re(QStringLiteral(R"(\bhttp://(?:127\.0\.0\.1|localhost|\[::1\]):(\d{1,5})(?=/v0/b/[^/?#\s]))"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool isLoopbackHost(const QString &host) {
    return host == QLatin1String("127.0.0.1") || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host == QLatin1String("::1");
}

} // namespace

StorageLinkMender::StorageLinkMender(const QUrl &downloadBase)
    : _base(downloadBase.toString(QUrl::FullyEncoded | QUrl::RemoveQuery | QUrl::RemoveFragment)),
      _loopbackPort(-1) {
    while (_base.endsWith(u'/')) _base.chop(1);
    // For any other base the port stays -1, which no link's port equals, so all matching loopback
    // links are moved.
    if (downloadBase.scheme() == QLatin1String("http") && isLoopbackHost(downloadBase.host())
        && downloadBase.path().isEmpty())
        _loopbackPort = downloadBase.port(80);
}

bool StorageLinkMender::mend(QString &text) const {
    if (_base.isEmpty() || !text.contains(QLatin1String("/v0/b/"))) return false;
    QString out;
    qsizetype copied = 0;
    auto it = loopbackOrigin().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        bool ok = false;
        if (m.captured(1).toInt(&ok) == _loopbackPort && ok) continue;
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        out += _base;
        copied = m.capturedEnd();
    }
    // A replaced link always ends past position 0, so 0 means none was replaced.
    if (copied == 0) return false;
    out += QStringView(text).mid(copied);
    text = std::move(out);
    return true;
}

} // namespace qh::platform::cloud
