#include "desktop/voice/desktop_voice_service.h"

#include <QDebug>

#include "desktop/agent/agent_dock_controller.h"
#include "platform/async/fire_and_forget.h"
#include "platform/registry/process_instance.h"

namespace qh {

DesktopVoiceService::DesktopVoiceService()
    : registerHotKey([](const QString &) { return QStringLiteral("global hot keys are not available on this desktop"); }) {}

DesktopVoiceService &DesktopVoiceService::instance() { return platform::processInstance<DesktopVoiceService>(); }

void DesktopVoiceService::start() {
    if (std::exchange(_started, true)) return;
    auto attempt = [this](const QString &name) -> QString {
        try {
            return registerHotKey ? registerHotKey(name) : QString();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    };
    const QString pushToTalk = attempt(QStringLiteral("push-to-talk"));
    if (!pushToTalk.isEmpty()) qDebug().noquote() << "[voice] push-to-talk unavailable: " + pushToTalk;
    const QString agent = attempt(QStringLiteral("summon-agent"));
    if (!agent.isEmpty()) qDebug().noquote() << "[voice] agent hotkey unavailable: " + agent;
}

void DesktopVoiceService::pushToTalk() {
    platform::fireAndForget(AgentDockController::instance().open(), QStringLiteral("[voice] push-to-talk"));
    qDebug().noquote() << "[voice] push-to-talk: no speech recogniser on this desktop yet";
}

} // namespace qh
