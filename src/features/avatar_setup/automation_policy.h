#pragma once
#include <stdexcept>
#include "platform/json.h"

namespace qh {

// Which kinds of an avatar's automated content are approved without asking.
struct AutoApprovePolicy {
    bool video = false;
    bool music = false;
    bool image = false;
    bool text = false;
    bool journalEntries = false;

    Json toJson() const;
    friend bool operator==(const AutoApprovePolicy &, const AutoApprovePolicy &) = default;
};

// An avatar's plan of automated content as the product server hands it out. Counts pass
// through unchecked; only the server writes a policy.
struct AutomationPolicy {
    bool autoVideo = false;
    qint64 videosPerDay = 0;
    bool autoMusic = false;
    qint64 musicPerDay = 0;
    bool autoImage = false;
    qint64 imagesPerDay = 0;
    bool autoText = false;
    qint64 textPostsPerDay = 0;
    bool autoJournalEntries = false;
    qint64 journalEntriesPerDay = 0;
    AutoApprovePolicy autoApprove;

    // Flags are true only for the boolean true; counts are numbers cut toward zero, 0 when
    // missing or null. A count of another type, or an "autoApprove" that is no map, throws
    // std::invalid_argument.
    static AutomationPolicy fromJson(const Json &map);
    Json toJson() const;
    AutomationPolicy clone() const { return fromJson(toJson()); }
    friend bool operator==(const AutomationPolicy &, const AutomationPolicy &) = default;
};

} // namespace qh
