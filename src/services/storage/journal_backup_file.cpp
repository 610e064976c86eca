#include "services/storage/journal_backup_file.h"
#include <QFile>
#include <QSaveFile>

namespace qh {

QByteArray JournalBackupFile::encode(const Json &envelope) { return QByteArray::fromStdString(envelope.dump(2)); }

void JournalBackupFile::write(const QString &path, const Json &envelope) {
    QSaveFile file(path);
    const QByteArray bytes = encode(envelope);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw JournalBackupFileError(("Could not write the journal backup: " + file.errorString()).toStdString());
}

JournalBackupFile::Contents JournalBackupFile::decode(const QByteArray &bytes) {
    const Json root = parseJson(bytes);
    Contents out;
    const Json *entries = nullptr;
    if (root.is_array()) {
        entries = &root;
    } else if (root.is_object()) {
        const auto version = root.find("schemaVersion");
        if (version != root.end() && !version->is_null()) {
            if (!version->is_number_integer()) throw JournalBackupFileError("The backup's schema version is not a number.");
            out.schemaVersion = version->get<int>();
        }
        if (out.schemaVersion > SchemaVersion)
            throw JournalBackupFileError("This backup was made by a newer version and cannot be read.");
        const auto uid = root.find("firebaseUid");
        if (uid != root.end() && uid->is_string()) out.uid = QString::fromStdString(uid->get<std::string>());
        const auto list = root.find("entries");
        if (list == root.end() || !list->is_array()) throw JournalBackupFileError("The backup holds no entries list.");
        entries = &*list;
        const auto count = root.find("entryCount");
        out.countMismatch = count != root.end() && !(count->is_number_integer() && count->get<std::int64_t>() == std::int64_t(list->size()));
    } else {
        throw JournalBackupFileError("The file is not a journal backup.");
    }
    for (const Json &e : *entries)
        if (e.is_object()) out.entries << e;
    return out;
}

JournalBackupFile::Contents JournalBackupFile::read(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw JournalBackupFileError(("Could not read the journal backup: " + file.errorString()).toStdString());
    return decode(file.readAll());
}

} // namespace qh
