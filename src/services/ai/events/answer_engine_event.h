#pragma once
#include <QString>
#include <memory>
#include <optional>
#include "platform/json.h"

namespace qh {

// One event of an agent turn as the chat shows and stores it. The family of subclasses is
// closed; code that handles events tests the concrete class (dynamic_cast). Events never
// change once made and are shared as pointers to const: a change is a new event.
class AnswerEngineEvent {
public:
    virtual ~AnswerEngineEvent() = default;
    // The subclass's name, as the stored placeholder of an unstored kind names it.
    virtual QString className() const = 0;

    // Reads one event map. The type, when absent, is the map's "type". Never absent; a value of
    // the wrong kind where the kind is fixed, or a text parseJson refused, throws EventFormatError.
    static std::shared_ptr<const AnswerEngineEvent> fromSse(const std::optional<QString> &type, const Json &json);

    template <class T>
    const T *as() const { return dynamic_cast<const T *>(this); }

protected:
    AnswerEngineEvent() = default;
    AnswerEngineEvent(const AnswerEngineEvent &) = default;
    AnswerEngineEvent &operator=(const AnswerEngineEvent &) = default;
};

using AnswerEngineEventPtr = std::shared_ptr<const AnswerEngineEvent>;

} // namespace qh
