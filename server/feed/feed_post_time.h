#pragma once
#include <QString>
#include <cstdint>

#include "platform/cloud/db/cloud_map.h"

namespace qh::platform::cloud::detail {
class DbCore;
}

namespace qh::server {

// Where a feed post stands in time. Its "createdAt" is a database timestamp or ISO-8601 text
// (old posts, imports), and text does not sort by the instant it names; so each post also keeps
// that instant as a whole number of milliseconds in "createdAtMillis" (0 when it names none),
// which the store's index orders exactly as the timeline does.
class FeedPostTime {
public:
    FeedPostTime() = delete;

    static const QString &collection();
    static const QString &keyField();

    // The instant "createdAt" names, in UTC milliseconds; 0 when it names none.
    static std::int64_t millisOf(const platform::cloud::CloudMap &post);
    // The post's fields with the key its time gives: what a writer stores.
    static void stamp(platform::cloud::CloudMap &post);

    // Gives every post written since the last call the key its time gives, where it lacks it or
    // holds another (old posts, writers that do not know of it): the first call on a store
    // passes over every post once, later ones over what changed. False when the keys could not
    // be written; then the index does not place every post.
    static bool keepKeys(platform::cloud::detail::DbCore &db);
};

} // namespace qh::server
