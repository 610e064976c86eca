/*
 * Returns stored journal entries in plain text, whether or not they were stored enciphered. The
 * list method passes device entries through and hands the others to _decryptEntry, which uses the
 * entry's own "encrypted" flag to decide whether to decipher the known text fields one by one.
 * Failures are contained at two levels: a single text that does not decipher is kept, and an entry
 * with a malformed structure is dropped from the list without stopping the rest. Callers must have
 * initialized EncryptionService, as the journal reader and the backup do before they call in.
 */
#include "services/storage/journal_decryption.h"
#include "core/encryption_service.h"
#include "platform/text/text_forms.h"
#include "services/storage/storage_prefs_detail.h"

namespace qh {

namespace sd = storage_detail;

Json JournalDecryption::_tryDecryptString(const Json &value) {
    if (value.is_null()) return nullptr;
    const QString text = value.is_string() ? sd::qs(value.get<std::string>()) : platform::text::defaultText(value);
    // Blank text is returned as it stands and never reaches the cipher.
    if (text.trimmed().isEmpty()) return sd::ss(text);
    try {
        return sd::ss(EncryptionService::decryptData(text));
    } catch (const std::exception &) {
        return sd::ss(text);  // a plain text in a field of an entry marked enciphered
    }
}

Json JournalDecryption::_decryptEntry(const Json &entry) {
    try {
        if (!entry.is_object()) throw std::runtime_error("the entry is not a map");
        Json out = entry;
        const auto flag = entry.find("encrypted");
        // Only a JSON boolean true counts; a string "true" or the number 1 leaves the entry
        // treated as plain text.
        const bool encrypted = flag != entry.end() && flag->is_boolean() && flag->get<bool>();
        const QString id = sd::textOrNull(entry, "id");
        qCInfo(lcStoragePrefs).noquote() << "Attempting to decrypt entry " + id + " - encrypted: " + sd::textOrNull(entry, "encrypted") +
                                                " legacy=" + (encrypted ? "true" : "false");
        // Nulls are kept in place, so the rebuilt list has the same length and positions as the
        // stored one. A value that is not a list throws, which fails the whole entry.
        const auto decryptList = [](const Json &list, const char *key) {
            if (!list.is_array()) throw std::runtime_error(std::string("\"") + key + "\" is not a list");
            Json rebuilt = Json::array();
            for (const Json &e : list) rebuilt.push_back(e.is_null() ? Json(nullptr) : _tryDecryptString(e));
            return rebuilt;
        };
        if (encrypted) {
            // Only keys already present are rewritten, so a missing field stays missing. A field
            // that is enciphered on writing has to be named in these lists to come back readable.
            for (const char *key : {"title", "entry", "analysis", "replacement", "reasoning_for_thought_transform"})
                if (out.contains(key)) out[key] = _tryDecryptString(out[key]);
            if (out.contains("chakras") && !out["chakras"].is_null()) {
                if (!out["chakras"].is_array()) throw std::runtime_error("\"chakras\" is not a list");
                Json chakras = Json::array();
                // Each chakra is copied, changed and collected into a new array, and fields not
                // named here, inside it or in the entry, pass through untouched.
                for (const Json &c : out["chakras"]) {
                    if (!c.is_object()) throw std::runtime_error("a chakra is not a map");
                    Json copy = c;
                    for (const char *key : {"name", "explanation"})
                        if (copy.contains(key)) copy[key] = _tryDecryptString(copy[key]);
                    if (copy.contains("attributes") && !copy["attributes"].is_null())
                        copy["attributes"] = decryptList(copy["attributes"], "attributes");
                    chakras.push_back(std::move(copy));
                }
                out["chakras"] = std::move(chakras);
            }
            for (const char *key : {"affirmations", "keywords"})
                if (out.contains(key) && !out[key].is_null()) out[key] = decryptList(out[key], key);
            // Clearing the flag makes a second pass harmless: entries written to the cache after a
            // cloud read go through this method again on export or restore, and must not be
            // deciphered twice.
            out["encrypted"] = false;
        } else {
            if (out.contains("title")) qCInfo(lcStoragePrefs).noquote() << "Using plain text title for entry " + id;
            if (out.contains("entry")) qCInfo(lcStoragePrefs).noquote() << "Using plain text entry content for entry " + id;
        }
        return out;
    } catch (const std::exception &e) {
        qCCritical(lcStoragePrefs).noquote() << "Failed to decrypt entry: " + sd::what(e);
        // Rethrown so that the caller decides: both the list method below and the journal reader
        // log the failure and leave the entry out.
        throw std::runtime_error("Cannot decrypt journal entry: " + std::string(e.what()));
    }
}

QList<Json> JournalDecryption::_processEntriesForReading(const QList<Json> &entries) {
    QList<Json> out;
    // The position is kept for the log because an unreadable entry may have no usable id. The
    // result can be shorter than the input, so positions in the two lists need not match.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Json &e = entries[i];
        const QString id = e.is_object() ? sd::textOrNull(e, "id") : QStringLiteral("null");
        try {
            // Tested before any deciphering, so a device entry is returned unchanged whatever its
            // "encrypted" field says.
            if (sd::isDeviceSource(e)) {
                out << e;
                qCInfo(lcStoragePrefs).noquote() << "Processed DEVICE/VR entry " + id;
            } else {
                out << _decryptEntry(e);
                qCInfo(lcStoragePrefs).noquote() << "Successfully decrypted entry " + id;
            }
        } catch (const std::exception &err) {
            qCCritical(lcStoragePrefs).noquote() << QStringLiteral("Failed to process entry %1 (id: %2): %3").arg(i).arg(id, sd::what(err));
        }
    }
    qCInfo(lcStoragePrefs).noquote() << QStringLiteral("Processed %1 out of %2 entries").arg(out.size()).arg(entries.size());
    return out;
}

} // namespace qh
