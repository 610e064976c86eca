#pragma once
#include "platform/cloud/db/cloud_map.h"
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/device/dispatcher/device_browser.h"

namespace qh {

class AgentChrome;

// The browser_use device tool: runs one web task on the browser worker over its loopback
// protocol, against the agent's own browser, and hands the steps (with screenshots saved per
// step) and the final answer back to the agent. Risky steps wait for the person's approval.
// A stop of the tool step sends the worker a stop for the run. Sign-in by hand
// (account_sign_in) opens the account's own window through AccountSessions.
class BrowserUseTool : public DeviceBrowser {
public:
    BrowserUseTool();

    QCoro::Task<Json> run(Json arguments, Progress onProgress,
                          std::shared_ptr<platform::CancelSignal> stop = {}) override;
    QCoro::Task<Json> signIn(QString platform, QString account) override;
    // Asks the worker to stop the run; never fails.
    QCoro::Task<> stop(QString runId);
    // Passes the person's decision to the worker: true when it took it.
    QCoro::Task<bool> decide(QString approvalId, bool approved);

    static QString _label(const QString &action);
    static QString _friendlyError(const QString &error);
    static QString _approvalSentence(const QString &action, const QString &detail, const QString &url);
    // What the card of a paused step asks: a worker that asks the person a question ("ask")
    // gives its question as the card's words, so the card reads the question and not "ask?".
    static platform::cloud::CloudMap _cardFields(const QString &action, const QString &detail);
    // The screenshot's path relative to the product folder, or none.
    static std::optional<QString> _saveScreenshot(const QString &image, const QString &runId, int n);

    // BROWSER_WORKER_URL, else the local worker's address (BrowserRuntime::workerBase).
    QString workerUrl;
    // The agent browser asked for its DevTools address; the registered one when unset.
    std::shared_ptr<AgentChrome> chrome;
    // How long the run's stream may stay silent before the run is ended (tests shorten it).
    std::chrono::milliseconds idleLimit{std::chrono::minutes(10)};

private:
    QCoro::Task<Json> _drive(QString goal, QString runId, Json arguments, Progress onProgress);
};

} // namespace qh
