#pragma once
#include <QString>
#include <optional>
#include "services/requests/action_required_item.h"

namespace qh {

// How an approval event that sends a WhatsApp message reads: heading, message, attachment.
class WhatsAppSendWords {
public:
    WhatsAppSendWords() = delete;
    static bool isSend(const ActionRequiredItem &item);
    static QString heading(const ActionRequiredItem &item);
    static QString attachment(const ActionRequiredItem &item);
    // The message that will be sent.
    static QString text(const ActionRequiredItem &item);
    // The edited text that goes with a yes, or none to send the message as it is.
    static std::optional<QString> editedForYes(const QString &message, const QString &boxText, bool configHasText);
};

} // namespace qh
