#pragma once
#include <QString>
#include <memory>

class QFile;

namespace qh {

// The companion's own log file, "logs/companion.log" in the application-data folder: one
// line per entry (local ISO time, a space, the text), kept under about 1 MiB by rotating into
// ".1" and ".2". The file is the person's only (0600). It never throws: when the folder cannot
// be made, file logging is off for the run. Callers log lengths, outcomes and counts, never
// the person's texts.
class CompanionLog {
public:
    static constexpr qint64 RotateAbove = 1'048'576;

    static CompanionLog &instance();
    // A log at another folder (tests).
    explicit CompanionLog(QString folder = {});
    ~CompanionLog();

    void write(const QString &text);
    QString path() const;
    bool isOff() const { return _off; }

private:
    bool open();
    void rotate();

    QString _folder;
    bool _off = false;
    std::unique_ptr<QFile> _file;
};

} // namespace qh
