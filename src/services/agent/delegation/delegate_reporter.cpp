/*
 * Feeds two records from the same calls: step snapshots queued to listeners, and a bounded list of
 * titles changed on the spot. Steps that are begun, logged, ended or interrupted all pass through
 * _publish, which serves both. The open list links beginStep to endStep by id, and closeSteps
 * settles what is left there before it shuts the stream. The static helpers at the end touch none
 * of this state; they cut tool arguments and results down to short text.
 */
#include "services/agent/delegation/delegate_reporter.h"
#include <QCoreApplication>
#include <QMetaObject>
#include <vector>
#include "platform/json_fields.h"

namespace qh {

namespace {

// Shared by the stream, the subscription handle and any delivery already queued, so clearing
// `live` through one of them silences the listener in all.
struct StepListenerEntry {
    DelegateReporter::StepListener fn;
    bool live = true;
};

using StepListeners = std::vector<std::shared_ptr<StepListenerEntry>>;

// The listener list is taken by value, so the recipients are fixed at publication. Clearing the
// stream's own list afterwards does not cancel a queued delivery.
void deliverStepLater(std::shared_ptr<const DelegateStep> step, StepListeners listeners) {
    auto deliver = [step = std::move(step), listeners = std::move(listeners)] {
        // `live` is read just before each call, so a listener that an earlier one unsubscribes
        // during this same delivery is skipped.
        for (const auto &entry : listeners)
            if (entry->live && entry->fn) entry->fn(step);
    };
    // Queueing needs an application object; without one the listeners run inside the publishing
    // call.
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
    else
        deliver();
}

QString oneLine(QString text) {
    // The pair goes first; otherwise "\r\n" would become two spaces instead of one.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

} // namespace

struct DelegateReporter::Stream {
    bool closed = false;
    StepListeners listeners;
};

DelegateReporter::DelegateReporter() : _stream(std::make_shared<Stream>()) {}

DelegateReporter::~DelegateReporter() = default;

platform::Subscription DelegateReporter::listenSteps(StepListener listener) {
    if (_stream->closed) return {};
    auto entry = std::make_shared<StepListenerEntry>(StepListenerEntry{std::move(listener)});
    _stream->listeners.push_back(entry);
    // The handle holds the stream weakly, so it may be dropped after the reporter is gone and does
    // not keep the stream alive.
    return platform::Subscription(
        [weak = std::weak_ptr<Stream>(_stream), entry] {
            // Erasing only affects later publications; the flag also reaches deliveries already
            // queued with their own copy of the list.
            entry->live = false;
            if (auto stream = weak.lock()) std::erase(stream->listeners, entry);
        },
        [entry] { return entry->live; });
}

void DelegateReporter::followSteps(StepListener listener) {
    if (_stream->closed) return;
    _stream->listeners.push_back(std::make_shared<StepListenerEntry>(StepListenerEntry{std::move(listener)}));
}

bool DelegateReporter::stepsClosed() const { return _stream->closed; }

void DelegateReporter::_publish(const DelegateStep &step) {
    if (!_stream->closed && !_stream->listeners.empty())
        deliverStepLater(std::make_shared<const DelegateStep>(step), _stream->listeners);
    // Only `running` stays out of progress: a step begun as `waiting` adds its title at once.
    // Progress also goes on growing after the stream has closed, since the check above guards
    // delivery alone.
    if (step.state == DelegateStepState::running) return;
    const QString line = step.title.trimmed();
    // Only the last line is compared, so the titles A, A, B, A leave A, B, A.
    if (line.isEmpty() || (!_progress.isEmpty() && _progress.last() == line)) return;
    _progress.append(line);
    if (_progress.size() > kMaxProgress) _progress.removeFirst();
}

QString DelegateReporter::beginStep(const QString &title, std::optional<QString> detail, DelegateStepState state) {
    ++_counter;
    DelegateStep step{QStringLiteral("ds_") + QString::number(_counter), title, std::move(detail), state};
    _open.append(step);
    _publish(step);
    return step.id;
}

void DelegateReporter::logStep(const QString &title, std::optional<QString> detail, bool failed) {
    if (title.trimmed().isEmpty()) return;
    ++_counter;
    _publish(DelegateStep{QStringLiteral("ds_") + QString::number(_counter), title, std::move(detail),
                          failed ? DelegateStepState::failed : DelegateStepState::done});
}

void DelegateReporter::endStep(const QString &id, std::optional<QString> detail, bool failed, const QString &title) {
    // Stands in when no open step has this id, so the result is still published under the id the
    // caller gave.
    DelegateStep begun{id, title, std::nullopt, DelegateStepState::running};
    for (qsizetype i = 0; i < _open.size(); ++i) {
        if (_open[i].id == id) {
            // Taken off the open list before publishing, so closeSteps cannot report the same step
            // again as interrupted.
            begun = _open.takeAt(i);
            break;
        }
    }
    const DelegateStep settled =
        begun.copyWith(title, failed ? DelegateStepState::failed : DelegateStepState::done, std::move(detail));
    if (!settled.title.trimmed().isEmpty()) _publish(settled);
}

void DelegateReporter::closeSteps() {
    // Emptying the list first means a second call finds nothing to interrupt.
    const QList<DelegateStep> open = std::exchange(_open, {});
    for (const DelegateStep &step : open)
        _publish(DelegateStep{step.id, step.title + QStringLiteral(" — interrupted"), step.detail,
                              DelegateStepState::failed});
    // Must follow the loop: _publish sends nothing to listeners once this is set, so the
    // interruptions would be lost.
    _stream->closed = true;
    _stream->listeners.clear();
}

QStringList DelegateReporter::recentProgress(int count) const {
    if (_progress.size() > count) return _progress.mid(_progress.size() - count);
    return _progress;
}

QString DelegateReporter::_clip(const QString &text, int max) {
    if (text.size() > max) return text.left(max) + QStringLiteral("…");
    return text;
}

std::optional<QString> DelegateReporter::resultBlock(const Json *result) {
    if (!result || result->is_null() || result->empty()) return std::nullopt;
    QString text;
    if (result->is_object()) {
        // Only an object can yield text; an array or a bare string ends as absent. The 2000 limit
        // is applied before the lines are indented, so the indent does not count towards it.
        if (const Json *chosen = json::firstPresent(*result, {"stdout", "output", "content", "error", "result"}))
            text = _clip(json::text(chosen), 2000);
    }
    if (text.trimmed().isEmpty()) return std::nullopt;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) line.prepend(QStringLiteral("  "));
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> DelegateReporter::argsBlock(const Json &arguments) {
    if (!arguments.is_object()) return std::nullopt;
    QStringList lines;
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (it->is_null()) continue;
        const QString value = json::text(&*it);
        if (value.trimmed().isEmpty()) continue;
        // The limit holds for each value, not for the whole block.
        lines << QStringLiteral("  ") + fromStd(it.key()) + QStringLiteral(": ") + _clip(value, 800);
    }
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

QString DelegateReporter::_subjectOf(const Json &arguments) {
    if (!arguments.is_object()) return {};
    const Json *chosen =
        json::firstPresent(arguments, {"command", "code", "path", "query", "pattern", "url", "task", "brief"});
    if (!chosen) return {};
    const QString subject = oneLine(json::text(chosen));
    return subject.size() > 120 ? subject.left(120) + QStringLiteral("…") : subject;
}

} // namespace qh
