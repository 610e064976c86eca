#pragma once
#include <QString>
#include <optional>

namespace qh {

// The window service's own log file, "window.log" in the application's log folder. The file is found once, at the first
// line, and emptied then when it has grown past 512 KiB; each line is the local time with
// fractional seconds, a space and the message. Write failures are ignored.
class WindowLog {
public:
    static constexpr qint64 TruncateAbove = 524'288;

    // folder: where "window.log" lives; empty for the application's log folder.
    explicit WindowLog(QString folder = {});

    void append(const QString &line);
    // The file, once the first line has looked it up; none when it could not be set up.
    std::optional<QString> path() const { return _path; }
    static QString defaultFolder();

private:
    QString _folder;
    bool _lookedUp = false;
    std::optional<QString> _path;
};

} // namespace qh
