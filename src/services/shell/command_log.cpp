#include "services/shell/command_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

constexpr auto kRedactedMark = "[redacted]";

// Each rule keeps its first group (the name or the prefix) and drops the value after it.
const QList<EcmaRegex> &redactionRules() {
    static const QList<EcmaRegex> rules = {
        // Authorization: Bearer …, Basic …, or a bare "Bearer …" argument.
        EcmaRegex(QStringLiteral(R"((\b(?:bearer|basic|token)\s+)[A-Za-z0-9._~+/=\-]{8,})"), EcmaRegex::Global | EcmaRegex::IgnoreCase),
        // NAME=value where the name ends in a credential word: API_KEY=…, GH_TOKEN="…".
        EcmaRegex(QStringLiteral(R"((\b(?:[A-Za-z0-9]+_)*(?:(?:api)?key|token|secret|password|passwd|pwd)\s*=\s*)(?:"[^"]*"|'[^']*'|[^\s;&|]+))"), EcmaRegex::Global | EcmaRegex::IgnoreCase),
        // --password value, --token=value and the like.
        EcmaRegex(QStringLiteral(R"((--?(?:password|passwd|token|api-key|secret)(?:=|\s+))(?:"[^"]*"|'[^']*'|[^\s;&|]+))"), EcmaRegex::Global | EcmaRegex::IgnoreCase),
        // curl -u user:password, --user=user:password
        EcmaRegex(QStringLiteral(R"(((?:^|\s)(?:-u|--user)(?:=|\s+)["']?[^\s:"']+:)[^\s"']+)"), EcmaRegex::Global),
        // scheme://user:password@host
        EcmaRegex(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^\s:/@]+:)[^\s@/]+(?=@))"), EcmaRegex::Global),
    };
    return rules;
}

} // namespace

QString CommandLog::pathIn(const QString &workspace) {
    return workspace + QStringLiteral("/.agent-cache/commands.log");
}

QString CommandLog::redact(const QString &text) {
    QString out = text;
    for (const EcmaRegex &rule : redactionRules())
        out = rule.replace(out, QStringLiteral("$1") + QLatin1String(kRedactedMark));
    return out;
}

void CommandLog::append(const QString &workspace, const QString &record) {
    const QString path = pathIn(workspace);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return;
    const QFileInfo info(path);
    if (info.exists() && info.size() >= kRotateBytes) {
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path, older);
    }
    QFile file(path);
    // Created owner-only; an older, wider file is narrowed before anything more goes in.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (file.exists()) file.setPermissions(mode);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, mode)) return;
    // One write per record keeps concurrent runs' records whole.
    file.write(redact(record).toUtf8());
}

} // namespace qh
