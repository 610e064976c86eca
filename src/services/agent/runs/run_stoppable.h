#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

class LoopRun;
class RunContext;

// The body of a tool step: runs with a context whose zqToolCancel is the step's token. It
// takes the context by value: the body may outlive the caller's wait.
using StoppableBody = std::function<QCoro::Task<Json>(RunContext)>;

// Runs one tool step so that the person can stop it: gives the body's result, or the stopped
// result as soon as the step's token fires (from the turn's stop or stopCurrentTool). The
// body is not aborted: it goes on, and a result it gives after the stop is dropped. An error
// of the body reaches the caller. Whatever the body holds must outlive it (shared ownership).
QCoro::Task<Json> runStoppable(std::shared_ptr<LoopRun> run, RunContext context, QString label, StoppableBody body);

} // namespace qh
