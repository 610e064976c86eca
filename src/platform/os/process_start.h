#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <qcorotask.h>

class QProcess;

namespace qh::platform {

// Starts the program (by argument list, never a shell) and gives whether it runs. A program
// that cannot be started answers at once: the awaitable start of the process would wait its
// whole limit for a start that never comes. The limit runs on the current Clock.
QCoro::Task<bool> startProcess(QProcess &process, QString program, QStringList arguments,
                               std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace qh::platform
