/*
 * Converts an automation policy to and from JSON. Reading is lenient about flags and stricter
 * about counts, a difference that sits in the two helpers flag and count. Writing uses the same
 * keys, which clone depends on because it copies by writing and reading back.
 */
#include "features/avatar_setup/automation_policy.h"

#include <cmath>

namespace qh {

namespace {

// A missing key, null, 1 or the text "true" all read as false, so malformed input cannot switch a
// kind on.
bool flag(const Json &map, const char *key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

qint64 count(const Json &map, const char *key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return 0;
    if (!it->is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    // Whole numbers skip the double, which could not hold large ones exactly; 2.9 becomes 2 and
    // -2.7 becomes -2.
    return it->is_number_integer() ? it->get<qint64>() : static_cast<qint64>(std::trunc(it->get<double>()));
}

} // namespace

Json AutoApprovePolicy::toJson() const {
    return Json{{"video", video}, {"music", music}, {"image", image}, {"text", text}, {"journalEntries", journalEntries}};
}

AutomationPolicy AutomationPolicy::fromJson(const Json &map) {
    if (!map.is_object()) throw std::invalid_argument("a policy is a map");
    const auto approve = map.find("autoApprove");
    // Stays an empty map when "autoApprove" is missing or null, so the five approvals below read
    // as false.
    Json approval = Json::object();
    if (approve != map.end() && !approve->is_null()) {
        if (!approve->is_object()) throw std::invalid_argument("\"autoApprove\" is not a map");
        approval = *approve;
    }
    AutomationPolicy p;
    p.autoVideo = flag(map, "autoVideo");
    p.videosPerDay = count(map, "videosPerDay");
    p.autoMusic = flag(map, "autoMusic");
    p.musicPerDay = count(map, "musicPerDay");
    p.autoImage = flag(map, "autoImage");
    p.imagesPerDay = count(map, "imagesPerDay");
    p.autoText = flag(map, "autoText");
    p.textPostsPerDay = count(map, "textPostsPerDay");
    p.autoJournalEntries = flag(map, "autoJournalEntries");
    p.journalEntriesPerDay = count(map, "journalEntriesPerDay");
    // Filled by position: the order must follow the fields of AutoApprovePolicy, since swapped
    // bools would still compile.
    p.autoApprove = AutoApprovePolicy{flag(approval, "video"), flag(approval, "music"), flag(approval, "image"),
                                      flag(approval, "text"), flag(approval, "journalEntries")};
    return p;
}

Json AutomationPolicy::toJson() const {
    return Json{{"autoVideo", autoVideo},   {"videosPerDay", videosPerDay},         {"autoMusic", autoMusic},
                {"musicPerDay", musicPerDay}, {"autoImage", autoImage},             {"imagesPerDay", imagesPerDay},
                {"autoText", autoText},     {"textPostsPerDay", textPostsPerDay},   {"autoJournalEntries", autoJournalEntries},
                {"journalEntriesPerDay", journalEntriesPerDay}, {"autoApprove", autoApprove.toJson()}};
}

} // namespace qh
