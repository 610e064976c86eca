/*
 * Keeps the chat mode in one shared object and mirrors it to the preferences; changed() is sent
 * after a load that alters the mode and after every toggle.
 */
#include "services/chat/chat_mode_controller.h"

#include <QDebug>
#include "platform/async/error_text.h"
#include "platform/prefs/prefs.h"

namespace qh {

ChatModeController &ChatModeController::instance() {
    // Never deleted, so references to it stay valid until the process ends.
    static ChatModeController *shared = new ChatModeController;
    return *shared;
}

QCoro::Task<> ChatModeController::initializeMode() {
    try {
        const bool stored = platform::prefs::Prefs::instance().getBool(PrefKey, true);
        // Each chat opening loads it; the hub below reloads its lists on every notice.
        if (stored == _isPublic) co_return;
        _isPublic = stored;
        emit changed();
    } catch (...) {
        // A failed read leaves the current mode in place.
        qDebug().noquote() << "Error initializing chat mode: " + platform::errorText(std::current_exception());
    }
    co_return;
}

QCoro::Task<> ChatModeController::toggleMode() {
    // The flip comes first because _saveMode stores the member; a failed save is only logged, so
    // the new mode still holds for this run.
    _isPublic = !_isPublic;
    auto saving = _saveMode();
    co_await std::move(saving);
    emit changed();
}

QCoro::Task<> ChatModeController::_saveMode() {
    try {
        platform::prefs::Prefs::instance().setBool(PrefKey, _isPublic);
    } catch (...) {
        qDebug().noquote() << "Error saving chat mode: " + platform::errorText(std::current_exception());
    }
    co_return;
}

} // namespace qh
