#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh {

// A remote device's ask as one approval card pushed to the person's phone.
struct RemoteCard {
    QString id;
    QString action;
    QString detail;
    std::optional<Json> requester;
    QString tool;
    // "device://" + the tool.
    QString target;
};

// Where remote asks are put to the person: the browser approval cards. Registered in the
// service registry by the layer that owns the cards.
class RemoteCardDesk {
public:
    virtual ~RemoteCardDesk() = default;
    // Raises the card unattended (pushed to the person's devices) and answers whether a device
    // was reached. onDecision is called once with the person's yes or no.
    virtual QCoro::Task<bool> raise(RemoteCard card, std::function<void(bool approved)> onDecision) = 0;
    // The card was answered: take it off the person's devices.
    virtual QCoro::Task<> settle(QString id) = 0;
    // Nobody can act on the card any more: expire it everywhere, so a late yes does nothing.
    virtual QCoro::Task<> expire(QString id) = 0;
};

} // namespace qh
