#include "services/device/channel/mac_host_reader.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

#include "platform/async/result_slot.h"
#include "platform/time/clock.h"

namespace qh {

std::optional<bool> MacHostReader::onBatteryFromPmset(const std::optional<QString> &output) {
    if (!output) return std::nullopt;
    if (output->contains(QLatin1String("'Battery Power'"))) return true;
    if (output->contains(QLatin1String("'AC Power'")) || output->contains(QLatin1String("'UPS Power'"))) return false;
    return std::nullopt;
}

std::optional<int> MacHostReader::batteryPctFromPmset(const std::optional<QString> &output) {
    if (!output) return std::nullopt;
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3})%"));
    for (const QString &line : output->split(u'\n')) {
        if (!line.contains(QLatin1String("InternalBattery"))) continue;
        const QRegularExpressionMatch m = percent.match(line);
        if (!m.hasMatch()) return std::nullopt;
        const int pct = m.captured(1).toInt();
        return pct >= 0 && pct <= 100 ? std::optional(pct) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> MacHostReader::memoryFreeMbFromVmStat(const std::optional<QString> &output) {
    if (!output) return std::nullopt;
    static const QRegularExpression pageSize(QStringLiteral("page size of (\\d+) bytes"));
    static const QRegularExpression freeLine(QStringLiteral("^Pages free:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    static const QRegularExpression inactiveLine(QStringLiteral("^Pages inactive:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    static const QRegularExpression speculativeLine(QStringLiteral("^Pages speculative:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch size = pageSize.match(*output);
    const qint64 bytesPerPage = size.hasMatch() ? size.captured(1).toLongLong() : 0;
    if (bytesPerPage <= 0) return std::nullopt;
    const QRegularExpressionMatch free = freeLine.match(*output);
    if (!free.hasMatch()) return std::nullopt;
    const auto pages = [&](const QRegularExpression &re) {
        const QRegularExpressionMatch m = re.match(*output);
        return m.hasMatch() ? m.captured(1).toLongLong() : 0;
    };
    const qint64 total = free.captured(1).toLongLong() + pages(inactiveLine) + pages(speculativeLine);
    return int(bytesPerPage * total / 1'048'576);
}

std::optional<int> MacHostReader::diskFreeMbFromDf(const std::optional<QString> &output) {
    if (!output) return std::nullopt;
    const QStringList lines = output->trimmed().split(u'\n');
    if (lines.size() < 2) return std::nullopt;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = lines.last().trimmed().split(blanks);
    if (fields.size() < 6) return std::nullopt;
    bool ok = false;
    const qint64 blocks = fields[3].toLongLong(&ok);
    if (!ok || blocks < 0) return std::nullopt;
    return int(blocks / 1024);
}

QCoro::Task<std::optional<QString>> MacHostReader::_run(QString program, QStringList arguments) {
    auto answer = std::make_shared<platform::ResultSlot<std::optional<QString>>>();
    // Owns itself: deleted once it has ended, also when the answer went out earlier.
    auto *process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
        const bool clean = status == QProcess::NormalExit && code == 0;
        answer->setValue(clean ? std::optional(QString::fromUtf8(process->readAllStandardOutput())) : std::nullopt);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        answer->setValue(std::nullopt);
        process->deleteLater();
    });
    process->start(program, arguments);
    process->closeWriteChannel();
    platform::TimerHandle limit = platform::Clock::current().singleShot(
        std::chrono::milliseconds(RunLimitMs), [answer, guarded = QPointer<QProcess>(process)] {
            if (answer->isSet()) return;
            answer->setValue(std::nullopt);
            if (guarded && guarded->state() != QProcess::NotRunning) guarded->kill();
        });
    std::optional<QString> output = co_await answer->take();
    limit.cancel();
    co_return output;
}

} // namespace qh
