#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcorotask.h>

namespace qh {

// What one short outside program gave: whether it started and finished in time, its exit code
// and both outputs.
struct ToolRun {
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QString error;  // why it did not start, when it did not


    bool ok() const { return started && finished && exitCode == 0; }
};

// Runs the program by argument list (never a shell), killing it when it runs past the limit
// (what it wrote until then is kept).
QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, std::chrono::milliseconds limit,
                             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                             QString workingDirectory = {});

} // namespace qh
