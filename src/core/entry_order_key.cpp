/*
 * Derives a journal entry's sort key from its date and its JSON.
 */
#include "core/entry_order_key.h"
#include "platform/json_fields.h"

namespace qh {

EntryOrderKey EntryOrderKey::of(platform::Timestamp date, const Json &entry) {
    const std::optional<EntryDate> written = writtenAt(entry);
    return {date.seconds(), written ? written->instant() : date};
}

std::optional<EntryDate> EntryOrderKey::writtenAt(const Json &entry) {
    const Json *written = json::present(entry, "written_at");
    // A value that is not a string counts as missing, since get<std::string>() would throw on it.
    if (!written || !written->is_string()) return std::nullopt;
    return EntryDate::parse(QString::fromStdString(written->get<std::string>()));
}

} // namespace qh
