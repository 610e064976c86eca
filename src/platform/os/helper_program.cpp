/*
 * Sends Qt's messages to a chosen stream, and turns termination signals into a normal quit by way
 * of a pipe watched from the event loop.
 */
#include "platform/os/helper_program.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qh::platform::helper_program {

namespace {

std::FILE *gLog = nullptr;

void logLine(QtMsgType, const QMessageLogContext &, const QString &text) {
    std::FILE *out = gLog ? gLog : stderr;
    std::fprintf(out, "%s\n", text.toLocal8Bit().constData());
    std::fflush(out);
}

int gSignalPipe[2] = {-1, -1};

// Only write() happens here, as it may be called inside a signal handler; QCoreApplication::quit()
// may not.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

} // namespace

void sendMessagesTo(std::FILE *log) {
    gLog = log;
    qInstallMessageHandler(logLine);
}

void quitOnTerminationSignals() {
    // A second call ends here. Non-blocking, so a full pipe cannot hang the handler.
    if (gSignalPipe[0] >= 0 || ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Lives as long as the application, which owns it.
    auto *signalled = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(signalled, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    // Installed last, when the pipe and its reader exist.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
}

} // namespace qh::platform::helper_program
