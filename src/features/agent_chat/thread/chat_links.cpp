/*
 * Passes a link that meets the shared link check to a replaceable opener, whose own result is
 * ignored.
 */
#include <QDesktopServices>
#include "features/agent_chat/markdown/agent_chat_ui_elements.h"
#include "features/agent_chat/thread/chat_links.h"

namespace qh {

ChatLinks::ChatLinks(QObject *parent)
    : QObject(parent), _opener([](const QUrl &url) { return QDesktopServices::openUrl(url); }) {}

bool ChatLinks::open(const QString &href) {
    if (!AgentChatUIElements::isSafeLinkTarget(href)) return false;
    // Strict parsing rejects a malformed address instead of repairing it.
    _opener(QUrl(href, QUrl::StrictMode));
    return true;
}

} // namespace qh
