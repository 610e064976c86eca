#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh::browserworker {

// One next step as the model chose it, checked before it is taken.
struct RunAction {
    enum class Kind { Navigate, Click, Type, Select, Scroll, Wait, Extract, Ask, Done };
    Kind kind = Kind::Done;
    int index = 0;
    QString url;
    QString text;     // type: the text; select: the option; ask: the question; done: the result
    bool submit = false;
    bool down = true;
    int seconds = 1;
    QString thought;

    // The action of the model's answer (a JSON object, bare or in prose), or why it is not one.
    static struct ParsedAction parse(const QString &modelText);

    // The name streamed in the step event (the app's label table knows these).
    QString eventName() const;
    // One line for the run's history and the step's detail.
    QString describe() const;
};

struct ParsedAction {
    std::optional<RunAction> action;
    QString problem;
};

// The instructions the model gets with every step.
const char *runInstructions();

} // namespace qh::browserworker
