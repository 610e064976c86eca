#pragma once
#include <QString>
#include "platform/json.h"

namespace qh {

// The words of the LinkedIn sponsoring steps that other parts of the app repeat to the agent.
// Pure functions.
// Still to come: the sponsored-post browser's answers, rules, argument checks and refusals.
class LinkedInSponsorBrowser {
public:
    LinkedInSponsorBrowser() = delete;

    // What the agent does and says when a stuck step cannot be finished: the give-up call
    // (with the campaign when known) and the sentence for the person built from the error.
    static QString giveUpWords(const QString &campaignId, const QString &error);

    // The digits of an id: its trimmed text form, or the part after its last ":" (a URN); the
    // empty text unless that is all decimal digits.
    static QString digits(const Json &value);
};

} // namespace qh
