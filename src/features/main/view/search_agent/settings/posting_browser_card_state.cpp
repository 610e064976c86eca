#include "features/main/view/search_agent/settings/posting_browser_card_state.h"

#include <QFileInfo>
#include <QPointer>
#include "platform/async/fire_and_forget.h"
#include "platform/json_fields.h"
#include "services/device/browser/agent_chrome.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

PostingBrowserCardState::PostingBrowserCardState(QObject *parent) : QObject(parent) {}

QString PostingBrowserCardState::labelOfProgram(const QString &program) {
    const QString name = QFileInfo(program).fileName().toLower();
    if (name.isEmpty()) return {};
    if (name.startsWith(QLatin1String("google-chrome"))) return QStringLiteral("Google Chrome");
    if (name.startsWith(QLatin1String("microsoft-edge"))) return QStringLiteral("Microsoft Edge");
    if (name.startsWith(QLatin1String("brave"))) return QStringLiteral("Brave");
    return QStringLiteral("Chromium");
}

QString PostingBrowserCardState::sentenceOf(bool loaded, const std::optional<Browser> &browser, bool waitingForInstall) {
    if (!loaded) return QStringLiteral("Checking...");
    if (browser && browser->kind == QLatin1String("browseros")) return QStringLiteral("Posting and the agent use BrowserOS (stays signed in).");
    if (browser && browser->kind == QLatin1String("browseros-off")) return QStringLiteral("BrowserOS is installed but turned off for Quarnhold.");
    QString text = waitingForInstall ? QStringLiteral("Install BrowserOS, then come back here: Quarnhold connects it by itself.")
                                     : QStringLiteral("Posting and the agent use BrowserOS. Get it and install it, and Quarnhold connects it by itself.");
    if (browser && browser->kind == QLatin1String("chrome")) {
        const QString name = browser->label == QLatin1String("Google Chrome") ? QStringLiteral("Chrome") : browser->label;
        text += QStringLiteral(" Until then, posting uses Quarnhold's own ") + name + QStringLiteral(" window.");
    }
    return text;
}

void PostingBrowserCardState::load() { platform::fireAndForget(_load(), QStringLiteral("[posting-browser]")); }

QCoro::Task<> PostingBrowserCardState::_load() {
    QPointer<PostingBrowserCardState> self(this);
    co_await McpRegistry::instance().ensureLoaded();
    const Json apps = co_await McpRegistry::instance().status();
    if (!self) co_return;
    std::optional<Browser> browser;
    if (qEnvironmentVariable("QUARNHOLD_POSTING_BROWSER") != QLatin1String("chrome") && preferredBrowserApp(apps))
        browser = Browser{QStringLiteral("browseros"), QStringLiteral("BrowserOS")};
    else if (const QString label = labelOfProgram(AgentChrome::findBrowserProgram()); !label.isEmpty())
        browser = Browser{QStringLiteral("chrome"), label};
    self->_browser = browser;
    self->_loaded = true;
    emit self->changed();
}

} // namespace qh
