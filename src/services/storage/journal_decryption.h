#pragma once
#include <QList>
#include "platform/json.h"

namespace qh {

// Journal entries that earlier versions stored enciphered, read back in plain text.
class JournalDecryption {
public:
    JournalDecryption() = delete;

    // The entry with its enciphered fields in plain text; throws when it cannot be read.
    static Json _decryptEntry(const Json &entry);
    // A field in plain text; a text that does not decipher is kept as it is.
    static Json _tryDecryptString(const Json &value);
    // Every entry readable (device and VR entries as they are); an unreadable one is left out.
    static QList<Json> _processEntriesForReading(const QList<Json> &entries);
};

} // namespace qh
