#pragma once
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include "platform/json.h"
#include "recorded_request.h"

namespace qh::test {

// What one kind of prompt must carry to the model, read off the Chat Completions request. A
// scripted endpoint answers anything, so only this catches a prompt that lost its context.
//
//   PromptContract{.kind = "story beat", .fromPerson = {"Can I stay the night"}, .earlier = {"Nell says"}}
struct PromptContract {
    QString kind;               // named in every breach
    QString recognisedBy;       // a text of the system message that marks this kind of prompt
    QStringList fromPerson;     // each in a message of the person ("user" role)
    QStringList earlier;        // each in a turn (not the system message) before the last one, in this order
    QStringList carries;        // each in some message, any role
    QStringList tools;          // each offered by name under "tools"
    QStringList never;          // in no message (an empty placeholder, a raw id)

    // Whether the request is of this kind: its system message holds `recognisedBy` (every
    // request when that is empty).
    bool recognises(const Json &request) const;
    // What the request lacks, one line each; empty when it meets the contract.
    QStringList breaches(const Json &request) const;
};

// The texts of a request's messages in order, with their roles ("user: …").
QStringList promptMessages(const Json &request);

::testing::AssertionResult meets(const Json &request, const PromptContract &contract);
::testing::AssertionResult meets(const RecordedRequest &request, const PromptContract &contract);
// Some request of the contract's kind meets it; the failure names the breaches of the nearest miss.
::testing::AssertionResult someMeets(const QList<RecordedRequest> &requests, const PromptContract &contract);

} // namespace qh::test
