/*
 * Runs a script in a node process, passing JSON in and parsing what comes out. Each failure
 * returns nullopt with its reason in why, which is left untouched on success.
 */
#include "node_script.h"

#include <QProcess>
#include <QStandardPaths>

std::optional<qh::Json> runNodeScript(const char *script, const qh::Json &input, QString *why) {
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        *why = QStringLiteral("node is not installed (scripts/bootstrap installs it)");
        return std::nullopt;
    }
    QProcess proc;
    proc.start(node, {QStringLiteral("-e"), QString::fromUtf8(script)});
    if (!proc.waitForStarted(30000)) {
        *why = QStringLiteral("node did not start");
        return std::nullopt;
    }
    proc.write(qh::dumpJson(input));
    // The script waits for the end of its input, which comes only when this channel closes.
    proc.closeWriteChannel();
    proc.waitForFinished(60000);
    qh::Json answer = qh::parseJson(proc.readAllStandardOutput());
    // A JSON null answer counts as a failure too.
    if (proc.exitCode() != 0 || answer.is_discarded() || answer.is_null()) {
        *why = QStringLiteral("node failed: ") + QString::fromUtf8(proc.readAllStandardError());
        return std::nullopt;
    }
    return answer;
}
