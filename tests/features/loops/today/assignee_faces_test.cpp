/*
 * Checks how an assignee id becomes a face, a label or a filter, first on the C++ classes and then
 * through the QML views built on them. The first three tests share one small directory:
 * AssigneeFaces resolves ids against it, and ActivityWhoFilterState combines it with a
 * LoopsController, whose filter it both writes and reads back. The view tests load a QML file in a
 * harness, find items by object name and compare what they show after a property or the board's
 * filter changes. The last one passes its controller through the process-wide registry, so it has
 * to be put there before the page exists and removed after the page is gone.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>

#include "features/loops/board/assignee_directory.h"
#include "features/loops/board/loops_controller.h"
#include "features/loops/today/activity/assignee_faces.h"
#include "features/loops/today/today_screen_state.h"
#include "platform/registry/registry.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {

// Person "u1" with one agent profile, the own avatar document (the "Me" picture) and two avatars.
std::shared_ptr<AssigneeDirectory> afDirectory() {
    auto d = std::make_shared<AssigneeDirectory>();
    // The photo has a space at both ends, while the case table below expects the bare address, so
    // trimming is checked along with the lookup.
    d->agentProfiles = [] { return QList<Assignee>{{"primary", "Nova", QString(" https://x/nova.png "), AssigneeKind::agent}}; };
    d->setUser("u1");
    // The document whose id equals the user's id supplies the "Me" picture; the others are
    // avatars. The blank name of av_2 leads to "Unnamed avatar".
    d->setAvatarDocuments("u1", {{"u1", {{"photoUrl", "https://x/own.png"}}},
                                 {"av_1", {{"name", "Luna"}, {"imageUrl", "https://x/luna.png"}}},
                                 {"av_2", {{"name", " "}}}});
    return d;
}

// Joins five fields with bars, so an empty photo stays visible as two bars in a row: "video|Video
// agent||movie|objectAgent".
QString afRead(const QVariantMap &face) {
    return QStringList{face["id"].toString(), face["name"].toString(), face["photo"].toString(), face["icon"].toString(),
                       face["kind"].toString()}
        .join('|');
}

} // namespace

TEST(AssigneeFacesOf, EveryKindWithItsPictureOrIcon) {
    auto d = afDirectory();
    AssigneeFaces faces(d);
    // The id asked for and the id of the face can differ: "studio" answers as "video", and both
    // the empty id and the user's own id answer as "__me__".
    const struct {
        const char *id;
        const char *face;
    } cases[] = {
        {"", "__me__|Me|https://x/own.png|person|me"},
        {"u1", "__me__|Me|https://x/own.png|person|me"},
        {"primary", "primary|Nova|https://x/nova.png|smart_toy|agent"},
        {"studio", "video|Video agent||movie|objectAgent"},
        {"board", "board|Board agent||dashboard|objectAgent"},
        {"av_1", "av_1|Luna|https://x/luna.png|theater_comedy|avatar"},
        {"av_2", "av_2|Unnamed avatar||theater_comedy|avatar"},
        // An id that no longer resolves draws as Me.
        {"gone", "__me__|Me|https://x/own.png|person|me"},
    };
    for (const auto &c : cases) EXPECT_EQ(afRead(faces.face(c.id)), c.face) << c.id;
    // face() answers Me for an id it cannot resolve, so its result alone does not tell a vanished
    // assignee from Me; known() does.
    EXPECT_FALSE(faces.known("gone"));
    EXPECT_TRUE(faces.known("studio"));

    // Board and video agents have faces but are missing from this list, which holds Me, the agent
    // profile and the avatars in that order.
    QStringList everyone;
    for (const QVariant &v : faces.everyone()) everyone << v.toMap()["id"].toString();
    EXPECT_EQ(everyone, (QStringList{"__me__", "primary", "av_1", "av_2"}));

    // A new person forgets the last one's pictures, and every face is read again.
    int changed = 0;
    QObject::connect(&faces, &AssigneeFaces::changed, [&] { ++changed; });
    // The revision is compared for being different, and the signal for coming at least once, so a
    // switch that notifies several times still passes.
    const int before = faces.revision();
    d->setUser("u2");
    EXPECT_GE(changed, 1);
    EXPECT_NE(faces.revision(), before);
    // No documents were set for u2: Me loses its picture, and av_1, which belonged to u1, falls
    // back to Me.
    EXPECT_EQ(faces.face("")["photo"].toString(), "");
    EXPECT_EQ(faces.face("av_1")["id"].toString(), "__me__");
}

// The tooltip treats an unknown id differently from face(): "ghost_7" is repeated as it is instead
// of turning into Me. The empty id, meaning nobody was picked, gives "Assign".
TEST(AssigneeFacesOf, PickerWords) {
    AssigneeFaces faces(afDirectory());
    EXPECT_EQ(faces.pickerTooltip(""), "Assign");
    EXPECT_EQ(faces.pickerTooltip("studio"), "For Video agent");
    EXPECT_EQ(faces.pickerTooltip("av_1"), "For Luna");
    EXPECT_EQ(faces.pickerTooltip("ghost_7"), "For ghost_7");
    EXPECT_FALSE(faces.pickedId("__me__").isValid()) << "Me is reported as no id";
    EXPECT_EQ(faces.pickedId("av_1").toString(), "av_1");
}

TEST(ActivityWhoFilterView, LabelTintAndChoicesFollowTheBoard) {
    // Declared before the filter state, which is given a plain pointer to it; locals are destroyed
    // in reverse order, so the controller outlives its user.
    LoopsController board;
    ActivityWhoFilterState who;
    who.setDirectory(afDirectory());
    who.setController(&board);
    int changed = 0;
    QObject::connect(&who, &ActivityWhoFilterState::changed, [&] { ++changed; });

    EXPECT_EQ(who.label(), "Everyone");
    EXPECT_FALSE(who.tinted());

    QStringList items;
    for (const QVariant &v : who.items()) {
        // Looking up a missing key in a const QVariantMap yields an invalid QVariant, which reads
        // as false or as empty text, so an entry without a divider needs no special handling.
        const QVariantMap m = v.toMap();
        items << (m["divider"].toBool() ? "—" : "") + m["label"].toString() + "=" + m["value"].toString();
    }
    // The divider sits on the first avatar alone. Avatar values carry the prefix "av:", which
    // keeps them apart from agent ids in the same list.
    EXPECT_EQ(items, (QStringList{"Everyone=__all__", "Me=__me__", "Nova=primary", "Board agent=board",
                                  "Image agent=image", "Video agent=video", "—Luna=av:av_1", "Unnamed avatar=av:av_2"}));

    // The choice is written to the controller's filter with the prefix removed: "av:av_1" becomes
    // avatarId "av_1" while the mode stays at everything. The label then has to follow that
    // filter.
    who.choose("av:av_1");
    EXPECT_EQ(board.filter().avatarId, std::optional<QString>("av_1"));
    EXPECT_EQ(board.filter().mode, BoardFilterMode::everything);
    EXPECT_EQ(who.label(), "Luna");
    EXPECT_TRUE(who.tinted());
    EXPECT_GE(changed, 1) << "a new filter is shown without a rebuild of the page";

    who.choose("video");
    EXPECT_EQ(board.filter().mode, BoardFilterMode::agent);
    EXPECT_EQ(who.label(), "Video agent");
    who.choose("__me__");
    EXPECT_EQ(who.label(), "Me");
    EXPECT_TRUE(who.tinted());
    who.choose("__all__");
    EXPECT_EQ(who.label(), "Everyone");
    EXPECT_FALSE(who.tinted());

    // An agent that is gone reads as unavailable, still tinted.
    board.setFilter(BoardFilter{BoardFilterMode::agent, QString("retired"), std::nullopt});
    // The filter was set on the board directly, not through choose(). An unresolved agent does not
    // turn into Me here as a face would, since that would name the wrong filter.
    EXPECT_EQ(who.label(), "Agent unavailable");
    EXPECT_TRUE(who.tinted());
}

TEST(AssigneeViews, PickerShowsTheAssigneeAndReportsNoIdForMe) {
    test::QmlHarness h;
    QObject *picker = h.load("AssigneePicker.qml", {{"currentId", "studio"}});
    ASSERT_TRUE(picker) << h.errors().join('\n').toStdString();
    auto *name = h.find<QQuickItem>("assigneePickerName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("text").toString(), "Video agent");

    picker->setProperty("currentId", "ghost_7");
    // The visible name follows the face rule and shows Me for an unknown id, unlike the tooltip,
    // which repeats the id.
    EXPECT_EQ(name->property("text").toString(), "Me");

    // The change callback hears each choice.
    QJSValue seen = h.engine().evaluate(QStringLiteral("(function() { var got = []; return { got: got, note: function(id) { got.push(id === undefined ? '<none>' : id) } } })()"));
    picker->setProperty("changeCallback", QVariant::fromValue(seen.property("note")));
    // Untyped parameters of a QML function are QVariants to the meta-object system, so the
    // argument must be passed as a QVariant for the method to be found.
    QMetaObject::invokeMethod(picker, "choose", Q_ARG(QVariant, QVariant(QStringLiteral("__me__"))));
    QMetaObject::invokeMethod(picker, "choose", Q_ARG(QVariant, QVariant(QStringLiteral("primary"))));
    EXPECT_EQ(seen.property("got").toVariant().toStringList(), (QStringList{"<none>", "primary"})) << "Me is reported as no id";
}

TEST(AssigneeViews, AFaceWithoutAWorkingPictureDrawsItsGlyph) {
    test::QmlHarness h;
    QVariantMap noPicture{{"id", "video"}, {"name", "Video agent"}, {"photo", ""}, {"icon", "movie"}, {"kind", "objectAgent"}};
    QObject *face = h.load("AssigneeFace.qml", {{"assignee", noPicture}, {"size", 40}});
    ASSERT_TRUE(face) << h.errors().join('\n').toStdString();
    auto *glyph = h.find<QQuickItem>("assigneeFaceGlyph");
    ASSERT_TRUE(glyph);
    // isVisible() gives the effective visibility, which also depends on the parent items.
    EXPECT_TRUE(glyph->isVisible());

    // A picture that cannot be loaded falls back to the glyph as well.
    QVariantMap broken = noPicture;
    broken["photo"] = QStringLiteral("file:///nonexistent/face.png");
    face->setProperty("assignee", broken);
    // Looked up after the new assignee is set, so the test does not depend on the picture item
    // existing while the photo is empty.
    auto *picture = h.find<QQuickItem>("assigneeFacePicture");
    ASSERT_TRUE(picture);
    // Polled, because the status may still be Loading (2) before it reaches Error (3).
    EXPECT_TRUE(test::waitUntil([&] { return picture->property("status").toInt() == 3; })) << "Image.Error";
    EXPECT_TRUE(glyph->isVisible());
    EXPECT_FALSE(picture->isVisible());
}

TEST(AssigneeViews, WhoFilterButtonFollowsThePagesFilter) {
    auto &registry = platform::Registry::instance();
    auto board = std::make_shared<LoopsController>();
    registry.put(board);
    {
        // The page is not handed the controller, so the registry entry must already be there. The
        // harness is declared after the page and dies first, while the pageState pointer is still
        // valid.
        TodayScreenState page;
        test::QmlHarness h;
        QObject *who = h.load("ActivityWhoFilter.qml", {{"pageState", QVariant::fromValue(&page)}});
        ASSERT_TRUE(who) << h.errors().join('\n').toStdString();
        EXPECT_EQ(who->objectName(), "who_filter");
        auto *label = h.find<QQuickItem>("who_filter_label");
        ASSERT_TRUE(label);
        EXPECT_EQ(label->property("text").toString(), "Everyone");
        // Changes the board behind the page's back; the label must follow without the QML being
        // loaded again.
        board->setFilter(BoardFilter{BoardFilterMode::mine, std::nullopt, std::nullopt});
        EXPECT_EQ(label->property("text").toString(), "Me");
    }
    // The registry outlives the test, so the entry is taken out once the inner block has destroyed
    // the page.
    registry.remove<LoopsController>();
}
