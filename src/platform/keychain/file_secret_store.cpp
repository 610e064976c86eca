/*
 * Keeps secrets as the members of one JSON object on disk, with no copy in memory between calls.
 * Reads go through load(); write() and remove() load, change one member and hand the whole object
 * to save(). An absent file counts as an empty store, while a file that exists but cannot be
 * opened blocks both of those changes.
 */
#include "platform/keychain/file_secret_store.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/json.h"
#include "platform/os/owner_only.h"

namespace qh::platform::keychain {

struct FileSecretStore::Contents {
    Json secrets = Json::object();
    bool readable = true;
};

FileSecretStore::FileSecretStore(QString filePath) : _path(std::move(filePath)) {}

FileSecretStore::Contents FileSecretStore::load() const {
    Contents contents;
    QFile file(_path);
    // The first write on a new machine passes here: the result is empty but still readable, so
    // write() goes on and save() creates the file.
    if (!file.exists()) return contents;
    // An older, wider file or folder is closed before the secrets are read again.
    os::OwnerOnly::narrow(QFileInfo(_path).absolutePath());
    os::OwnerOnly::narrow(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[keychain] cannot read" << _path << file.errorString();
        contents.readable = false;
        return contents;
    }
    Json json = parseJson(file.readAll());
    if (!json.is_object()) {
        qWarning().noquote() << "[keychain] unreadable secrets file" << _path << "- treated as empty";
        return contents;
    }
    contents.secrets = std::move(json);
    return contents;
}

bool FileSecretStore::save(const Contents &contents) const {
    const QString folder = QFileInfo(_path).absolutePath();
    // The folder has to exist first, because QSaveFile puts its temporary file next to the target.
    if (!os::OwnerOnly::makeFolder(folder)) {
        qWarning().noquote() << "[keychain] cannot prepare" << folder;
        return false;
    }
    QSaveFile file(_path);
    // The temporary file starts owner-only, and the mode set here is what the rename keeps.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(os::OwnerOnly::kFile)) {
        qWarning().noquote() << "[keychain] cannot write" << _path << file.errorString();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a failed write and commit() then answers
    // false, leaving the previous file in place.
    file.write(dumpJson(contents.secrets, 2));
    if (!file.commit()) {
        qWarning().noquote() << "[keychain] cannot write" << _path << file.errorString();
        return false;
    }
    return true;
}

QCoro::Task<std::optional<QString>> FileSecretStore::read(QString key) {
    const Contents contents = load();
    const auto it = contents.secrets.find(key.toStdString());
    // A member that is not a string reads as none, since get<std::string>() would throw on it.
    if (it == contents.secrets.end() || !it->is_string()) co_return std::nullopt;
    co_return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<bool> FileSecretStore::write(QString key, QString secret) {
    // Declared first so that it is destroyed last, after save() has run: whoever sees the new
    // count finds the new file. Failed attempts count too.
    const Change change;
    Contents contents = load();
    if (!contents.readable) co_return false;  // never overwrite secrets we could not read
    contents.secrets[key.toStdString()] = secret.toStdString();
    co_return save(contents);
}

QCoro::Task<bool> FileSecretStore::remove(QString key) {
    const Change change;
    Contents contents = load();
    if (!contents.readable) co_return false;
    // Nothing was erased, so the file is not rewritten, or created where there was none.
    if (contents.secrets.erase(key.toStdString()) == 0) co_return true;
    co_return save(contents);
}

QCoro::Task<QStringList> FileSecretStore::keys() {
    const Contents contents = load();
    QStringList list;
    for (const auto &entry : contents.secrets.items()) list.append(QString::fromStdString(entry.key()));
    list.sort();
    co_return list;
}

QCoro::Task<bool> FileSecretStore::removeAll() {
    const Change change;
    // Deletes the file without loading it, so contents that cannot be read or parsed do not stop
    // the removal.
    co_return !QFile::exists(_path) || QFile::remove(_path);
}

} // namespace qh::platform::keychain
