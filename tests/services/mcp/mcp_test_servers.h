#pragma once
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <pwd.h>
#include <unistd.h>
#include "services/mcp/mcp_server_config.h"

namespace qh::test {

// The pinned MCP servers that scripts/bootstrap puts into the build cache. The test main
// points HOME at a temporary folder, so the cache is found under the account's own home.
inline QString mcpServersModules() {
    QString cache = qEnvironmentVariable("QUARNHOLD_CACHE");
    if (cache.isEmpty()) {
        const passwd *pw = ::getpwuid(::getuid());
        if (!pw) return {};
        cache = QString::fromLocal8Bit(pw->pw_dir) + QStringLiteral("/.cache/quarnhold-build");
    }
    const QString modules = cache + QStringLiteral("/mcp-servers/node_modules");
    return QDir(modules).exists() ? modules : QString();
}

inline QString nodeProgram() { return QStandardPaths::findExecutable(QStringLiteral("node")); }

// The entry of a packaged server's main script, or empty when bootstrap has not installed it.
inline QString mcpServerScript(const QString &package, const QString &script) {
    const QString modules = mcpServersModules();
    if (modules.isEmpty()) return {};
    const QString path = modules + QStringLiteral("/@modelcontextprotocol/") + package + u'/' + script;
    return QFile::exists(path) ? path : QString();
}

inline McpServerConfigPtr stdioConfig(const QString &key, const QString &command, const QStringList &args,
                                      const QMap<QString, QString> &env = {}) {
    auto config = std::make_shared<McpServerConfig>();
    config->key = key;
    config->command = command;
    config->args = args;
    config->env = env;
    config->source = QStringLiteral("test");
    return config;
}

inline McpServerConfigPtr httpConfig(const QString &key, const QString &url, const QMap<QString, QString> &headers = {}) {
    auto config = std::make_shared<McpServerConfig>();
    config->key = key;
    config->type = QStringLiteral("http");
    config->url = url;
    config->headers = headers;
    config->source = QStringLiteral("test");
    return config;
}

// A scripted stdio MCP server: prints a banner, answers initialize and tools/list, and acts
// on tools/call by the tool's name ("echo", "fail", "exit", "silent", "ping-me"). MCP_FAKE_TOUCH
// names a file it tries to write at start; MCP_FAKE_MODE=exit-at-start leaves at once, saying why
// on stderr (MCP_FAKE_SECRET among it).
inline const char *kScriptedMcpServer = R"JS(
const readline = require('readline');
const mode = process.env.MCP_FAKE_MODE || '';
process.stdout.write('fake server starting up\n');
for (let i = 0; i < Number(process.env.MCP_FAKE_STDERR || 0); i++) process.stderr.write('err ' + i + '\n');
if (process.env.MCP_FAKE_TOUCH) { try { require('fs').writeFileSync(process.env.MCP_FAKE_TOUCH, 'x'); } catch (e) {} }
if (mode === 'exit-at-start') {
  process.stderr.write('Error: cannot find module \'left-pad\'\n');
  process.stderr.write('  token was ' + process.env.MCP_FAKE_SECRET + '\n');
  process.stderr.write('x'.repeat(500) + '\n');
  process.stderr.write('last words');
  process.exit(2);
}
const out = (m) => process.stdout.write(JSON.stringify(m) + '\n');
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const m = JSON.parse(line);
  if (m.method === 'initialize') {
    if (mode === 'init-error') return out({ jsonrpc: '2.0', id: m.id, error: { code: -32600, message: 'nope', data: [1, 'x'] } });
    return out({ jsonrpc: '2.0', id: m.id, result: { protocolVersion: '2024-11-05', capabilities: {}, serverInfo: { name: 'fake', version: '1' } } });
  }
  if (m.method === 'tools/list') {
    if (mode === 'list-error') return out({ jsonrpc: '2.0', id: m.id, error: { code: -1, message: 'no tools' } });
    return out({ jsonrpc: '2.0', id: m.id, result: { tools: [
      { name: 'echo', description: 'Echoes', inputSchema: { type: 'object' }, annotations: { readOnlyHint: true } },
      { description: 'nameless' },
      { name: 'snake', input_schema: { type: 'object', properties: { a: {} } } },
      7,
    ] } });
  }
  if (m.method === 'tools/call') {
    const name = m.params.name;
    if (name === 'echo') return out({ jsonrpc: '2.0', id: m.id, result: { content: [{ type: 'text', text: JSON.stringify(m.params.arguments) }] } });
    if (name === 'fail') return out({ jsonrpc: '2.0', id: m.id, result: { isError: true, content: [{ type: 'text', text: '  ' }, { type: 'text', text: 'it broke' }] } });
    if (name === 'rpc-error') return out({ jsonrpc: '2.0', id: m.id, error: { code: 5, message: 'bad' } });
    if (name === 'ping-me') { out({ jsonrpc: '2.0', id: 'srv-1', method: 'ping' }); out({ jsonrpc: '2.0', id: 999, result: {} }); return out({ jsonrpc: '2.0', id: m.id, result: { content: [] } }); }
    if (name === 'exit') { process.stderr.write('leaving now\n'); process.exit(3); }
    if (name === 'silent') return;
  }
});
)JS";

} // namespace qh::test
