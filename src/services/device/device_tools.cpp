#include "services/device/device_tools.h"
#include "platform/time/clock.h"

namespace qh {

DeviceTools::DeviceTools() : DeviceTools(Options()) {}

DeviceTools::DeviceTools(Options options)
    : attended(options.attended), agentId(std::move(options.agentId)), conversationId(std::move(options.conversationId)) {}

void DeviceTools::beginRun(const QString &previousAnswer, const QString &personMessage, const QStringList &personsWords) {
    _personsMessages = personsWords;
    _personMessage = personMessage.trimmed();
    _runStamp = QString::number(platform::Clock::current().now().micros());
    _previousAnswer = previousAnswer;
    _allowedInRun.clear();
    resetWipeWatch();
}

void DeviceTools::planRound(const RoundPlan &) {}

void DeviceTools::newConversation() {
    outsideWordsSeen = false;
    _personsMessages.clear();
    _personMessage.clear();
    _previousAnswer.clear();
    resetWipeWatch();
    forgetCreatedInConversation();
}

} // namespace qh
