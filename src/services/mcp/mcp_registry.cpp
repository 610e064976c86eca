#include "services/mcp/mcp_registry.h"

#include <QDir>
#include <QFile>

#include "platform/json_fields.h"
#include "platform/prefs/kv_box.h"

namespace qh {

namespace {

QString mcpHomeFolder() {
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString browserKindText(const QString &key) {
    QString kept;
    for (const QChar c : key.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) kept.append(c);
    return kept;
}

} // namespace

McpRegistry &McpRegistry::instance() {
    static McpRegistry registry;
    return registry;
}

QString McpRegistry::quarnholdConfigFile() {
    const QString home = mcpHomeFolder();
    if (home.isEmpty()) return {};
    QDir().mkpath(home + QStringLiteral("/.quarnhold"));
    return home + QStringLiteral("/.quarnhold/mcp.json");
}

bool McpRegistry::isEnabled(const QString &key) {
    return !platform::prefs::KvBox::instance().getStringList(DisabledKey, {}).contains(key);
}

QCoro::Task<Json> McpRegistry::advertisedApps() {
    Json apps = Json::array();
    const QString path = quarnholdConfigFile();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) co_return apps;
    const Json config = parseJson(file.readAll());
    const Json *servers = json::member(config, "mcpServers");
    if (!servers || !servers->is_object()) co_return apps;
    for (auto it = servers->begin(); it != servers->end(); ++it) {
        const QString key = fromStd(it.key());
        if (!isEnabled(key)) continue;
        apps.push_back(Json{{"key", it.key()}, {"running", false}});
    }
    co_return apps;
}

std::optional<QString> preferredBrowserApp(const Json &apps) {
    if (!apps.is_array()) return std::nullopt;
    for (const Json &app : apps) {
        if (!app.is_object() || json::isFalse(app, "enabled")) continue;
        const Json *key = json::present(app, "key");
        const QString name = json::text(key ? key : json::member(app, "name"));
        const QString kind = browserKindText(name);
        if (kind.contains(QLatin1String("browseros")) || kind.contains(QLatin1String("browserclaw"))) return name;
    }
    return std::nullopt;
}

} // namespace qh
