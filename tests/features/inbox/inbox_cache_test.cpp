/*
 * Checks how cached conversation records become inbox rows, and how a row becomes the names, texts
 * and visibility of a card. InboxCache::build turns a whole set of records into entries and fills
 * a metadata map beside them. InboxCache::Walk does the same in pieces, from JSON or from the chat
 * store, and is held to the result of build. The InboxCard tests take an entry with its optional
 * metadata record and check what is derived from the two. The store tests share one
 * ConversationCache under the user "me", so each saves its own records before it opens a walk.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include "features/inbox/inbox_cache.h"
#include "features/inbox/inbox_card.h"
#include "platform/text/text_forms.h"
#include "services/storage/conversation_cache.h"

using namespace qh;
using platform::Timestamp;

namespace {

// A fixed present, in microseconds, passed to the builds, walks and age rules so that no result
// depends on the real clock.
const Timestamp Now = Timestamp::fromMicros(1'780'000'000'000'000);

// Makes a story record whose message list is empty, so its row has only the preview to show. The
// extra keys are written last and therefore add to the base fields or replace them.
Json story(const char *updated, Json extra = Json::object()) {
    Json r{{"type", "character"}, {"lastUpdated", updated}, {"last_message_preview", "hello"}, {"messages", Json::array()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return r;
}

QStringList ids(const QList<InboxEntry> &entries) {
    QStringList out;
    for (const InboxEntry &e : entries) out << e.conversationId;
    return out;
}

// Passes the same exists function for both lookups, so an id is judged alike whichever kind of
// story it belongs to. The metadata is both input and output: records already in it can survive
// the build.
InboxCache::Build build(const Json &records, InboxCache::Metadata &metadata, const InboxCache::ExistsFn &exists = {}) {
    return InboxCache::build(records, "me", metadata, exists, exists, Now);
}

// Two avatars of one name in a conversation: the row names the other with its account's handle.
TEST(InboxCard, AnAvatarNamedLikeOnesOwnShowsItsAccountsHandle) {
    const InboxEntry entry{QStringLiteral("c1"), {}};
    // The two names are compared without regard to case, so Vera and vera count as the same and
    // the handle is added. Once the own avatar is called Ana, the plain name is enough.
    QVariantMap record{{"type", "avatar"}, {"otherAvatarName", "Vera"}, {"otherUserId", "ben"}, {"myAvatarName", "vera"}, {"myUserId", "ana"}};
    EXPECT_EQ(InboxCard::displayName(InboxCard::view(entry, &record)), "Vera · @ben");
    EXPECT_EQ(InboxCard::view(entry, &record).label, "Vera · @ben");
    record["myAvatarName"] = "Ana";
    EXPECT_EQ(InboxCard::displayName(InboxCard::view(entry, &record)), "Vera");
}

} // namespace

TEST(InboxCacheBuild, RowsAreNewestFirstAndOnlyTheNewestConversationOfAStoryIsListed) {
    Json records = Json::object();
    records["old-nell"] = story("2026-01-01T10:00:00.000", {{"characterId", "nell"}});
    // A time that cannot be read does not cost a record its row; it only sorts behind the dated
    // ones.
    records["no-time"] = story("not a time", {{"scenarioId", "harbour"}});
    records["new-nell"] = story("2026-03-01T10:00:00.000", {{"characterId", "nell"}, {"characterName", "Nell"}});
    records["bram"] = story("2026-02-01T10:00:00.000", {{"characterId", "bram"}, {"title", "Bram's tale"}});
    // With neither a message nor a preview there is nothing to show, so this story gets no row.
    records["silent"] = Json{{"type", "character"}, {"characterId", "quiet"}, {"messages", Json::array()}};
    records["not-a-map"] = "x";
    InboxCache::Metadata metadata;
    const auto built = build(records, metadata);
    EXPECT_EQ(ids(built.entries), (QStringList{"new-nell", "bram", "no-time"}));
    // Counts what was put in, not what is listed: six records, including the one that is no map,
    // give three rows. The other two that fall away are old-nell, behind the newer thread with the
    // same character, and silent.
    EXPECT_EQ(built.records, 6);
    EXPECT_EQ(metadata["new-nell"]["name"], "Nell");
    EXPECT_EQ(metadata["bram"]["name"], "Bram's tale") << "the title stands in for a missing name";
    // The record itself says character; having only a scenarioId is what makes it a scenario.
    EXPECT_EQ(metadata["no-time"]["type"], "scenario");
    EXPECT_EQ(built.entries[0].messages.first().senderId, "me") << "the preview's role defaults to the person's";
}

TEST(InboxCacheBuild, DeletedStoriesAndAvatarsAreMarkedAndStillListed) {
    Json records = Json::object();
    records["orphan"] = story("2026-03-01T10:00:00.000");
    records["gone"] = story("2026-02-01T10:00:00.000", {{"characterId", "gone"}});
    records["here"] = story("2026-01-01T10:00:00.000", {{"characterId", "here"}});
    records["faceless"] = Json{{"type", "avatar"}, {"lastUpdated", "2025-12-01T10:00:00.000"}};
    InboxCache::Metadata metadata;
    const auto built = build(records, metadata, [](const QString &id) { return id != "gone"; });
    // Being marked deleted neither removes a row nor moves it; the order is still by last update.
    // Hiding such rows is left to InboxCard::isVisible, tested at the end.
    EXPECT_EQ(ids(built.entries), (QStringList{"orphan", "gone", "here", "faceless"}));
    EXPECT_TRUE(metadata["orphan"]["isDeleted"].toBool()) << "no character and no scene";
    EXPECT_TRUE(metadata["gone"]["isDeleted"].toBool());
    EXPECT_FALSE(metadata["here"]["isDeleted"].toBool());
    EXPECT_EQ(metadata["faceless"]["name"], "Deleted Avatar");
    EXPECT_TRUE(metadata["faceless"]["isDeleted"].toBool());
    EXPECT_TRUE(built.entries[3].messages.isEmpty()) << "an avatar row without messages or preview is kept, empty";
}

TEST(InboxCacheBuild, AvatarSidesComeFromParticipantsElseFromTheStoredPair) {
    Json records = Json::object();
    // The participant whose userId is "me" is the own side and the remaining one the other. Here
    // last_message holds the role of the preview's sender, so "assistant" makes bo the sender.
    records["by-participants"] = Json{{"type", "avatar"},
                                      {"lastUpdated", "2026-03-01T10:00:00.000"},
                                      {"last_message_preview", "hi"},
                                      {"last_message", "assistant"},
                                      {"participants", Json::array({Json{{"userId", "me"}, {"avatarId", "me_a"}, {"avatarName", "Ada"}},
                                                                    Json{{"userId", "bo"}, {"avatarName", "Bo"}, {"imageUrl", "https://x/bo.png"}}})}};
    // Without participants, the numbered fields decide. As user2Id is "me", the fields numbered 2
    // describe the own side and those numbered 1 the other, which gives Cy and Ada. The messages
    // are stored oldest first on purpose: taking the first one would show "older".
    records["by-pair"] = Json{{"type", "avatar"},   {"lastUpdated", "2026-02-01T10:00:00.000"},
                              {"user1Id", "cy"},    {"user2Id", "me"},
                              {"avatar1Name", "Cy"}, {"avatar2Name", "Ada"},
                              {"messages", Json::array({Json{{"content", "older"}, {"role", "user"}, {"time", "2026-01-01T10:00:00"}},
                                                         Json{{"content", "newer"}, {"role", "assistant"}, {"time", "2026-01-02T10:00:00"}}})}};
    InboxCache::Metadata metadata;
    const auto built = build(records, metadata);
    ASSERT_EQ(built.entries.size(), 2);
    const QVariantMap a = metadata["by-participants"];
    EXPECT_EQ(a["otherUserId"], "bo");
    EXPECT_EQ(a["name"], "Bo");
    EXPECT_EQ(a["myAvatarId"], "me_a");
    EXPECT_EQ(a["title"], "Avatar Chat");
    EXPECT_FALSE(a["isDeleted"].toBool());
    EXPECT_EQ(built.entries[0].messages.first().senderId, "bo") << "the other side sends what is not the person's";
    const QVariantMap b = metadata["by-pair"];
    EXPECT_EQ(b["otherUserId"], "cy");
    EXPECT_EQ(b["otherAvatarName"], "Cy");
    EXPECT_EQ(b["myAvatarName"], "Ada");
    EXPECT_EQ(built.entries[1].messages.first().content, "newer") << "the newest stored message by its time text";
}

TEST(InboxCacheBuild, AMalformedCachedMessageSkipsOnlyItsOwnRow) {
    Json records = Json::object();
    // The only message has a role but no content, which makes it unreadable. The build must carry
    // on with the other records and report this id in malformed instead of throwing.
    records["broken"] = Json{{"type", "character"}, {"characterId", "nell"}, {"lastUpdated", "2026-03-01T10:00:00.000"},
                             {"messages", Json::array({Json{{"role", "assistant"}}})}};
    records["fine"] = story("2026-02-01T10:00:00.000", {{"characterId", "bram"}});
    InboxCache::Metadata metadata;
    const auto built = build(records, metadata);
    EXPECT_EQ(ids(built.entries), QStringList{"fine"});
    EXPECT_EQ(built.malformed, QStringList{"broken"});
}

TEST(InboxCacheBuild, AKeptRecordIsReplacedOnlyWhenDeleted) {
    Json records = Json::object();
    records["t"] = story("2026-03-01T10:00:00.000", {{"characterId", "nell"}, {"characterName", "Nell"}});
    // Stands for a record already held before the build, with a name that differs from the cached
    // one so that a replacement shows.
    InboxCache::Metadata metadata{{"t", QVariantMap{{"type", "character"}, {"id", "nell"}, {"name", "Nell (read)"}}}};
    build(records, metadata);
    EXPECT_EQ(metadata["t"]["name"], "Nell (read)");
    // Now the character is reported as gone, so the kept record gives way to one made from the
    // cached data. Its name falls back to the cached characterName, Nell, and it carries the
    // deleted mark.
    build(records, metadata, [](const QString &) { return false; });
    EXPECT_EQ(metadata["t"]["name"], "Nell");
    EXPECT_TRUE(metadata["t"]["isDeleted"].toBool());
}

TEST(InboxCacheBuild, AWalkInPiecesListsWhatTheWholeBuildLists) {
    // Older threads of a story, unreadable and empty records fall on either side of a piece's end.
    Json records = Json::object();
    for (int i = 0; i < 23; ++i) {
        // The minute is padded to two digits, since a single digit would not make a valid time. A
        // higher i is a newer record, so r22 comes first.
        const std::string at = "2026-03-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00.000";
        // The remainder spreads the records over seven characters, so a character has several
        // threads and only its newest may be listed, even when the older one turns up in a later
        // piece.
        Json r = story(at.c_str(), {{"characterId", "c" + std::to_string(i % 7)}});
        // Each fifth record is an avatar chat with its own partner, which is not merged with
        // others the way threads of one character are.
        if (i % 5 == 0) r = Json{{"type", "avatar"}, {"lastUpdated", at}, {"last_message_preview", "hi"},
                                 {"participants", Json::array({Json{{"userId", "u" + std::to_string(i)}, {"avatarName", "O"}}})}};
        // The message lacks its content, so r11 ends up in malformed. The next line takes the
        // preview from r12, whose message list is empty too, leaving it nothing to show.
        if (i == 11) r = Json{{"type", "character"}, {"characterId", "z"}, {"lastUpdated", at}, {"messages", Json::array({Json{{"role", "user"}}})}};
        if (i == 12) r.erase("last_message_preview");
        records["r" + std::to_string(i)] = r;
    }
    InboxCache::Metadata wholeMetadata;
    const auto whole = build(records, wholeMetadata);
    ASSERT_EQ(whole.malformed, QStringList{"r11"});
    // The sizes run from a single row per call to 50, which is more than the 23 records, so that
    // one call could take them all.
    for (const int piece : {1, 2, 3, 7, 50}) {
        SCOPED_TRACE(piece);
        InboxCache::Metadata metadata;
        // The walk shares ownership of its own constant copy of the records, so they stay alive
        // and unchanged between the calls.
        InboxCache::Walk walk(std::make_shared<const Json>(records), "me", {}, {}, Now);
        QList<InboxEntry> entries;
        while (!walk.done()) {
            // Each call appends to the same entries and metadata, so both have to be handed in
            // again until done. The piece size is an upper limit on the rows listed, and a call
            // may list fewer.
            const int listed = walk.next(piece, metadata, entries);
            EXPECT_LE(listed, piece);
        }
        EXPECT_EQ(ids(entries), ids(whole.entries));
        // The metadata has to match as well: a walk that left records behind for rows it did not
        // list would show up here.
        EXPECT_EQ(metadata, wholeMetadata);
        EXPECT_EQ(walk.malformed(), whole.malformed);
        EXPECT_EQ(walk.next(piece, metadata, entries), 0) << "a finished walk lists nothing more";
    }
}

TEST(InboxCacheBuild, AWalkOfTheChatStoreListsWhatABuildOfTheSameRecordsLists) {
    // Ties in time stored out of id order, older threads of a story, undated and unreadable records.
    Json records = Json::object();
    for (int i = 0; i < 40; ++i) {
        // The minute repeats after 13 records, so 0, 13, 26 and 39 share one time. Ties like these
        // reveal whether the store and the build order equal times alike.
        const std::string at = "2026-03-01T10:" + std::string(i % 13 < 10 ? "0" : "") + std::to_string(i % 13) + ":00.000";
        Json r = story(i % 11 == 4 ? "not a time" : at.c_str(), {{"characterId", "c" + std::to_string(i % 9)}});
        if (i % 6 == 0) r = Json{{"type", "avatar"}, {"lastUpdated", at}, {"last_message_preview", "hi"},
                                 {"participants", Json::array({Json{{"userId", "u" + std::to_string(i)}, {"avatarName", "O"}}})}};
        if (i == 17) r = Json{{"type", "character"}, {"characterId", "z"}, {"lastUpdated", at}, {"messages", Json::array({Json{{"role", "user"}}})}};
        // As 7 and 40 have no common factor, each id from r0 to r39 is used exactly once, but out
        // of order: i = 1 gives r7 and i = 6 gives r2. A multiplier such as 8 would make records
        // overwrite each other.
        records["r" + std::to_string((i * 7) % 40)] = r;
    }
    ConversationCache::instance().saveAll("me", records);
    InboxCache::Metadata wholeMetadata;
    const auto whole = build(records, wholeMetadata);
    for (const int piece : {1, 5, 60}) {
        SCOPED_TRACE(piece);
        InboxCache::Metadata metadata;
        // Reads from the store itself, while the build it is compared with got the records as
        // JSON. A new walk is opened for each piece size because a finished one lists nothing
        // more.
        InboxCache::Walk walk(InboxCache::stored("me"), "me", {}, {}, Now);
        QList<InboxEntry> entries;
        while (!walk.done()) EXPECT_LE(walk.next(piece, metadata, entries), piece);
        EXPECT_EQ(ids(entries), ids(whole.entries));
        EXPECT_EQ(metadata, wholeMetadata);
        EXPECT_EQ(walk.malformed(), whole.malformed);
        // The count covers all 40 saved records, including those that were merged, unreadable or
        // otherwise not listed.
        EXPECT_EQ(walk.records(), 40);
    }
}

TEST(InboxCacheBuild, TheStoresStoryRefsAreThoseOfABuildInItsOrder) {
    // Ties in time stored out of id order, undated and avatar rows, ids with spaces or as
    // numbers, rows with nothing to show or only an old-style preview.
    Json records = Json::object();
    for (int i = 0; i < 120; ++i) {
        // Six neighbouring records share an hour, and 120 records fill 20 hours, so the remainder
        // by 24 never wraps around to an earlier time.
        const std::string at = "2026-03-01T" + std::string(i / 6 % 24 < 10 ? "0" : "") + std::to_string(i / 6 % 24) + ":00:00.000";
        // The character ids carry spaces on both sides, and the character repeats after 50 records
        // while the scenarioId stays unique, so a ref can be traced back to its record.
        Json r = story(i % 37 == 3 ? "" : at.c_str(), {{"characterId", " c" + std::to_string(i % 50) + " "}, {"scenarioId", "s" + std::to_string(i)}});
        if (i % 13 == 0) r["characterId"] = 42;
        if (i % 5 == 0) r["type"] = "avatar";
        if (i % 7 == 0) r.erase("last_message_preview");
        // Multiples of 14 lose the current preview but gain the old-style one, so they still have
        // something to show. Odd multiples of 7, such as 7 and 21, are left with neither.
        if (i % 14 == 0) r["lastMessage"] = "older preview";
        // Again a multiplier without a common factor, 11 with 120, so that the ids are unique but
        // not in time order.
        records["r" + std::to_string((i * 11) % 120)] = r;
    }
    ConversationCache::instance().saveAll("me", records);
    // Joins both ids of a ref into one text, so that a difference in either id or in the order
    // fails the comparison.
    const auto text = [](const QList<InboxCache::StoryRef> &refs) {
        QStringList out;
        for (const auto &ref : refs) out << ref.characterId + '|' + ref.scenarioId;
        return out;
    };
    const QStringList fromStore = text(InboxCache::storyRefs(*InboxCache::stored("me")));
    EXPECT_EQ(fromStore, text(InboxCache::storyRefs(records)));
    // Record 13 has the number 42 as its characterId, which must come out as text. It stays in the
    // list although newer records, such as 26, carry 42 with another scenario, so refs are not
    // merged by character alone.
    EXPECT_TRUE(fromStore.contains("42|s13"));
}

TEST(InboxCacheBuild, AWriteDuringAStoreWalkNeitherRepeatsNorDropsARow) {
    Json records = Json::object();
    for (int i = 0; i < 30; ++i) {
        const std::string at = "2026-03-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00.000";
        // Each record has its own character, so none is merged away and the 30 records make 30
        // rows.
        records["r" + std::to_string(i)] = story(at.c_str(), {{"characterId", "c" + std::to_string(i)}});
    }
    ConversationCache &cache = ConversationCache::instance();
    cache.saveAll("me", records);
    InboxCache::Metadata metadata;
    InboxCache::Walk walk(InboxCache::stored("me"), "me", {}, {}, Now);
    QList<InboxEntry> entries;
    // Lists the five newest rows, r29 down to r25, which leaves the walk part of the way through
    // the store when the writes below arrive.
    walk.next(5, metadata, entries);
    ASSERT_EQ(ids(entries).first(), "r29");
    // A row already listed falls below the walk, one not reached yet rises above it, one is new.
    cache.put("me", "r29", story("2026-03-01T09:00:00.000", {{"characterId", "c29"}}));
    // A walk that only continued downwards from its last position would never meet r3 at its new
    // time, and would meet r29 a second time.
    cache.put("me", "r3", story("2026-03-01T11:00:00.000", {{"characterId", "c3"}}));
    cache.put("me", "fresh", story("2026-03-01T12:00:00.000", {{"characterId", "fresh"}}));
    while (!walk.done()) walk.next(4, metadata, entries);
    QStringList listed = ids(entries);
    // removeDuplicates returns how many it took out and shortens the list, so this check has to
    // come before the size is compared.
    EXPECT_EQ(listed.removeDuplicates(), 0) << listed.join(',').toStdString();
    // The 30 saved rows plus the one added during the walk.
    EXPECT_EQ(listed.size(), 31);
    EXPECT_TRUE(listed.contains("r3") && listed.contains("fresh"));
}

TEST(InboxCacheRules, ContentChangeLooksAtIdsAndFirstMessagesOnly) {
    // Without content the entry gets no message at all, which is a different case from a message
    // with other content.
    const auto entry = [](const char *id, std::optional<QString> content, const char *time = "2026-01-01") {
        InboxEntry e{id, {}};
        if (content) {
            chat_model::Message m;
            m.content = *content;
            m.role = "user";
            m.time = QString::fromLatin1(time);
            e.messages.append(m);
        }
        return e;
    };
    struct Case {
        QList<InboxEntry> a, b;
        bool changed;
    };
    // The first pair differs only in the message's time and counts as unchanged. A first message
    // appearing where there was none is a change, and so is an added row, even though the rows
    // before it are the same.
    const QList<Case> cases{
        {{entry("x", "hi")}, {entry("x", "hi", "2027-01-01")}, false},
        {{entry("x", "hi")}, {entry("x", "ho")}, true},
        {{entry("x", "hi")}, {entry("y", "hi")}, true},
        {{entry("x", std::nullopt)}, {entry("x", std::nullopt)}, false},
        {{entry("x", std::nullopt)}, {entry("x", "hi")}, true},
        {{entry("x", "hi")}, {entry("x", "hi"), entry("y", "hi")}, true},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) EXPECT_EQ(InboxCache::hasContentChanged(cases[i].a, cases[i].b), cases[i].changed) << i;
}

TEST(InboxCacheRules, SyncIsDueAfterThirtyWholeMinutes) {
    // Gives the local time text of a moment that many seconds before Now; a negative number lies
    // ahead of it.
    const auto ago = [](qint64 seconds) { return platform::text::isoLocal(Timestamp::fromMicros(Now.micros() - seconds * 1'000'000)); };
    EXPECT_FALSE(InboxCache::syncDue(InboxCache::minutesSince(ago(30 * 60), Now)));
    // Only whole minutes count: 1859 seconds are 30 minutes and not yet due, while 1860 seconds
    // make 31 and are. The limit is therefore more than 30, not 30 itself.
    EXPECT_FALSE(InboxCache::syncDue(InboxCache::minutesSince(ago(31 * 60 - 1), Now)));
    EXPECT_TRUE(InboxCache::syncDue(InboxCache::minutesSince(ago(31 * 60), Now)));
    EXPECT_EQ(InboxCache::minutesSince(ago(-5 * 60), Now), -5) << "a stored time ahead gives a negative age";
    // Text that is no time throws instead of giving an age, so a caller has to be ready for it.
    EXPECT_THROW(InboxCache::minutesSince("yesterday", Now), std::runtime_error);
}

TEST(InboxCacheRules, PictureCachesAreReadFromQueryForm) {
    // Pairs are separated by & and the values are percent-decoded, so %2F becomes a slash and %20
    // a space.
    const auto map = InboxCache::parseImageCacheMap("nell=https%3A%2F%2Fx%2Fn.png&bram=%2Fhome%2Fa%20b.png");
    EXPECT_EQ(map.value("nell"), "https://x/n.png");
    EXPECT_EQ(map.value("bram"), "/home/a b.png");
    EXPECT_TRUE(InboxCache::parseImageCacheMap("").isEmpty());
}

TEST(InboxCardRules, ShortTimes) {
    const QDateTime now(QDate(2026, 6, 11), QTime(15, 0));  // a Thursday, local time
    const auto at = [](const QDateTime &t) { return std::optional(Timestamp::fromDateTime(t)); };
    const Timestamp n = Timestamp::fromDateTime(now);
    struct Case {
        std::optional<Timestamp> at;
        QString text;
    };
    // The current day shows a 12-hour clock, with hour 0 as 12 AM, even for an hour still to come.
    // Less than seven full days back shows the weekday: one hour short of seven days still gives
    // Thu, exactly seven gives month and day. A time two days ahead gets its weekday too, and one
    // from the previous year shows no year.
    const QList<Case> cases{
        {std::nullopt, ""},
        {at(QDateTime(QDate(2026, 6, 11), QTime(9, 5))), "9:05 AM"},
        {at(QDateTime(QDate(2026, 6, 11), QTime(0, 15))), "12:15 AM"},
        {at(QDateTime(QDate(2026, 6, 11), QTime(12, 30))), "12:30 PM"},
        {at(QDateTime(QDate(2026, 6, 11), QTime(23, 0))), "11:00 PM"},
        {at(QDateTime(QDate(2026, 6, 8), QTime(8, 0))), "Mon"},
        {at(now.addDays(-7).addSecs(3600)), "Thu"},
        {at(now.addDays(-7)), "Jun 4"},
        {at(QDateTime(QDate(2025, 11, 7), QTime(8, 0))), "Nov 7"},
        {at(QDateTime(QDate(2026, 6, 13), QTime(8, 0))), "Sat"},
    };
    for (const Case &c : cases) EXPECT_EQ(InboxCard::shortTime(c.at, n), c.text) << c.text.toStdString();
}

TEST(InboxCardRules, TextsOfACard) {
    EXPECT_EQ(InboxCard::badgeText(1), "1");
    EXPECT_EQ(InboxCard::badgeText(99), "99");
    EXPECT_EQ(InboxCard::badgeText(100), "99+");
    // The emphasis marks are removed first, and the blanks that remain count as no text, so the
    // invitation is shown instead.
    EXPECT_EQ(InboxCard::previewLine("**  **"), "Say hello 👋");
    EXPECT_EQ(InboxCard::previewLine(""), "Say hello 👋");
    EXPECT_EQ(InboxCard::previewLine("*Nell* waits"), "Nell waits");
    EXPECT_EQ(InboxCard::placeholderInitial("nell"), "N");
    EXPECT_EQ(InboxCard::placeholderInitial(""), "?");
    // This character takes two UTF-16 units in a QString, so taking only the first unit would
    // leave half a character.
    EXPECT_EQ(InboxCard::placeholderInitial("🌊 sea"), "🌊") << "a whole code point";
    EXPECT_EQ(InboxCard::placeholderInitial("(Beat 1) The river"), "B") << "a stage note's bracket is skipped";
    // Quotes, the ellipsis and spaces are all passed over, and with no letter left the question
    // mark remains.
    EXPECT_EQ(InboxCard::placeholderInitial(" \"…\" "), "?");
}

TEST(InboxCardRules, ViewsNamesAndTitles) {
    chat_model::Message said;
    said.content = "Hello there";
    said.role = "user";
    said.senderId = "me";
    chat_model::Message answer;
    answer.content = "Hi";
    answer.role = "assistant";
    const InboxEntry entry{"t", {said, answer}};

    // Without a metadata record the view has only the messages to go by: the character comes from
    // the assistant's message and the label from the first message.
    const InboxCard::View bare = InboxCard::view(entry, nullptr);
    EXPECT_EQ(bare.characterId, "assistant") << "no sender on the assistant's message";
    EXPECT_EQ(InboxCard::displayName(bare), "Character");
    EXPECT_EQ(bare.label, "Hello there");
    EXPECT_EQ(InboxCard::placeholderInitial(bare.label), "H");

    answer.senderId = "nell";
    // The first entry holds a copy of the answer made before its senderId was set, so a new entry
    // is needed to see the change.
    const InboxCard::View derived = InboxCard::view(InboxEntry{"t", {said, answer}}, nullptr);
    EXPECT_EQ(derived.characterId, "nell");

    // The blank name is treated in three ways below: displayName replaces it with Scene,
    // actionsTitle keeps it as it is, and initialOf turns to the label, "Hello there", for its H.
    const QVariantMap scene{{"type", "scenario"}, {"id", "harbour"}, {"name", "  "}};
    const InboxCard::View s = InboxCard::view(entry, &scene);
    EXPECT_EQ(s.scenarioId, "harbour");
    EXPECT_EQ(InboxCard::displayName(s), "Scene");
    EXPECT_EQ(InboxCard::actionsTitle(s), "  ") << "the record's name, even blank";
    EXPECT_EQ(InboxCard::initialOf(s), "H") << "a blank name: the label's initial";

    // A story's thread opens with a beat; its row's initial is the scene's name's.
    chat_model::Message beat;
    // Taken from this text the initial would be B, as the bracket is skipped, so the N below can
    // only come from the scene's name.
    beat.content = "(Beat 1) Fog lies on the river.";
    beat.role = "assistant";
    const QVariantMap story{{"type", "scenario"}, {"id", "crossing"}, {"name", "Night Crossing"}};
    EXPECT_EQ(InboxCard::initialOf(InboxCard::view(InboxEntry{"t2", {beat}}, &story)), "N");

    const QVariantMap avatar{{"type", "avatar"}, {"id", "bo"}, {"otherAvatarName", "Bo"}, {"myAvatarId", "me_a"}};
    // With no messages at all, the other side and the label come from the record alone.
    const InboxCard::View a = InboxCard::view(InboxEntry{"c", {}}, &avatar);
    EXPECT_EQ(a.otherSideId, "bo");
    EXPECT_EQ(a.label, "Bo");
    EXPECT_EQ(InboxCard::displayName(a), "Bo");
}

TEST(InboxCardRules, Visibility) {
    chat_model::Message m;
    m.content = "hi";
    m.role = "user";
    const InboxEntry withMessage{"a", {m}}, empty{"b", {}};
    const auto hidden = [](const QString &userId) { return userId == "blocked"; };
    const QVariantMap mine{{"type", "avatar"}, {"otherUserId", "bo"}, {"otherAvatarName", "Bo"}, {"myAvatarId", "me_a"}};
    const QVariantMap otherOfMine{{"type", "avatar"}, {"otherUserId", "bo"}, {"otherAvatarName", "Bo"}, {"myAvatarId", "me_b"}};
    // A chat between two avatars of the same person lists both in myAvatarIds instead of a single
    // myAvatarId, so the filter has to look in the list as well.
    const QVariantMap twoOfMine{{"type", "avatar"},      {"otherUserId", "me"},
                                {"otherAvatarName", "Me B"}, {"myAvatarIds", QVariantList{"me_b", "me_a"}}};
    const QVariantMap blocked{{"type", "avatar"}, {"otherUserId", "blocked"}, {"otherAvatarName", "X"}};
    const QVariantMap deleted{{"type", "character"}, {"name", "Nell"}, {"isDeleted", true}};
    const QVariantMap nameless{{"type", "character"}, {"name", " "}};
    const QVariantMap story{{"type", "character"}, {"name", "Nell"}};
    const std::optional<QString> current = QString("me_a");
    // Without a record, having a message decides: the row with one shows, the empty one does not.
    EXPECT_TRUE(InboxCard::isVisible(withMessage, nullptr, hidden, false, current));
    EXPECT_FALSE(InboxCard::isVisible(empty, nullptr, hidden, false, current));
    // A deleted mark or a blank name hides a story even though it has a message.
    EXPECT_FALSE(InboxCard::isVisible(withMessage, &deleted, hidden, false, current));
    EXPECT_FALSE(InboxCard::isVisible(withMessage, &nameless, hidden, false, current));
    EXPECT_FALSE(InboxCard::isVisible(empty, &blocked, hidden, false, current));
    // Avatar chats show without messages, and while the filter is off it does not matter which of
    // the person's avatars they belong to.
    EXPECT_TRUE(InboxCard::isVisible(empty, &otherOfMine, hidden, false, current));
    EXPECT_FALSE(InboxCard::isVisible(empty, &otherOfMine, hidden, true, current)) << "the filter hides another avatar's chats";
    EXPECT_TRUE(InboxCard::isVisible(empty, &mine, hidden, true, current));
    EXPECT_TRUE(InboxCard::isVisible(empty, &twoOfMine, hidden, true, current)) << "both of the person's avatars count";
    EXPECT_TRUE(InboxCard::isVisible(withMessage, &story, hidden, true, current)) << "the filter never hides stories";
    // With no current avatar there is nothing to compare with, so the filter lets the row through
    // although it is switched on.
    EXPECT_TRUE(InboxCard::isVisible(empty, &otherOfMine, hidden, true, std::nullopt));
}
