#pragma once
#include <QAbstractSocket>
#include <QMetaObject>
#include <QSet>
#include <QWebSocket>
#include <vector>

#include "platform/cloud/db/cloud_map.h"
#include "platform/cloud/db/db_stream_frames.h"

namespace qh::test {

// What the raw stream tests share of a computer's stream.

// A computer that stops (SIGSTOP) as its stream sees it: nothing more is read from its
// connection, pings included, until it resumes and reads what waited.
inline void stopReading(QWebSocket &socket) {
    for (QAbstractSocket *tcp : socket.findChildren<QAbstractSocket *>()) {
        tcp->setReadBufferSize(1);
        tcp->blockSignals(true);
    }
}

inline void resumeReading(QWebSocket &socket) {
    for (QAbstractSocket *tcp : socket.findChildren<QAbstractSocket *>()) {
        tcp->blockSignals(false);
        tcp->setReadBufferSize(0);
        QMetaObject::invokeMethod(tcp, "readyRead", Qt::QueuedConnection);
    }
}

// The paths of every document the "changes" frames a raw stream heard carried.
inline QSet<QString> changedPaths(const std::vector<platform::cloud::CloudMap> &frames) {
    namespace stream = platform::cloud::detail::stream;
    QSet<QString> out;
    for (const platform::cloud::CloudMap &f : frames)
        if (stream::text(f, "t") == QLatin1String("changes"))
            for (const auto &c : stream::changesFrom(f.value(QStringLiteral("docs")))) out.insert(c.path);
    return out;
}

} // namespace qh::test
