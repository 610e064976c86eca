/*
 * Works out the face for cards and for avatars against an in-memory directory and compares it with
 * the expected one. Cards start as JSON, become a Loop and go through FaceLook::of, while avatars
 * go straight to FaceLook::forAvatar. The result is flattened into one string of six fields, so a
 * single comparison covers the case, picture, name, icon, glyph and letter.
 */
#include <gtest/gtest.h>

#include "features/loops/board/assignee_directory.h"
#include "services/loops/model/loop.h"
#include "features/loops/today/activity/face_look.h"

using namespace qh;

namespace {

// Person "u1" with one agent profile, the "Me" picture and two avatars, one without a picture.
std::shared_ptr<AssigneeDirectory> fsDirectory(bool avatarsLoaded = true) {
    auto d = std::make_shared<AssigneeDirectory>();
    d->agentProfiles = [] { return QList<Assignee>{{"primary", "Nova", std::nullopt, AssigneeKind::agent}}; };
    d->setUser("u1");
    // Without this step the directory knows the person but no avatars yet, so a face has to fall
    // back on the name the card itself carries.
    if (avatarsLoaded)
        d->setAvatarDocuments("u1", {{"u1", {{"photoUrl", "https://x/own.png"}}},
                                     {"av_1", {{"name", "Luna"}, {"imageUrl", " https://x/luna.png "}}},
                                     {"av_2", {{"name", "Sol"}}}});
    return d;
}

// "case|image|name|icon|glyph|letter", which is what the face draws.
QString fsRead(const FaceLook &f) {
    // A missing key reads as an empty string, so a face without a picture has two bars in a row,
    // as in "letter||Sol|person||S".
    const QVariantMap m = f.toMap();
    return QStringList{m["case"].toString(), m["image"].toString(), m["name"].toString(), m["icon"].toString(),
                       m["glyph"].toString(), m["letter"].toString()}
        .join('|');
}

FaceLook fsCard(Json doc, const AssigneeDirectory *d) {
    doc["text"] = "x";
    return FaceLook::of(Loop::fromFirestore("c1", doc), d);
}

} // namespace

TEST(FaceLookOfCard, WhoEachCardBelongsTo) {
    const auto d = fsDirectory();
    // Both directories stay owned here for the whole test, because the rows hold plain pointers to
    // them.
    const auto early = fsDirectory(false);
    const struct {
        const char *name;
        Json doc;
        const AssigneeDirectory *dir;
        const char *face;
    } cases[] = {
        {"nobody's", Json::object(), d.get(), "me|https://x/own.png|Me|person||M"},
        {"nobody's, no directory", Json::object(), nullptr, "me||Me|person||M"},
        {"the person's own", {{"assignee", "__me__"}}, d.get(), "me|https://x/own.png|Me|person||M"},
        {"an agent's", {{"assignee", "primary"}}, d.get(), "kind||Nova|chat_bubble_outline||N"},
        {"an unknown agent", {{"assignee", "ghost"}}, d.get(), "kind|||chat_bubble_outline||?"},
        {"an avatar's video", {{"avatar_id", "av_1"}, {"run", {{"agent_id", "studio"}}}}, d.get(),
         "avatar|https://x/luna.png|Luna|person|movie|L"},
        {"an avatar without a picture", {{"assignee", "av_2"}}, d.get(), "letter||Sol|person||S"},
        {"an avatar named in the context", {{"context", {{"avatars", {{{"id", "av_1"}}}}}}}, d.get(),
         "avatar|https://x/luna.png|Luna|person||L"},
        {"an avatar before the avatars loaded", {{"avatar_id", "av_1"}, {"avatar_name", " luna "}, {"assignee", "music"}},
         early.get(), "letter||luna|person|music_note|L"},
        {"an outside coding client", {{"run", {{"driver", "mcp"}}}}, d.get(), "kind|||chat_bubble_outline||?"},
        {"an avatar no longer known, with its name", {{"avatar_id", "av_gone"}, {"avatar_name", "Écho"}}, d.get(), "letter||Écho|person||É"},
    };
    for (const auto &c : cases) EXPECT_EQ(fsRead(fsCard(c.doc, c.dir)), c.face) << c.name;
}

TEST(FaceLookOfAvatar, PictureNameOrTheMakersGlyph) {
    const auto d = fsDirectory();
    // The id is trimmed and the directory's name wins over the one passed in. For an id the
    // directory does not know, the passed name is used, trimmed to "Kai".
    EXPECT_EQ(fsRead(FaceLook::forAvatar(" av_1 ", "Old name", "video", d.get())), "avatar|https://x/luna.png|Luna|person|movie|L");
    EXPECT_EQ(fsRead(FaceLook::forAvatar("av_gone", " Kai ", "", d.get())), "letter||Kai|person||K");
    // With neither id nor name, the maker's glyph moves into the icon field and the letter becomes
    // "?". An empty maker gives "image".
    EXPECT_EQ(fsRead(FaceLook::forAvatar("", "", "board", nullptr)), "kind|||dashboard||?");
    EXPECT_EQ(fsRead(FaceLook::forAvatar("", "", "", nullptr)), "kind|||image||?");
    const struct {
        const char *id;
        const char *glyph;
    } kinds[] = {{"studio", "movie"}, {" Video", "movie"}, {"image", "image"}, {"music", "music_note"}, {"board", "dashboard"}, {"primary", "chat_bubble_outline"}};
    // The row " Video" shows that a leading space and capitals do not matter.
    for (const auto &k : kinds) EXPECT_EQ(FaceLook::kindGlyph(k.id), k.glyph) << k.id;
}
