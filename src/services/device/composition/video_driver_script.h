#pragma once
#include <QString>
#include <QStringList>
#include "platform/json.h"

namespace qh {

// One decoded line of the video driver's output.
struct DriverLine {
    QString kind;  // "working", "answer", "call", "error" or "other"
    QString text;
    Json answer = Json::object();
};

// The video driver's wire format: its command line, the lines sent to it, the lines read.
class VideoDriverScript {
public:
    VideoDriverScript() = delete;
    static QStringList args(const QString &site, const QString &deviceId, const QString &deviceName, const QString &home,
                            const QString &projectId, bool render, const QString &script);
    static QByteArray tokenLine(const QString &token);
    static QByteArray stopLine();
    static DriverLine read(const QString &line);
};

} // namespace qh
