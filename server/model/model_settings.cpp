#include "server/model/model_settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include "platform/json.h"
#include "platform/json_fields.h"
#include "platform/keychain/secret_store.h"
#include "platform/time/clock.h"

#include <sys/stat.h>
#include <map>
#include <mutex>
#include <optional>

namespace qh::server {

namespace {

QString settingsVariable(const char *name) { return qEnvironmentVariable(name).trimmed(); }

// The last answer of a pure function of one text, per thread: every call reads the same
// settings, and an equal text always gives an equal answer, so nothing kept can go stale.
template <typename T>
struct LastOf {
    QString key;
    T value;
    bool set = false;
    template <typename Make>
    const T &get(const QString &text, Make make) {
        if (!set || key != text) {
            value = make(text);
            key = text;
            set = true;
        }
        return value;
    }
};

QString settingsFilePath(const QString &dataDirectory) {
    thread_local LastOf<QString> last;
    return last.get(dataDirectory, [](const QString &directory) {
        return directory.isEmpty() ? QString() : QDir(directory).filePath(QString::fromLatin1(ModelSettings::FileName));
    });
}

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The settings file, owner-only from the first read on; nothing when it cannot be read or is
// not an object (told in the log).
std::optional<Json> parseSettingsFile(const QString &path) {
    QFile file(path);
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (file.permissions() & others) file.setPermissions(OwnerOnly);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[model-proxy] cannot read" << path;
        return std::nullopt;
    }
    Json parsed = parseJson(file.readAll());
    if (!parsed.is_object()) {
        qWarning().noquote() << "[model-proxy]" << path << "is not a JSON object; it is ignored";
        return std::nullopt;
    }
    return parsed;
}

// What stat says of a file: any write, replacement or change of its mode changes one of these.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    mode_t mode = 0;
    std::int64_t modified = 0;  // ns
    std::int64_t changed = 0;   // ns
    bool operator==(const FileStamp &) const = default;
};

// missing: set when there is nothing at path at all (the usual case: no settings file).
std::optional<FileStamp> stampOf(const QString &path, bool *missing = nullptr) {
    struct stat st {};
    const bool found = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (missing) *missing = !found;
    if (!found || !S_ISREG(st.st_mode)) return std::nullopt;
    auto ns = [](const timespec &t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mode, ns(st.st_mtim), ns(st.st_ctim)};
}

// The file system stamps times in coarse ticks: a file written again within one tick at the
// same size keeps its stamp. So a parse is reused only for a file whose last change was well
// before it was read.
bool settledAt(const FileStamp &stamp) {
    constexpr std::int64_t settle = 2'000'000'000;
    return std::max(stamp.modified, stamp.changed) + settle < platform::Clock::current().now().micros() * 1000;
}

// Every call reads the settings afresh, but a file that did not change is not parsed again.
class SettingsFileCache {
public:
    Json read(const QString &path) {
        if (path.isEmpty()) return Json::object();
        bool missing = false;
        const std::optional<FileStamp> stamp = stampOf(path, &missing);
        if (!stamp) {
            if (missing) return Json::object();
            return parseSettingsFile(path).value_or(Json::object());
        }
        {
            std::lock_guard lock(_mutex);
            const auto it = _files.find(path);
            if (it != _files.end() && it->second.stamp == *stamp) return it->second.parsed;
        }
        std::optional<Json> parsed = parseSettingsFile(path);
        // Stamped again after the read: what was parsed is what that stamp describes. A file
        // that could not be used is read (and told of) again next time.
        const std::optional<FileStamp> after = stampOf(path);
        std::lock_guard lock(_mutex);
        if (parsed && after && after == stamp && settledAt(*after)) _files[path] = {*after, *parsed};
        else _files.erase(path);
        return parsed ? std::move(*parsed) : Json::object();
    }

private:
    struct Entry {
        FileStamp stamp;
        Json parsed;
    };
    std::mutex _mutex;
    std::map<QString, Entry> _files;
};

SettingsFileCache &settingsFiles() {
    static SettingsFileCache cache;
    return cache;
}

Json readSettingsFile(const QString &path) { return settingsFiles().read(path); }

bool writeSettingsFile(const QString &path, const Json &settings) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(OwnerOnly);
    file.write(dumpJson(settings, 2) + "\n");
    return file.commit();
}

QString trimmedBase(QString base) {
    base = base.trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    return base;
}

} // namespace

QUrl ModelSettings::endpoint(const QString &path) const {
    thread_local LastOf<QUrl> last;
    return last.get(baseUrl + path, [](const QString &text) { return QUrl(text); });
}

QString ModelSettings::providerName() const {
    const QUrl url(baseUrl);
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

QString ModelSettings::scrub(QString text) const {
    if (apiKey.size() >= 4) text.replace(apiKey, QStringLiteral("***"));
    return text;
}

ModelSettings ModelSettings::of(QString baseUrl, QString model, QString apiKey) {
    ModelSettings s;
    s.baseUrl = trimmedBase(std::move(baseUrl));
    s.model = model.trimmed();
    s.apiKey = apiKey.trimmed();
    thread_local LastOf<bool> httpUrl;
    const bool isHttpUrl = httpUrl.get(s.baseUrl, [](const QString &base) {
        const QUrl url(base, QUrl::StrictMode);
        return url.isValid() && !url.host().isEmpty() && (url.scheme() == u"http" || url.scheme() == u"https");
    });
    if (s.baseUrl.isEmpty()) {
        s.problem = QStringLiteral(
            "No model is set up on this computer. Set %1 to an OpenAI-compatible endpoint (a local Ollama is "
            "http://127.0.0.1:11434/v1) and %2 to one of its models, or write them as \"base_url\" and \"model\" in "
            "the server's %3, then try again.")
                        .arg(QString::fromLatin1(BaseUrlVariable), QString::fromLatin1(ModelVariable),
                             QString::fromLatin1(FileName));
    } else if (!isHttpUrl) {
        s.problem = QStringLiteral("The model endpoint's address is not an http or https URL. Fix %1 (or \"base_url\" in %2).")
                        .arg(QString::fromLatin1(BaseUrlVariable), QString::fromLatin1(FileName));
    }
    return s;
}

QCoro::Task<ModelSettings> ModelSettings::load(QString dataDirectory) {
    const QString path = settingsFilePath(dataDirectory);
    Json file = readSettingsFile(path);
    QString base = settingsVariable(BaseUrlVariable);
    if (base.isEmpty()) base = json::string(file, "base_url");
    QString model = settingsVariable(ModelVariable);
    if (model.isEmpty()) model = json::string(file, "model");
    ModelSettings settings = of(base, model);
    if (!settings.usable()) {
        if (!path.isEmpty()) settings.problem.replace(QStringLiteral("the server's ") + QString::fromLatin1(FileName), path);
        co_return settings;
    }

    auto keying = apiKeyFrom(file, path);
    settings.apiKey = co_await std::move(keying);
    co_return settings;
}

QCoro::Task<QString> ModelSettings::apiKeyFrom(Json file, QString path) {
    QString key = settingsVariable(ApiKeyVariable);
    auto &store = platform::keychain::SecretStore::current();
    const QString fileKey = json::string(file, "api_key").trimmed();
    if (file.contains("api_key")) {
        // A key written into the file by hand moves to the keychain; the file keeps none.
        bool moved = fileKey.isEmpty();
        if (!moved) {
            auto storing = store.write(QString::fromLatin1(KeychainKey), fileKey);
            moved = co_await std::move(storing);
        }
        if (moved) {
            file.erase("api_key");
            if (!writeSettingsFile(path, file)) qWarning().noquote() << "[model-proxy] cannot rewrite" << path;
        } else {
            qWarning().noquote() << "[model-proxy] the keychain did not take the API key; it stays in" << path;
        }
    }
    if (key.isEmpty()) key = fileKey;
    if (key.isEmpty()) {
        if (std::optional<QString> kept = keptKey()) co_return *kept;
        // Taken before the read: a write that lands while it runs leaves the copy out of date.
        const quint64 seen = platform::keychain::SecretStore::changes();
        auto reading = store.read(QString::fromLatin1(KeychainKey));
        key = (co_await std::move(reading)).value_or(QString()).trimmed();
        keepKey(key, seen);
    }
    co_return key.trimmed();
}

namespace {
// The keychain's answer, kept for the session: a system keychain read is a D-Bus round trip
// on every model call otherwise.
struct KeptKey {
    std::mutex lock;
    std::optional<QString> key;
    quint64 changes = 0;
};
KeptKey &kept() {
    static KeptKey k;
    return k;
}
} // namespace

std::optional<QString> ModelSettings::keptKey() {
    KeptKey &k = kept();
    const std::lock_guard guard(k.lock);
    if (k.key && k.changes != platform::keychain::SecretStore::changes()) k.key.reset();
    return k.key;
}

void ModelSettings::keepKey(const QString &key, quint64 changesSeen) {
    KeptKey &k = kept();
    const std::lock_guard guard(k.lock);
    k.key = key;
    k.changes = changesSeen;
}

void ModelSettings::forgetKey() {
    KeptKey &k = kept();
    const std::lock_guard guard(k.lock);
    k.key.reset();
}

Json ModelSettings::readFile(const QString &path) { return readSettingsFile(path); }

QString ModelSettings::filePath(const QString &dataDirectory) { return settingsFilePath(dataDirectory); }

} // namespace qh::server
