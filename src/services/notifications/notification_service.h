#pragma once
#include <QObject>

namespace qh {

// The notification service's entry points that the shared controls call. The notifications
// subsystem registers its own instance; without one, openAgent goes to the agent dock.
class NotificationService : public QObject {
    Q_OBJECT
public:
    explicit NotificationService(QObject *parent = nullptr);
    ~NotificationService() override;

    // Opens the agent chat with no conversation and no initial message. Started, not awaited.
    static void openAgent();

protected:
    virtual void openAgentNow();
};

} // namespace qh
