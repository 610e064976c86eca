#pragma once
#include <QObject>
#include <chrono>
#include <qcorotask.h>
#include "server/route_table.h"
#include "server/server_context.h"

namespace qh::server {

// The model proxy: each inference call of the app is forwarded, streamed, to the
// OpenAI-compatible Chat Completions endpoint configured on this computer (ModelSettings), and
// the endpoint's chunks come back as the proxy's events: text, reasoning, whole tool calls,
// done with usage, or one error with a typed failure.
//
// Refusals the app's client retries (429, 5xx) keep their own retryable status when they come
// before the stream starts, so the client waits and tries again; everything else goes out as
// the stream's error event. The client hanging up aborts the endpoint's request at once.
class ModelProxy : public QObject {
    Q_OBJECT
public:
    struct Limits {
        // How long the endpoint may take to start answering (a local model reads the whole
        // prompt first), and how long it may then go without a real event (comments and
        // keep-alive bytes do not count).
        std::chrono::seconds headWait{300};
        std::chrono::seconds idle{120};
        // Answers that come within this time keep their own status; later ones go into the stream.
        std::chrono::milliseconds headGrace{5000};
        // A comment line while the endpoint is silent, so the app's own 60-second watchdog does
        // not end a call the proxy still waits on.
        std::chrono::seconds keepAlive{15};
        // The longest one call may stream, however lively the endpoint looks.
        std::chrono::seconds total{30 * 60};
        std::chrono::seconds modelsWait{8};
    };

    explicit ModelProxy(ServerContext &context, QObject *parent = nullptr);
    ~ModelProxy() override;

    void addRoutes(RouteTable &routes);
    void setLimits(Limits limits) { _limits = limits; }

    static constexpr const char *InferencePath = "/api/agent/inference";
    static constexpr const char *ModelsPath = "/api/ai-agent/models";
    // The website's studio catalogue: the same models, read by the settings sheet.
    static constexpr const char *StudioModelsPath = "/api/studio/models";

private:
    ServerContext &_context;
    Limits _limits;
};

} // namespace qh::server
