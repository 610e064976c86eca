/*
 * Lists the servers held by McpRegistry for a QML panel and lets the person add, import, approve
 * and switch them. _rows keeps the registry's last status answer; a change goes to the registry or
 * the installer first and is then read back through _reread or _refresh. Work that waits for a yes
 * sits in the pending members, described by a card in _pending, and confirmPending picks the
 * coroutine by which member is filled. So whoever fills one must empty the others. Coroutines test
 * a QPointer before touching members after a suspension, since the panel may be gone.
 */
#include "features/agent_chat/settings/mcp_apps_panel_state.h"

#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include "platform/async/fire_and_forget.h"
#include "platform/os/pickers.h"
#include "platform/json_fields.h"
#include "services/mcp/mcp_registry.h"

namespace qh {

namespace {
constexpr auto McpAppsPanelTag = "[mcp-panel]";

// A word of a command line, quoted when it would not read back as one word.
QString shellWord(const QString &word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch()) return word;
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s', and my file becomes 'my file'. An
    // empty word comes out as ''.
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}
} // namespace

McpAppsPanelState::McpAppsPanelState(QObject *parent) : QObject(parent) {
    fetch = [](QUrl url) { return platform::net::get(std::move(url), CapabilityInstaller::FetchTimeout); };
}

// The order of the tests is the precedence: running wins over exited, and exited over an error
// text. needsApproval is looked at only after these. A running row without a toolCount reads as 0
// tools, and a count of 1 as 1 tool.
QString McpAppsPanelState::statusLine(const Json &row) {
    const bool enabled = json::isTrue(row, "enabled");
    if (enabled && json::isTrue(row, "running")) {
        const qint64 count = json::optInt(json::member(row, "toolCount")).value_or(0);
        return QString::number(count) + (count == 1 ? QStringLiteral(" tool") : QStringLiteral(" tools"));
    }
    if (enabled && json::isTrue(row, "exited")) return QStringLiteral("exited");
    if (enabled && !json::text(row, "error").isEmpty()) return QStringLiteral("failed");
    if (json::isTrue(row, "needsApproval")) return QStringLiteral("off — from a file Quarnhold does not own");
    return enabled ? QStringLiteral("not started yet") : QStringLiteral("off");
}

// Blank and non-string names are dropped before the count, so the number at the end is of names
// that could have been listed: eight usable names are listed in full, ten give the first eight and
// then "and 2 more".
QString McpAppsPanelState::toolsLine(const Json &row) {
    constexpr qsizetype shown = 8;
    QStringList names;
    if (const Json *list = json::array(json::member(row, "toolNames")))
        for (const Json &n : *list)
            if (n.is_string() && !QString::fromStdString(n.get<std::string>()).trimmed().isEmpty())
                names << QString::fromStdString(n.get<std::string>()).trimmed();
    if (names.size() <= shown) return names.join(QStringLiteral(", "));
    return names.mid(0, shown).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(names.size() - shown);
}

// Looks at the error text and not at exited, so an enabled row whose status reads exited is bad
// when it carries an error and idle when it does not.
QString McpAppsPanelState::toneOf(const Json &row) {
    const bool enabled = json::isTrue(row, "enabled");
    if (enabled && json::isTrue(row, "running")) return QStringLiteral("good");
    if (enabled && !json::text(row, "error").isEmpty()) return QStringLiteral("bad");
    return QStringLiteral("idle");
}

// The sandboxed field does two jobs: its presence is what rows() passes on as local, and its value
// says which line applies. Without the field there is no line.
QString McpAppsPanelState::sandboxLine(const Json &row) {
    if (!json::present(row, "sandboxed")) return QString();
    if (json::isFalse(row, "sandboxed"))
        return QStringLiteral("Runs outside the sandbox: it can reach everything you can");
    return QStringLiteral("Runs in the sandbox: it sees no credentials and writes only in the Quarnhold folder");
}

QString McpAppsPanelState::networkLine(const Json &row) {
    // Outside the sandbox there is no network line, because sandboxLine already says that
    // everything can be reached.
    if (!json::present(row, "sandboxed") || json::isFalse(row, "sandboxed")) return QString();
    if (json::isTrue(row, "hostNetwork")) return QStringLiteral("Reaches this computer's own services too (loopback, local network)");
    return QStringLiteral("Reaches the internet, not this computer's own services");
}

QString McpAppsPanelState::errorLine(const Json &row) {
    if (!json::isTrue(row, "enabled")) return QString();
    QStringList lines;
    if (const Json *list = json::array(json::member(row, "stderr")))
        for (const Json &line : *list) lines << json::scalarText(&line);
    // The server's own last words, unless the app knows what went wrong (a folder the sandbox hides).
    if (json::isTrue(row, "exited") && !lines.isEmpty() && !json::isTrue(row, "errorExplains")) return lines.join(u'\n');
    return json::text(row, "error");
}

namespace {
// Builds what the person reads before agreeing, for an approval as well as for an import. A url
// wins: the command is then not shown at all. For a key notes with command npx and arguments -y
// and my pkg the line is notes: npx -y 'my pkg'. Variables are listed by name only, so their
// values stay off the card.
QStringList mcpRunsLines(const QString &key, const QString &transport, const QString &url, const QString &command,
                         const QStringList &args, const QStringList &envNames) {
    QStringList words;
    if (!url.isEmpty()) {
        words << transport << url;
    } else {
        words << shellWord(command);
        for (const QString &arg : args) words << shellWord(arg);
    }
    QStringList lines{key + QStringLiteral(": ") + words.join(u' ')};
    if (!envNames.isEmpty()) lines << QStringLiteral("with its own variables: ") + envNames.join(QStringLiteral(", "));
    return lines;
}

QStringList mcpTexts(const Json &approval, const char *name) {
    QStringList texts;
    if (const Json *list = json::array(json::member(approval, name)))
        for (const Json &item : *list) texts << json::scalarText(&item);
    return texts;
}
} // namespace

QStringList McpAppsPanelState::runsLines(const McpServerConfig &config) {
    return mcpRunsLines(config.key, config.type, config.url.value_or(QString()), config.command, config.args, config.env.keys());
}

// Reads the same facts from the registry's approval as runsLines does from a config, so both cards
// describe a server in the same way. _import builds a card with the same five fields.
QVariantMap McpAppsPanelState::approvalCard(const Json &approval) {
    const QStringList lines = mcpRunsLines(json::text(approval, "key"), json::text(approval, "transport"), json::text(approval, "url"),
                                           json::text(approval, "command"), mcpTexts(approval, "args"), mcpTexts(approval, "envNames"));
    return QVariantMap{{"title", QStringLiteral("Turn on this application? It runs:")},
                       {"lines", lines},
                       {"link", json::text(approval, "source")},
                       {"confirm", QStringLiteral("Turn on")},
                       {"note", QStringLiteral("It comes from a file Quarnhold does not own. Turn it on only if you set it up "
                                               "yourself. It runs in the sandbox.")}};
}

// Used for entries fetched from a link. Unlike mcpRunsLines it writes each variable with its value
// in front of the command: LANG set to C, command node and argument server.js give LANG=C node
// server.js.
QString McpAppsPanelState::commandLine(const CapabilityInstaller::ServerEntry &entry) {
    if (entry.url) return entry.type + QStringLiteral(" ") + *entry.url;
    QStringList words;
    for (const auto &[name, value] : entry.env) words << shellWord(name + u'=' + value);
    words << shellWord(entry.command);
    for (const QString &arg : entry.args) words << shellWord(arg);
    return words.join(u' ');
}

QVariantList McpAppsPanelState::rows() const {
    QVariantList out;
    for (const Json &row : _rows) {
        // stdio is blanked below, so only other transports get named. The sandboxed value is true
        // for a row that lacks the field, so it has a meaning only together with local.
        const QString transport = json::text(row, "transport");
        out << QVariantMap{{"key", json::text(row, "key")},
                           {"enabled", json::isTrue(row, "enabled")},
                           {"running", json::isTrue(row, "running")},
                           {"status", statusLine(row)},
                           {"tools", json::isTrue(row, "running") ? toolsLine(row) : QString()},
                           {"tone", toneOf(row)},
                           {"transport", transport == QLatin1String("stdio") ? QString() : transport},
                           {"offReason", json::text(row, "offReason")},
                           {"local", json::present(row, "sandboxed") != nullptr},
                           {"sandboxed", !json::isFalse(row, "sandboxed")},
                           {"sandboxLine", sandboxLine(row)},
                           {"hostNetwork", json::isTrue(row, "hostNetwork")},
                           {"networkLine", networkLine(row)},
                           // A foreign entry's exemptions wait until the person turned it on.
                           {"needsApproval", json::isTrue(row, "needsApproval")},
                           {"error", errorLine(row)}};
    }
    return out;
}

void McpAppsPanelState::refresh() { platform::fireAndForget(_refresh(), QString::fromLatin1(McpAppsPanelTag)); }

// Loads the registry before asking for its status and keeps _loading on for both. An answer that
// is not an array becomes an empty list, because rows() walks _rows as one.
QCoro::Task<> McpAppsPanelState::_refresh() {
    QPointer<McpAppsPanelState> self(this);
    _loading = true;
    emit changed();
    co_await McpRegistry::instance().load();
    if (!self) co_return;
    const Json rows = co_await McpRegistry::instance().status();
    if (!self) co_return;
    self->_rows = rows.is_array() ? rows : Json::array();
    self->_loading = false;
    emit self->changed();
}

QCoro::Task<> McpAppsPanelState::_reread() {
    QPointer<McpAppsPanelState> self(this);
    const Json rows = co_await McpRegistry::instance().status();
    if (!self) co_return;
    self->_rows = rows.is_array() ? rows : Json::array();
    emit self->changed();
}

void McpAppsPanelState::probe(const QString &key) { platform::fireAndForget(_probe(key), QString::fromLatin1(McpAppsPanelTag)); }

QCoro::Task<> McpAppsPanelState::_probe(QString key) {
    QPointer<McpAppsPanelState> self(this);
    // Marks the row being probed until the new status has been read, so the mark goes only when
    // the result can be seen.
    _probingKey = key;
    emit changed();
    co_await McpRegistry::instance().probe(key);
    if (!self) co_return;
    co_await self->_reread();
    if (!self) co_return;
    self->_probingKey.clear();
    emit self->changed();
}

void McpAppsPanelState::setEnabled(const QString &key, bool on) {
    platform::fireAndForget(_setEnabled(key, on), QString::fromLatin1(McpAppsPanelTag));
}

QCoro::Task<> McpAppsPanelState::_setEnabled(QString key, bool on) {
    QPointer<McpAppsPanelState> self(this);
    if (on) {
        const Json approval = co_await McpRegistry::instance().approvalFor(key);
        if (!self) co_return;
        // An object from approvalFor() means there is something to approve. isOn() is asked after
        // the wait, so an entry already on gets no card and goes the plain way below.
        if (approval.is_object() && !McpRegistry::instance().isOn(key)) {
            self->askApproval(key, approval);
            co_return;
        }
    }
    co_await McpRegistry::instance().setEnabled(key, on);
    if (self) co_await self->_reread();
}

// Empties the other kinds of pending work first, since confirmPending goes by which member is
// filled. The fingerprint comes from the same approval as the card, so the yes handed to approve()
// belongs to what was shown.
void McpAppsPanelState::askApproval(const QString &key, const Json &approval) {
    _pendingImport.clear();
    _pendingServers.clear();
    _pendingSkill.reset();
    _pendingLink.clear();
    _pendingApprovalKey = key;
    _pendingFingerprint = json::text(approval, "fingerprint");
    _pending = approvalCard(approval);
    emit pendingChanged();
    // The switch goes back to off until the answer.
    emit changed();
}

// Moves the key and fingerprint out before the first wait: a card put up while approve() runs
// fills the members anew and is not mixed up with this one.
QCoro::Task<> McpAppsPanelState::_approvePending() {
    QPointer<McpAppsPanelState> self(this);
    const QString key = std::exchange(_pendingApprovalKey, {});
    const QString fingerprint = std::exchange(_pendingFingerprint, {});
    const Json answer = co_await McpRegistry::instance().approve(key, fingerprint);
    if (!self) co_return;
    self->answered(answer);
    co_await self->_reread();
}

// Success says nothing here, as the rows read afterwards show it; only an answer without ok brings
// a message.
void McpAppsPanelState::answered(const Json &answer) {
    if (!json::isTrue(answer, "ok")) emit message(json::text(answer, "error"));
}

void McpAppsPanelState::setSandboxed(const QString &key, bool on) {
    platform::fireAndForget(_setSandboxed(key, on), QString::fromLatin1(McpAppsPanelTag));
}

QCoro::Task<> McpAppsPanelState::_setSandboxed(QString key, bool on) {
    QPointer<McpAppsPanelState> self(this);
    const Json answer = co_await McpRegistry::instance().setSandboxed(key, on);
    if (!self) co_return;
    self->answered(answer);
    co_await self->_reread();
}

void McpAppsPanelState::setHostNetwork(const QString &key, bool on) {
    platform::fireAndForget(_setHostNetwork(key, on), QString::fromLatin1(McpAppsPanelTag));
}

QCoro::Task<> McpAppsPanelState::_setHostNetwork(QString key, bool on) {
    QPointer<McpAppsPanelState> self(this);
    const Json answer = co_await McpRegistry::instance().setHostNetwork(key, on);
    if (!self) co_return;
    self->answered(answer);
    co_await self->_reread();
}

// Only prepares the import: all records share one card and one yes, and they go to the registry
// from _importPending afterwards.
QCoro::Task<> McpAppsPanelState::_import(QString path) {
    QPointer<McpAppsPanelState> self(this);
    const QList<McpServerConfigPtr> records = co_await McpConfig::_parse(path);
    if (!self) co_return;
    if (records.isEmpty()) {
        emit self->message(QStringLiteral("No \"mcpServers\" entries found in that file."));
        co_return;
    }
    QStringList lines;
    for (const McpServerConfigPtr &record : records) lines << runsLines(*record);
    self->_pendingServers.clear();
    self->_pendingSkill.reset();
    self->_pendingApprovalKey.clear();
    self->_pendingFingerprint.clear();
    self->_pendingLink.clear();
    self->_pendingImport = records;
    self->_pending = QVariantMap{
        {"title", records.size() == 1 ? QStringLiteral("Import this application? It runs:") : QStringLiteral("Import these applications? They run:")},
        {"lines", lines},
        {"link", path},
        {"confirm", QStringLiteral("Import")},
        {"note", QStringLiteral("Only import this if you set it up yourself. It runs in the sandbox.")}};
    emit self->pendingChanged();
}

QCoro::Task<> McpAppsPanelState::_importPending() {
    QPointer<McpAppsPanelState> self(this);
    QList<McpServerConfigPtr> records = std::exchange(_pendingImport, {});
    _loading = true;
    emit changed();
    const Json answer = co_await McpRegistry::instance().importRecords(std::move(records));
    if (!self) co_return;
    // The rows are read before _loading goes off, so the old list is not shown as the finished
    // result.
    co_await self->_reread();
    if (!self) co_return;
    self->_loading = false;
    emit self->changed();
    if (json::isTrue(answer, "ok")) {
        QStringList names;
        if (const Json *imported = json::member(answer, "imported"); imported && imported->is_array())
            for (const Json &n : *imported) names << json::scalarText(&n);
        emit self->message(QStringLiteral("Imported ") + names.join(QStringLiteral(", ")));
    } else {
        const QString error = json::text(answer, "error");
        emit self->message(error.isEmpty() ? QStringLiteral("Could not import that file") : error);
    }
}

void McpAppsPanelState::pickImport() { platform::fireAndForget(_pickImport(), QString::fromLatin1(McpAppsPanelTag)); }

QCoro::Task<> McpAppsPanelState::_pickImport() {
    QPointer<McpAppsPanelState> self(this);
    platform::FilePickRequest request;
    request.title = QStringLiteral("Import");
    request.nameFilters = QStringList{QStringLiteral("MCP config (*.json)")};
    // A project's config is ".mcp.json": a dot-file.
    request.showHidden = true;
    auto picking = platform::Pickers::current().pickFile(request);
    const std::optional<QString> file = co_await std::move(picking);
    if (!self || !file || file->isEmpty()) co_return;
    co_await self->_import(*file);
}

void McpAppsPanelState::addFromUrl(const QString &link) {
    // Trimmed here because _addFromUrl parses in strict mode, where surrounding blanks could make
    // the link invalid; a blank field does nothing.
    const QString trimmed = link.trimmed();
    if (!trimmed.isEmpty()) platform::fireAndForget(_addFromUrl(trimmed), QString::fromLatin1(McpAppsPanelTag));
}

QCoro::Task<> McpAppsPanelState::_addFromUrl(QString link) {
    QPointer<McpAppsPanelState> self(this);
    const QUrl url(link, QUrl::StrictMode);
    _linkError.clear();
    // Refused before anything is fetched: http links, links without a host and text that is no URL
    // all get the same answer in _linkError.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        refuseLink(QStringLiteral("Use an https:// link."));
        co_return;
    }
    _fetching = true;
    emit changed();
    auto fetching = fetch(url);
    const platform::net::Response response = co_await std::move(fetching);
    if (!self) co_return;
    self->_fetching = false;
    emit self->changed();
    // Two failures with two texts: ok() false means the fetch itself failed, while an answer such
    // as 404 did arrive and is named by its number. Any status other than 200 is refused, 204
    // included.
    if (!response.ok() || response.status != 200) {
        const QString why = response.errorString.trimmed().isEmpty() ? QStringLiteral("no answer from that address.") : response.errorString.trimmed();
        self->refuseLink(!response.ok() ? QStringLiteral("Could not fetch it: ") + why
                                        : QStringLiteral("That URL returned %1. If it is a GitHub page, use the RAW file link.").arg(response.status));
        co_return;
    }
    self->_pendingLink = link;
    self->_pendingImport.clear();
    self->_pendingApprovalKey.clear();
    self->_pendingFingerprint.clear();
    self->_pendingServers.clear();
    self->_pendingSkill.reset();
    const CapabilityInstaller::ReadConfig config = CapabilityInstaller::_readConfig(response.body);
    QStringList lines;
    QString title;
    // The body is tried as a server config first; only what is not a config at all is read as a
    // skill. A config with an error does not fall through to the skill reading but is refused with
    // its own error.
    if (config.isConfig) {
        if (!config.error.isEmpty() || config.declaresNone || config.servers.isEmpty()) {
            self->refuseLink(config.error.isEmpty() ? QStringLiteral("That config declares no servers.") : config.error);
            co_return;
        }
        self->_pendingServers = config.servers;
        for (const auto &entry : config.servers) lines << entry.name + QStringLiteral(": ") + commandLine(entry);
        title = config.servers.size() == 1 ? QStringLiteral("Add this application? It runs:") : QStringLiteral("Add these applications? They run:");
    } else {
        static const QRegularExpression leadingSpace(QStringLiteral("\\A\\s+"));
        // Leading white space goes so that the test for --- finds a header that starts after blank
        // lines; \A ties the pattern to the start of the text, so spacing further down stays.
        const QString text = QString::fromUtf8(response.body).remove(leadingSpace);
        const QMap<QString, QString> fields = text.startsWith(QLatin1String("---")) ? CapabilityInstaller::_frontmatter(text) : QMap<QString, QString>();
        const QString name = fields.value(QStringLiteral("name"));
        const QString description = fields.value(QStringLiteral("description"));
        if (name.isEmpty() || description.isEmpty()) {
            self->refuseLink(QStringLiteral("Could not install from that URL"));
            co_return;
        }
        self->_pendingSkill = PendingSkill{name, description, CapabilityInstaller::_afterFrontmatter(text)};
        lines << name + QStringLiteral(": ") + description;
        title = QStringLiteral("Add this skill?");
    }
    self->_pending = QVariantMap{{"title", title}, {"lines", lines}, {"link", link}};
    emit self->pendingChanged();
}

void McpAppsPanelState::refuseLink(const QString &why) {
    _linkError = why;
    emit changed();
}

void McpAppsPanelState::confirmPending(bool yes) {
    // An empty card means it was answered already, so a second tap does nothing; the card is
    // cleared before the work starts for that reason.
    if (_pending.isEmpty()) return;
    _pending.clear();
    emit pendingChanged();
    // The key is tested first, then the records; what is left is work from a link, servers or a
    // skill, which _installPending tells apart itself.
    if (yes && !_pendingApprovalKey.isEmpty()) platform::fireAndForget(_approvePending(), QString::fromLatin1(McpAppsPanelTag));
    else if (yes && !_pendingImport.isEmpty()) platform::fireAndForget(_importPending(), QString::fromLatin1(McpAppsPanelTag));
    else if (yes) platform::fireAndForget(_installPending(), QString::fromLatin1(McpAppsPanelTag));
    else {
        _pendingImport.clear();
        _pendingServers.clear();
        _pendingSkill.reset();
        _pendingApprovalKey.clear();
        _pendingFingerprint.clear();
    }
}

QCoro::Task<> McpAppsPanelState::_installPending() {
    QPointer<McpAppsPanelState> self(this);
    CapabilityInstaller &install = installer ? *installer : CapabilityInstaller::instance();
    // Link, servers and skill are held locally, so the installs below touch no member and can run
    // on even if the panel closes meanwhile; the QPointer is tested only after them.
    const QString link = _pendingLink;
    const QList<CapabilityInstaller::ServerEntry> servers = std::exchange(_pendingServers, {});
    const std::optional<PendingSkill> skill = std::exchange(_pendingSkill, std::nullopt);
    _fetching = true;
    emit changed();
    QStringList installed;
    QString error;
    // A failed server does not stop the rest. The first error among them is kept and told only
    // when nothing was installed: if a fails and b works, the message is "Installed b".
    for (const auto &entry : servers) {
        auto installing = install.installMcpServer(entry, link, std::nullopt, link);
        const Json answer = co_await std::move(installing);
        if (json::isTrue(answer, "ok")) installed << entry.name;
        else if (error.isEmpty()) error = json::text(answer, "error");
    }
    if (skill) {
        auto installing = install.installSkill(skill->body, skill->description, skill->name, link, std::nullopt, link);
        const Json answer = co_await std::move(installing);
        if (json::isTrue(answer, "ok")) installed << skill->name;
        else error = json::text(answer, "error");
    }
    if (!self) co_return;
    self->_fetching = false;
    // Uses _refresh and not _reread, so the registry loads again before its status is taken and
    // the new entries can show up.
    co_await self->_refresh();
    if (!self) co_return;
    if (!installed.isEmpty()) emit self->message(QStringLiteral("Installed ") + installed.join(QStringLiteral(", ")));
    else emit self->message(error.isEmpty() ? QStringLiteral("Could not install from that URL") : error);
}

} // namespace qh
