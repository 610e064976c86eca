/*
 * Turns a backup envelope into file bytes and back, and checks its shape on the way in. Reading
 * runs from read through decode to fromJson, which accepts either an envelope object or a bare
 * array of entries. Problems with the file or its structure are thrown as JournalBackupFileError,
 * while a wrong entry count is only flagged. Entry contents are not examined here beyond each
 * being an object; ids and dates are checked by the restore.
 */
#include "services/storage/journal_backup_file.h"
#include <QFile>
#include <QDebug>
#include <QSaveFile>

#include "platform/os/owner_only.h"

namespace qh {

QByteArray JournalBackupFile::encode(const Json &envelope) { return QByteArray::fromStdString(envelope.dump(2)); }

void JournalBackupFile::write(const QString &path, const Json &envelope) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure in
    // any step of the condition below leaves an existing backup untouched.
    QSaveFile file(path);
    const QByteArray bytes = encode(envelope);
    // A private journal: owner-only before a byte is written, whatever the umask or the mode of
    // the file it replaces.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(platform::os::OwnerOnly::kFile) ||
        file.write(bytes) != bytes.size() || !file.commit())
        throw JournalBackupFileError(("Could not write the journal backup: " + file.errorString()).toStdString());
    // The save keeps the mode of a file it replaced: an older backup left readable is narrowed.
    QFile::setPermissions(path, platform::os::OwnerOnly::kFile);
}

namespace {

// "schemaVersion": absent 0, a number its integer part, anything else its text read as an integer.
int schemaOf(const Json &root) {
    const auto v = root.find("schemaVersion");
    if (v == root.end() || v->is_null()) return 0;
    if (v->is_number_integer()) return int(v->get<std::int64_t>());
    if (v->is_number()) return int(v->get<double>());
    // Text that is not a whole number counts as schema 0: "1" gives 1, " 2 " gives 2, and "abc" or
    // a JSON true gives 0.
    bool ok = false;
    const QString text = v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString::fromStdString(v->dump());
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

QList<Json> objectsOf(const Json &list) {
    QList<Json> out;
    for (const Json &e : list) {
        // One element of another type rejects the whole file, whereas the restore merely skips an
        // object it cannot use.
        if (!e.is_object()) throw JournalBackupFileError("Invalid journal backup: each entry must be a JSON object.");
        out << e;
    }
    return out;
}

} // namespace

JournalBackupFile::Contents JournalBackupFile::fromJson(const Json &root) {
    Contents out;
    // A bare array keeps the defaults: schema 0, no uid and no count mismatch.
    if (root.is_array()) {
        out.entries = objectsOf(root);
        return out;
    }
    if (!root.is_object())
        throw JournalBackupFileError(
            "Journal backup must be a JSON object with an \"entries\" array, or a JSON array of journal entry objects.");
    out.schemaVersion = schemaOf(root);
    // Schemas 0 and 1 pass and 2 is refused. The test comes before "entries" is looked at, so a
    // newer file with a different layout gets the message about updating and not one about a
    // malformed array.
    if (out.schemaVersion > SchemaVersion)
        throw JournalBackupFileError("This backup requires a newer version of the app (schema " + std::to_string(out.schemaVersion) +
                                     "). Please update Quarnhold and try again.");
    const auto list = root.find("entries");
    if (list == root.end() || !list->is_array())
        throw JournalBackupFileError("Invalid journal backup: top-level \"entries\" must be a JSON array.");
    out.entries = objectsOf(*list);
    const auto count = root.find("entryCount");
    if (count != root.end() && count->is_number()) {
        // A fractional count is cut to its integer part, so 3.0 matches three entries, while 3
        // with two entries sets the flag. A count that is missing or not a number is not compared.
        const std::int64_t given = count->is_number_integer() ? count->get<std::int64_t>() : std::int64_t(count->get<double>());
        out.countMismatch = given != std::int64_t(out.entries.size());
        if (out.countMismatch)
            qDebug().noquote() << QStringLiteral("JournalBackupService: entryCount (%1) differs from entries.length (%2)")
                                      .arg(given)
                                      .arg(out.entries.size());
    }
    // An absent or null uid stays unset, which restoreJournalFromBackup takes as no account to
    // compare. A non-string value is kept as its JSON text, so 42 becomes "42".
    const auto uid = root.find("firebaseUid");
    if (uid != root.end() && !uid->is_null())
        out.uid = uid->is_string() ? QString::fromStdString(uid->get<std::string>()) : QString::fromStdString(uid->dump());
    return out;
}

JournalBackupFile::Contents JournalBackupFile::decode(const QByteArray &bytes) { return fromJson(parseJsonOrThrow(bytes)); }

JournalBackupFile::Contents JournalBackupFile::read(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw JournalBackupFileError(("Could not read the journal backup: " + file.errorString()).toStdString());
    return decode(file.readAll());
}

} // namespace qh
