#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The model proxy's refusal of a turn for lack of credits.
struct CreditRefusal {
    struct Suggestion {
        std::optional<double> credits;
        QString label;
        QString model;  // never empty
    };

    QString message;
    std::optional<double> required;
    std::optional<double> available;
    QString model;
    QString modelLabel;
    std::optional<Suggestion> suggestion;

    // Absent for anything but a refusal map (its "detail" map when it has one).
    static std::optional<CreditRefusal> parse(const Json *value);
    bool hasWords() const { return !message.isEmpty(); }
    // "Use <label or model> for this", or the empty text without a suggestion.
    QString suggestionButton() const;

    // A number as it is, a text parsed as a number; absent otherwise.
    static std::optional<double> number(const Json *value);
    // Absent gives the empty text, anything else its string form trimmed.
    static QString _s(const Json *value);
};

} // namespace qh
