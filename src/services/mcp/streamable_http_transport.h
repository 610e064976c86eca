#pragma once
#include <QStringList>
#include <chrono>
#include <optional>
#include "platform/async/cancellation_token.h"
#include "services/mcp/mcp_transport.h"

namespace qh {

// Posts each message to the server's URL and reads the answer as JSON or as an event
// stream, keeping the MCP session header. Only posts: no GET stream, no DELETE, no resume.
class StreamableHttpTransport final : public McpTransport {
public:
    explicit StreamableHttpTransport(McpServerConfigPtr config);

    QCoro::Task<> start() override;
    QCoro::Task<> send(Json message) override;
    QCoro::Task<> stop() override;
    QString diagnosticTail() const override { return _notes.join(u'\n'); }
    void onInitialized(const QString &protocolVersion) override;

    std::optional<QString> sessionId() const { return _sessionId; }
    QString protocolVersion() const { return _protocolVersion; }

    static constexpr int NoteLines = 40;
    static constexpr std::chrono::seconds ConnectTimeout{20};

    // Emits the body's message, or each object of a batch; notes a body that is no JSON.
    void _emitJson(const QString &text);
    // Emits every event's joined "data:" lines; throws on a body that is not UTF-8.
    void _readSse(const QByteArray &body);
    void _note(const QString &line);

private:
    QCoro::Task<> post(Json message);

    McpServerConfigPtr _config;
    QStringList _notes;
    std::shared_ptr<platform::CancellationToken> _client;  // the open client; cancelling aborts requests
    std::optional<QString> _sessionId;
    QString _protocolVersion = ProtocolVersion;
    bool _closed = false;
};

} // namespace qh
