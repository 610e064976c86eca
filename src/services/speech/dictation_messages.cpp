/*
 * Shows a dictation message by filling in a platform message with a fixed duration and handing it
 * to the navigator's snackbar.
 */
#include "services/speech/dictation_messages.h"

#include "platform/registry/message_host.h"
#include "platform/registry/navigator.h"

namespace qh {

void showDictationSnackbar(const QString &kind, const QString &title, const QString &text) {
    platform::Message m;
    m.kind = kind;
    m.title = title;
    m.text = text;
    m.duration = std::chrono::seconds(3);
    platform::Navigator::instance().snackbar().show(std::move(m));
}

} // namespace qh
