#pragma once
#include <QString>
#include <optional>
#include <stdexcept>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

class Loop;

// The card cannot take this assignment; the message is shown to the person as it is.
class AssignmentRefused : public std::runtime_error {
public:
    explicit AssignmentRefused(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Turns handing a card to someone into the card fields to write, checked against the card as
// stored at the time of the write.
class ActivityAssignment {
public:
    ActivityAssignment() = delete;

    // Throws AssignmentRefused when the card cannot take work.
    static Json fields(const Loop &card, const std::optional<QString> &assignee, const std::optional<Json> &task,
                       platform::Timestamp now);
    // The edited fields with the assignment worked out on the card as it will be after the edit.
    static Json editFields(const Loop &card, const Json &edited, const std::optional<QString> &assignee,
                           const std::optional<Json> &task, platform::Timestamp now);
};

} // namespace qh
