/*
 * Writes text to the application's clipboard; an empty text leaves what was copied before in
 * place.
 */
#include <QClipboard>
#include <QGuiApplication>
#include "features/agent_chat/chat_clipboard.h"

namespace qh {

bool ChatClipboard::copy(const QString &text) {
    if (text.isEmpty()) return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(text);
    return true;
}

} // namespace qh
