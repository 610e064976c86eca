/*
 * Reads MCP server entries from up to four JSON files under the home folder and merges them into
 * one list with one record for each key. discover() takes the existing files in order, runs
 * parseFile() on each and lets later records replace earlier ones. For each file, isOwnFile()
 * settles whether its records are marked foreign and whether its exemptions count. entryJson() and
 * writeConfigObject() go the other way, from a record to JSON and from JSON to disk. Nothing is
 * cached: the home folder is looked up in the environment on each call.
 */
#include "services/mcp/mcp_server_config.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "platform/text/text_forms.h"

namespace qh {

namespace {

// Thrown when a member has the wrong JSON kind. parseFile() catches it, so it stays an internal
// signal that the whole file is to be given up.
struct McpEntryKindError : std::runtime_error {
    McpEntryKindError() : std::runtime_error("wrong member kind") {}
};

// An absent member and an empty string look alike to the caller. A member that is present with
// another kind, null included, throws: {"command": 5} spoils the file, while {} gives an empty
// string.
QString mcpOptionalString(const Json &entry, const char *name) {
    const auto it = entry.find(name);
    if (it == entry.end()) return {};
    if (!it->is_string()) throw McpEntryKindError();
    return fromStd(it->get<std::string>());
}

// Only the container's kind is checked here; the values go through defaultText() whatever their
// kind. QMap keeps the pairs sorted by key, so their order in the file is lost.
QMap<QString, QString> mcpTextPairs(const Json &entry, const char *name) {
    QMap<QString, QString> pairs;
    const auto it = entry.find(name);
    if (it == entry.end()) return pairs;
    if (!it->is_object()) throw McpEntryKindError();
    for (auto member = it->begin(); member != it->end(); ++member)
        pairs.insert(fromStd(member.key()), platform::text::defaultText(member.value()));
    return pairs;
}

} // namespace

Json McpServerConfig::toJson() const {
    return Json{{"key", toStd(key)}, {"transport", toStd(type)}, {"source", toStd(source)}};
}

// The member names and the JSON layout are part of what is hashed, so changing either changes the
// fingerprints of unchanged entries too. source, sandboxed and hostNetwork stay out: the same
// entry read from another file keeps its fingerprint. A missing url is hashed as null.
QString McpServerConfig::fingerprint() const {
    Json basis{{"key", toStd(key)}, {"type", toStd(type)}, {"command", toStd(command)}, {"args", Json::array()},
               {"env", Json::object()}, {"url", url ? Json(toStd(*url)) : Json()}, {"headers", Json::object()}};
    // Order counts here: the arguments a, b and b, a give two different fingerprints.
    for (const QString &arg : args) basis["args"].push_back(toStd(arg));
    // QMap iterates in key order, so reordering env or headers in the file does not change the
    // hash.
    for (auto it = env.begin(); it != env.end(); ++it) basis["env"][toStd(it.key())] = toStd(it.value());
    for (auto it = headers.begin(); it != headers.end(); ++it) basis["headers"][toStd(it.key())] = toStd(it.value());
    return QString::fromLatin1(QCryptographicHash::hash(dumpJson(basis), QCryptographicHash::Sha256).toHex());
}

QString McpConfig::homeFolder() {
    for (const char *name : {"USERPROFILE", "HOME"}) {
        const QString value = qEnvironmentVariable(name);
        // A variable that is set but empty counts as unset, and the loop goes on to the next name.
        if (!value.isEmpty()) return value;
    }
    return {};
}

QCoro::Task<QStringList> McpConfig::_candidateFiles() {
    QStringList files;
    const QString home = homeFolder();
    if (home.isEmpty()) co_return files;
    // The order is the precedence. discover() lets a later file win, so the app's own file stands
    // last and overrides the same key from the others.
    const QString candidates[] = {
        home + QStringLiteral("/Library/Application Support/Claude/claude_desktop_config.json"),
        home + QStringLiteral("/.claude.json"),
        home + QStringLiteral("/.claude/mcp.json"),
        home + QStringLiteral("/.quarnhold/mcp.json"),
    };
    for (const QString &file : candidates)
        if (QFileInfo(file).isFile()) files << file;
    co_return files;
}

// Problems have two grades. An entry that is not an object, or lacks the command or url its type
// needs, is skipped alone; a member of the wrong kind throws and empties the result for the whole
// file.
QList<McpServerConfigPtr> McpConfig::parseFile(const QString &file) {
    QList<McpServerConfigPtr> records;
    const bool own = isOwnFile(file);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return records;
    const Json root = parseJson(in.readAll());
    if (root.is_discarded() || !root.is_object()) return records;
    const auto servers = root.find("mcpServers");
    if (servers == root.end() || !servers->is_object()) return records;
    try {
        for (auto it = servers->begin(); it != servers->end(); ++it) {
            const Json &entry = it.value();
            if (!entry.is_object()) continue;
            const auto typeIt = entry.find("type");
            QString type = QStringLiteral("stdio");
            if (typeIt != entry.end()) {
                if (!typeIt->is_string()) throw McpEntryKindError();
                type = fromStd(typeIt->get<std::string>());
            }
            // isStdio() compares exactly, so the type is normalised before it is stored: " STDIO "
            // becomes "stdio". Every other value is treated as a type that needs a url.
            type = type.toLower().trimmed();
            const QString command = mcpOptionalString(entry, "command").trimmed();
            const QString url = mcpOptionalString(entry, "url").trimmed();
            QStringList args;
            if (const auto argsIt = entry.find("args"); argsIt != entry.end()) {
                if (!argsIt->is_array()) throw McpEntryKindError();
                for (const Json &item : *argsIt) args << platform::text::defaultText(item);
            }
            auto env = mcpTextPairs(entry, "env");
            auto headers = mcpTextPairs(entry, "headers");
            const bool stdio = type == QLatin1String("stdio");
            // A missing type has already become stdio, so {"url": "x"} alone is skipped for want
            // of a command. env and headers were read before this test, so a wrong kind there
            // spoils the file even when the entry would be skipped.
            if ((stdio && command.isEmpty()) || (!stdio && url.isEmpty())) continue;
            auto record = std::make_shared<McpServerConfig>();
            record->key = fromStd(it.key());
            record->command = command;
            record->args = args;
            record->env = std::move(env);
            record->source = file;
            record->type = type;
            // url stays unset rather than empty, which lets fingerprint() and entryJson() tell "no
            // url" by the optional alone.
            if (!url.isEmpty()) record->url = url;
            record->headers = std::move(headers);
            // Exemptions are typed alike in every file, but count only in the app's own.
            record->foreign = !own;
            if (const auto sandboxIt = entry.find("sandbox"); sandboxIt != entry.end()) {
                if (!sandboxIt->is_boolean()) throw McpEntryKindError();
                if (own) record->sandboxed = sandboxIt->get<bool>();
            }
            if (const auto hostIt = entry.find("hostNetwork"); hostIt != entry.end()) {
                if (!hostIt->is_boolean()) throw McpEntryKindError();
                if (own) record->hostNetwork = hostIt->get<bool>();
            }
            records << record;
        }
    } catch (const McpEntryKindError &) {
        // Records collected before the throw are dropped as well, so a caller gets either the
        // file's usable entries or none.
        return {};
    }
    return records;
}

QCoro::Task<QList<McpServerConfigPtr>> McpConfig::_parse(QString file) { co_return parseFile(file); }

QCoro::Task<QList<McpServerConfigPtr>> McpConfig::discover() {
    QList<McpServerConfigPtr> ordered;
    const QStringList files = co_await _candidateFiles();
    for (const QString &file : files) {
        for (const McpServerConfigPtr &record : parseFile(file)) {
            // The new record replaces the old one whole, with no merging of members, and keeps its
            // position. Keys a, b from one file followed by b, c from the next give a, b, c, with
            // b taken from the second file.
            auto same = std::find_if(ordered.begin(), ordered.end(),
                                     [&](const McpServerConfigPtr &r) { return r->key == record->key; });
            if (same != ordered.end()) *same = record;
            else ordered << record;
        }
    }
    co_return ordered;
}

// Each call makes sure of the folder but does not create the file. Without a home the path is
// relative to the working directory.
QString McpConfig::quarnholdConfigPath() {
    const QString home = homeFolder();
    const QString folder = home.isEmpty() ? QStringLiteral(".quarnhold") : home + QStringLiteral("/.quarnhold");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/mcp.json");
}

bool McpConfig::isOwnFile(const QString &file) {
    const QString home = homeFolder();
    // Without a home no file counts as the app's own, so parseFile() marks its records foreign and
    // ignores their exemptions.
    if (home.isEmpty() || file.isEmpty()) return false;
    // Both sides are made absolute before comparing, so a relative spelling can match too.
    // Symbolic links are not resolved: a link elsewhere that points to this file does not count as
    // own.
    return QFileInfo(file).absoluteFilePath() == QFileInfo(home + QStringLiteral("/.quarnhold/mcp.json")).absoluteFilePath();
}

QCoro::Task<QString> McpConfig::quarnholdConfigFile() { co_return quarnholdConfigPath(); }

Json McpConfig::entryJson(const McpServerConfig &config) {
    Json entry = Json::object();
    entry["type"] = toStd(config.type);
    if (!config.command.isEmpty()) entry["command"] = toStd(config.command);
    if (!config.args.isEmpty()) {
        Json args = Json::array();
        for (const QString &arg : config.args) args.push_back(toStd(arg));
        entry["args"] = std::move(args);
    }
    if (!config.env.isEmpty()) {
        Json env = Json::object();
        for (auto it = config.env.begin(); it != config.env.end(); ++it) env[toStd(it.key())] = toStd(it.value());
        entry["env"] = std::move(env);
    }
    if (config.url) entry["url"] = toStd(*config.url);
    // Only values that differ from the defaults are written. parseFile() reads a missing "sandbox"
    // as sandboxed and a missing "hostNetwork" as not allowed, so leaving them out loses nothing.
    if (!config.sandboxed) entry["sandbox"] = false;
    if (config.hostNetwork) entry["hostNetwork"] = true;
    return entry;
}

bool McpConfig::writeConfigObject(const QString &file, const Json &object, QString *error) {
    // QSaveFile writes to a temporary file and renames it over the target in commit(). On either
    // failure return the previous file is still in place.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error) *error = out.errorString();
        return false;
    }
    // The file holds secrets (env): owner-only before any byte is written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result of write() needs no check here: QSaveFile remembers a write error, and commit()
    // then fails and reports it.
    out.write(dumpJson(object, 2));
    if (!out.commit()) {
        if (error) *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace qh
