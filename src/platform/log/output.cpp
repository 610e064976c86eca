/*
 * Writes whole lines to standard output and, on request, filters Qt's message stream. Silencing
 * puts silencedHandler() in front of the installed handler, which is kept in g_previous; restoring
 * puts it back. Messages that isDroppedWhenSilenced() does not name are passed on.
 */
#include "platform/log/output.h"

#include <QByteArray>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace qh::platform::log {

void print(const QString &text) {
    QByteArray bytes = text.toUtf8();
    bytes.append('\n');
    // One write, so lines from several threads never interleave.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QDebug debugLine(const QString &tag) {
    QDebug line = qDebug().noquote();
    line << tag;
    return line;
}

namespace {
std::atomic<QtMessageHandler> g_previous{nullptr};
std::atomic<bool> g_silenced{false};

bool isQtOwnCategory(const char *category) {
    return std::strncmp(category, "qt.", 3) == 0 || std::strcmp(category, "qml") == 0 ||
           std::strcmp(category, "js") == 0;
}

void silencedHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (isDroppedWhenSilenced(type, context.category)) return;
    // Still null between the install and the store in silenceDebugOutput(); a message from another
    // thread then takes the stderr branch.
    if (QtMessageHandler previous = g_previous.load()) {
        previous(type, context, message);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    }
}
} // namespace

bool isDroppedWhenSilenced(QtMsgType type, const char *category) {
    // Tested first, so a fatal message passes whatever its category.
    if (type == QtFatalMsg) return false;
    if (type == QtDebugMsg) return true;
    if (!category || std::strcmp(category, "default") == 0) return false;
    return !isQtOwnCategory(category);
}

void silenceDebugOutput() {
    // A second install would save silencedHandler as its own predecessor, and each passed message
    // would recurse without end.
    if (g_silenced.exchange(true)) return;
    g_previous = qInstallMessageHandler(silencedHandler);
}

void restoreDebugOutput() {
    if (!g_silenced.exchange(false)) return;
    qInstallMessageHandler(g_previous.exchange(nullptr));
}

bool isDebugOutputSilenced() { return g_silenced.load(); }

} // namespace qh::platform::log
