/*
 * Covers the lists stored on an avatar, its context images and profile links, first as plain rules
 * and then through a save. The add, edit and remove methods do not change a list themselves: each
 * returns a transform that takes the stored list and gives back the new one. save reads the list
 * by the savedList rule, runs the transform on it and writes the result to the copies that exist,
 * the owner's under users/ and the shared one under avatars/. Changes made elsewhere before the
 * save are therefore kept.
 */
#include <gtest/gtest.h>

#include "services/avatar/avatar_list_field.h"
#include "signed_in_cloud.h"

using namespace qh;
using namespace qh::test;
using platform::cloud::CloudArray;
using platform::cloud::CloudMap;
using platform::cloud::CloudValue;
using Field = AvatarListField;

namespace {

// Name and description are present even when blank, the same shape that imageMaps gives to a plain
// text entry.
CloudMap image(const QString &url, const QString &name = QString()) {
    return CloudMap{{"name", name}, {"description", ""}, {"url", url}};
}

TEST(AvatarListFieldRules, TheOwnersListWinsWhenItIsAListEvenAnEmptyOne) {
    // An empty list is a real answer: falling back to the shared one would bring back images the
    // owner had removed. The fallback applies when the owner's document is absent or its field is
    // not a list.
    const CloudMap owned{{"contextImages", CloudArray{}}};
    const CloudMap global{{"contextImages", CloudArray{"a", "b", "c"}}};
    EXPECT_TRUE(Field::savedList(&owned, &global, "contextImages").empty());
    const CloudMap notAList{{"contextImages", "a"}};
    EXPECT_EQ(Field::savedList(&notAList, &global, "contextImages").size(), 3u) << "a text is no list";
    EXPECT_EQ(Field::savedList(nullptr, &global, "contextImages").size(), 3u);
    EXPECT_TRUE(Field::savedList(nullptr, nullptr, "contextImages").empty());
}

TEST(AvatarListFieldRules, ImageEntriesReadTheirUrlFromEveryShape) {
    // An entry may be a bare text or a map with its URL under one of several keys; the first key
    // holding non-blank text is used, trimmed. Five entries go in and three come out, as the map
    // without a URL and the number 42 have none to give.
    const CloudArray list{
        CloudValue("  https://x/a.png  "),
        CloudValue(CloudMap{{"url", "   "}, {"src", " https://x/b.png"}, {"kind", "sidekick"}}),
        CloudValue(CloudMap{{"image_url", "https://x/c.png"}, {"name", "C"}}),
        CloudValue(CloudMap{{"name", "no url"}}),
        CloudValue(42),
    };
    const auto maps = Field::imageMaps(list);
    // A fatal check, because the lines below index into the result and would read past the end of
    // a shorter one.
    ASSERT_EQ(maps.size(), 3u) << "entries without a URL are left out";
    EXPECT_EQ(maps[0], (CloudMap{{"url", "https://x/a.png"}, {"name", ""}, {"description", ""}}));
    EXPECT_EQ(maps[1].value("url").toString(), "https://x/b.png") << "a blank url gives way to src";
    EXPECT_EQ(maps[1].value("kind").toString(), "sidekick") << "other keys stay";
    EXPECT_EQ(maps[2].value("name").toString(), "C");
    EXPECT_EQ(Field::imageUrl(CloudValue(CloudMap{{"url", 3}, {"imageUrl", "https://x/d"}})), "https://x/d") << "a url that is no text";
}

TEST(AvatarListFieldRules, ImageTransformsFindEntriesByTheirExactUrl) {
    // The same URL sits under url in the second entry and under src in the third, so a transform
    // has to match by the URL it reads, not by one fixed key.
    const CloudArray stored{CloudValue(CloudMap{{"note", "no url"}}), CloudValue(image("https://x/a.png", "A")),
                            CloudValue(CloudMap{{"src", "https://x/a.png"}})};
    // The first call builds the transform and the second pair of brackets runs it. An image whose
    // URL is already stored leaves the list as it was.
    EXPECT_EQ(Field::addImage(image("https://x/a.png"))(stored), stored) << "already there";
    EXPECT_EQ(Field::addImage(image(" "))(stored), stored) << "no URL";
    const CloudArray added = Field::addImage(image("https://x/A.png"))(stored);
    ASSERT_EQ(added.size(), 4u) << "letter case counts";
    EXPECT_EQ(added[0], stored[0]) << "an entry without a URL stays through an add";

    // Both entries with the URL are changed, at positions 1 and 2, and the one without a URL is
    // passed over in its place.
    const CloudArray edited = Field::editImage("https://x/a.png", "Sidekick", "Always near")(stored);
    EXPECT_EQ(edited[0], stored[0]);
    for (int i : {1, 2}) {
        EXPECT_EQ(edited[i].toMap().value("name").toString(), "Sidekick") << "every entry with the URL, " << i;
        EXPECT_EQ(edited[i].toMap().value("description").toString(), "Always near");
    }
    EXPECT_EQ(edited[2].toMap().value("src").toString(), "https://x/a.png") << "the entry keeps its own URL key";
    EXPECT_FALSE(edited[2].toMap().contains("url"));
    // A bare text has no room for a name, so editing it turns it into a map that holds the text as
    // its url.
    const CloudArray fromText = Field::editImage("https://x/t", "T", "")(CloudArray{"https://x/t"});
    EXPECT_EQ(fromText[0], CloudValue(CloudMap{{"url", "https://x/t"}, {"name", "T"}, {"description", ""}}));

    // Both matching entries go, 3 - 2 = 1, and the entry without a URL survives.
    const CloudArray removed = Field::removeImage("https://x/a.png")(stored);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], stored[0]);
}

TEST(AvatarListFieldRules, ProfileLinksCompareTrimmedWithoutLetterCase) {
    // One link stored twice, differing in letter case and outer spaces, with a number and a blank
    // text between them to show what the rules pass over.
    const CloudArray stored{"https://Social.example/Ada", CloudValue(7), "  ", " https://social.example/ada "};
    // Reading trims the links and skips the number and the blank, but does not merge duplicates:
    // both spellings come back.
    EXPECT_EQ(Field::profileLinks(stored), (QStringList{"https://Social.example/Ada", "https://social.example/ada"}));
    // Trimmed and compared without case, this equals the first entry, so nothing is added.
    EXPECT_EQ(Field::addProfile("  HTTPS://social.example/ADA ")(stored), stored);
    EXPECT_EQ(Field::addProfile("   ")(stored), stored);
    const CloudArray added = Field::addProfile("  https://social.example/Bo ")(stored);
    EXPECT_EQ(added.back(), CloudValue("https://social.example/Bo")) << "trimmed, case kept";
    // The returned list still holds the number and the blank, which profileLinks would not show: a
    // removal touches only matching links.
    const CloudArray removed = Field::removeProfile("https://SOCIAL.example/ada")(stored);
    ASSERT_EQ(removed.size(), 2u) << "both duplicates go; the number and the blank stay";
    EXPECT_EQ(removed[0], CloudValue(7));
}

TEST(AvatarListFieldRules, SameContentIsDeep) {
    const CloudValue a(CloudArray{CloudValue(CloudMap{{"url", "u"}, {"name", "n"}})});
    const CloudValue b(CloudArray{CloudValue(CloudMap{{"name", "n"}, {"url", "u"}})});
    EXPECT_TRUE(Field::sameContent(a, b)) << "equal maps in the same order of entries, keys in any order";
    EXPECT_FALSE(Field::sameContent(a, CloudValue(CloudArray{})));
    // Both maps have two entries, so comparing sizes is not enough; the key b is missing from the
    // second.
    EXPECT_FALSE(Field::sameContent(CloudValue(CloudMap{{"a", 1}, {"b", 2}}), CloudValue(CloudMap{{"a", 1}, {"c", 2}})));
    // Numbers compare by value, so the whole number 1 equals 1.0, while the text "1" below is not
    // equal to the number.
    EXPECT_TRUE(Field::sameContent(CloudValue(1), CloudValue(1.0)));
    EXPECT_FALSE(Field::sameContent(CloudValue("1"), CloudValue(1)));
}

class AvatarListFieldSave : public SignedInCloudTest {};

TEST_F(AvatarListFieldSave, ASaveTransformsTheStoredListAndWritesEveryCopy) {
    // The copies disagree on purpose: the owner's empty list is the one transformed, so the result
    // has one entry, and writing it to both documents replaces the three shared ones.
    admin.set("users/u1/avatars/av", {{"name", "Ada"}, {"contextImages", CloudArray{}}});
    admin.set("avatars/av", {{"name", "Ada"}, {"contextImages", CloudArray{"https://x/1", "https://x/2", "https://x/3"}}});
    const CloudArray written = runTask(Field::save(db, "av", Field::addImage(image("https://x/new")), "contextImages", "u1"));
    ASSERT_EQ(written.size(), 1u) << "the owner's empty list is the stored one";
    for (const char *path : {"users/u1/avatars/av", "avatars/av"}) {
        const auto doc = admin.read(path);
        ASSERT_TRUE(doc) << path;
        EXPECT_EQ(doc->value("contextImages"), CloudValue(written)) << path << ": the copies agree again";
        EXPECT_EQ(doc->value("name").toString(), "Ada") << "other fields stay";
    }

    // Another screen added a link meanwhile: a second transform keeps it.
    admin.merge("avatars/av", {{"inspirationProfiles", CloudArray{"https://s/one"}}});
    runTask(Field::save(db, "av", Field::addProfile("https://s/two"), "inspirationProfiles", "u1"));
    EXPECT_EQ(admin.read("users/u1/avatars/av")->value("inspirationProfiles"), CloudValue(CloudArray{"https://s/one", "https://s/two"}));
}

TEST_F(AvatarListFieldSave, OneCopyIsWrittenAloneAndNoneIsAClearFailure) {
    // Only the shared document exists, without the list field: the transform starts from an empty
    // list, and the save must not create an owner's copy.
    admin.set("avatars/solo", {{"name", "Solo"}});
    runTask(Field::save(db, "solo", Field::addProfile("https://s/x"), "inspirationProfiles", "u1"));
    EXPECT_EQ(admin.read("avatars/solo")->value("inspirationProfiles"), CloudValue(CloudArray{"https://s/x"}));
    EXPECT_FALSE(admin.read("users/u1/avatars/solo")) << "no copy is made";

    // The second id contains slashes and would lead to an existing document if joined into a path.
    // It fails with the same message as an id that has no document.
    for (const QString &id : {QStringLiteral("gone"), QStringLiteral("../avatars/solo")}) {
        try {
            runTask(Field::save(db, id, Field::addProfile("https://s/y"), "inspirationProfiles", "u1"));
            // Reached only when save did not throw. The failure is recorded without leaving the
            // test, so the other id is still tried.
            ADD_FAILURE() << "no failure for " << id.toStdString();
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "This avatar no longer exists.") << id.toStdString();
        }
    }
    EXPECT_FALSE(admin.read("avatars/gone")) << "nothing is written";
}

} // namespace
