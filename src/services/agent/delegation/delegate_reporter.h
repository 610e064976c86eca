#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include "platform/async/subscription.h"
#include "platform/json.h"
#include "services/agent/delegation/delegate_step.h"

namespace qh {

// How background work (a sub-agent task, a coding job) reports what it does: a live stream of
// steps for the chat, and a short rolling list of settled step titles for the model's tool
// results. Each work record has its own.
//
// Steps reach listeners on a later turn of the event loop, in publication order; progress and
// the open steps change at once. A listener receives only steps published after it subscribed.
class DelegateReporter {
public:
    using StepListener = std::function<void(const std::shared_ptr<const DelegateStep> &)>;

    // Progress keeps at most this many lines: snapshots go into the model's context on every call.
    static constexpr int kMaxProgress = 60;

    DelegateReporter();
    virtual ~DelegateReporter();
    DelegateReporter(const DelegateReporter &) = delete;
    DelegateReporter &operator=(const DelegateReporter &) = delete;

    // Listens until the handle is dropped or the stream closes.
    platform::Subscription listenSteps(StepListener listener);
    // Listens for the life of the stream.
    void followSteps(StepListener listener);
    bool stepsClosed() const;

    // Opens a step and gives its id. A blank title is published as it is.
    QString beginStep(const QString &title, std::optional<QString> detail = std::nullopt,
                      DelegateStepState state = DelegateStepState::running);
    // Publishes a step settled at once; a blank title publishes nothing and uses up no id.
    void logStep(const QString &title, std::optional<QString> detail = std::nullopt, bool failed = false);
    // Settles an open step (or one never begun, under the given id). The detail stays the old
    // one when none is given; a blank title publishes nothing, though the step is closed.
    void endStep(const QString &id, std::optional<QString> detail, bool failed, const QString &title);
    // Fails every open step (" — interrupted") and closes the stream for good.
    void closeSteps();

    // The last `count` progress lines, oldest first.
    QStringList recentProgress(int count = 8) const;
    const QStringList &progress() const { return _progress; }
    // Steps begun and not yet ended, in the order they were begun.
    const QList<DelegateStep> &openSteps() const { return _open; }

    // A clipped, indented excerpt of a tool result; absent when there is nothing to show.
    static std::optional<QString> resultBlock(const Json *result);
    // The arguments one indented line each; absent when none has a value.
    static std::optional<QString> argsBlock(const Json &arguments);
    // The one value that best says what a tool call is about, on one line.
    static QString _subjectOf(const Json &arguments);
    static QString _clip(const QString &text, int max);

protected:
    // The single path by which every step is sent.
    void _publish(const DelegateStep &step);

private:
    struct Stream;
    std::shared_ptr<Stream> _stream;
    QStringList _progress;
    QList<DelegateStep> _open;
    int _counter = 0;
};

} // namespace qh
