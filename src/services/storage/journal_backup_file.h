#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// A journal backup file that cannot be read or is of a newer schema.
class JournalBackupFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The journal backup as a file that people keep: the envelope as UTF-8 JSON with two-space
// indentation, written atomically.
class JournalBackupFile {
public:
    struct Contents {
        std::optional<QString> uid;   // none for a bare array
        QList<Json> entries;          // the elements that are maps
        int schemaVersion = 0;
        // "entryCount" differs from the number of entries: reported, not refused.
        bool countMismatch = false;
    };

    JournalBackupFile() = delete;

    static QByteArray encode(const Json &envelope);
    // Throws JournalBackupFileError when the file cannot be written.
    static void write(const QString &path, const Json &envelope);
    // An envelope of schema 1 or lower, or a bare array of entry objects; throws
    // JournalBackupFileError with the words the person sees. Undecodable JSON fails as the parser does.
    static Contents fromJson(const Json &root);
    static Contents decode(const QByteArray &bytes);
    static Contents read(const QString &path);

    static constexpr int SchemaVersion = 1;
};

} // namespace qh
