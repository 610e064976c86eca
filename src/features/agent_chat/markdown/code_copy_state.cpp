/*
 * Shows a successful copy by setting the copied flag and starting a 2 s timer that takes it back;
 * the handles are kept so the destructor can cancel what is pending.
 */
#include <QPointer>
#include <chrono>
#include "features/agent_chat/chat_clipboard.h"
#include "features/agent_chat/markdown/code_copy_state.h"

namespace qh {

CodeCopyState::CodeCopyState(QObject *parent) : QObject(parent) {}

CodeCopyState::~CodeCopyState() {
    for (platform::TimerHandle &t : _timers) t.cancel();
}

void CodeCopyState::copy(const QString &text) {
    if (!ChatClipboard::copy(text)) return;  // nothing copied: the label stays at "Copy"
    setCopied(true);
    QPointer<CodeCopyState> self(this);
    _timers.append(platform::Clock::current().singleShot(std::chrono::seconds(2), [self] {
        if (self) self->setCopied(false);
    }));
    // Finished timers are swept out here, so the list does not grow with each tap.
    _timers.removeIf([](const platform::TimerHandle &t) { return !t.isActive(); });
}

void CodeCopyState::setCopied(bool copied) {
    if (copied == _copied) return;
    _copied = copied;
    emit copiedChanged();
}

} // namespace qh
