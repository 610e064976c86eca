#include "services/device/coding/codex_janitor.h"

namespace qh {

QString CleanupReport::freedHuman() const {
    if (bytesFreed <= 0) return QStringLiteral("0 MB");
    const double mb = double(bytesFreed) / 1048576.0;
    if (mb >= 1024) return QString::number(mb / 1024, 'f', 2) + QStringLiteral(" GB");
    if (mb < 10) return QString::number(mb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(mb, 'f', 0) + QStringLiteral(" MB");
}

QString CleanupReport::summary() const {
    if (!didAnything()) return QStringLiteral("Nothing to clean up.");
    QStringList parts;
    if (processesKilled > 0)
        parts << QStringLiteral("stopped %1 leftover process%2")
                     .arg(processesKilled)
                     .arg(processesKilled == 1 ? QString() : QStringLiteral("es"));
    if (bytesFreed > 0) parts << QStringLiteral("freed ") + freedHuman();
    if (!removed.isEmpty() && bytesFreed == 0)
        parts << QStringLiteral("removed %1 item%2").arg(removed.size()).arg(removed.size() == 1 ? QString() : QStringLiteral("s"));
    return parts.join(QStringLiteral(" and ")) + QLatin1Char('.');
}

Json CleanupReport::toJson() const {
    Json out{{"processes_killed", processesKilled}, {"freed", toStd(freedHuman())}, {"bytes_freed", bytesFreed}};
    const auto listOf = [](const QStringList &texts) {
        Json list = Json::array();
        for (const QString &text : texts) list.push_back(toStd(text));
        return list;
    };
    if (!removed.isEmpty()) out["removed"] = listOf(removed);
    if (!kept.isEmpty()) out["kept"] = listOf(kept);
    if (!problems.isEmpty()) out["problems"] = listOf(problems);
    return out;
}

CodexJanitor &CodexJanitor::instance() {
    static CodexJanitor janitor;
    return janitor;
}

QCoro::Task<int> CodexJanitor::reapOrphans() { co_return 0; }

QCoro::Task<CleanupReport> CodexJanitor::sweep(bool) { co_return CleanupReport(); }

} // namespace qh
