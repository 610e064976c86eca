/*
 * Checks how a raw list of avatar matches turns into cards, and what a tapped card leads to. The
 * static helpers are tested first on literal JSON: they read a result, pick the badge colour,
 * repair misread text and build argument maps for the chat and the profile. The drawer test then
 * runs the whole path: a payload is parsed, made into cards and handed to the QML row, and
 * simulated clicks end in a signal that a small recorder object catches. That test needs its steps
 * in order, because the recorder's list grows across the clicks.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include "features/avatar_chat/chat_components/avatar_results_widget.h"
#include "pointer_input.h"
#include "qml_harness.h"
#include "run_task.h"

using namespace qh;

namespace {

// Each colour band is probed at its lowest score and one below the next band, so a limit that
// moves by one fails: 80 gives the top colour, 79 and 60 the second, 59 and 40 the third, 39 the
// last.
TEST(AvatarResults, HeaderScoresAndColours) {
    EXPECT_EQ(AvatarResultsWidget::headerText(1), "Found 1 avatar in sync");
    EXPECT_EQ(AvatarResultsWidget::headerText(2), "Found 2 avatars in sync");
    struct Band { int score; QRgb rgb; };
    for (const Band &b : {Band{80, 0x4CAF50}, {79, 0x9C27B0}, {60, 0x9C27B0}, {59, 0xE91E63}, {40, 0xE91E63}, {39, 0x607D8B}}) {
        const QColor c = AvatarResultsWidget::_getMatchScoreColor(b.score);
        // The mask drops the alpha byte, which QColor::rgb() reports as opaque; the real alpha is
        // checked on its own below.
        EXPECT_EQ(c.rgb() & 0xFFFFFF, b.rgb) << b.score;
        // A tolerance is needed because QColor stores alpha as an integer, so 0.9 does not come
        // back exactly.
        EXPECT_NEAR(c.alphaF(), 0.9, 0.01);
    }
    struct Row { const char *json; std::optional<int> score; };
    // Halves round away from zero: 72.5 becomes 73 and -2.5 becomes -3. A score held as a string
    // is not converted; it is passed over, so "72" under match_score gives way to the number 64
    // under matchScore, and "64" alone leaves no score.
    const Row rows[] = {{R"({"match_score":72.5})", 73}, {R"({"match_score":-2.5})", -3}, {R"({"match_score":"72","matchScore":64})", 64},
                        {R"({"match_score":88})", 88}, {R"({})", std::nullopt}, {R"({"matchScore":"64"})", std::nullopt}};
    for (const Row &row : rows) EXPECT_EQ(AvatarResultsWidget::read(Json::parse(row.json)).matchScore, row.score) << row.json;

    // With no avatar_id, user_id or name in the object, the reader takes id, userId and imageUrl
    // instead, and the name becomes "Anonymous".
    const auto fallback = AvatarResultsWidget::read(Json::parse(R"({"id":"a1","userId":"u1","imageUrl":"https://p"})"));
    EXPECT_EQ(fallback.avatarId, "a1");
    EXPECT_EQ(fallback.userId, "u1");
    EXPECT_EQ(fallback.imageUrl, "https://p");
    EXPECT_EQ(fallback.name, "Anonymous");
}

// The repair turns the characters back into Latin-1 bytes and accepts them if they form valid
// UTF-8. An é is the bytes C3 A9; misread as Latin-1 they become two characters, which the first
// row holds. An emoji has no Latin-1 byte, and in the last row the byte C0 is followed by a space,
// which UTF-8 does not allow, so both texts must come back unchanged.
TEST(AvatarResults, OnlyARealMisreadingIsRepaired) {
    struct Row { const char *why; QString in, out; };
    const Row rows[] = {
        {"UTF-8 read as Latin-1", QString::fromUtf8("caf\xc3\x83\xc2\xa9"), QString::fromUtf8("caf\xc3\xa9")},
        {"a correctly stored é stays", QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9")},
        {"an emoji keeps the text as it is", QString::fromUtf8("\xc3\x83\xc2\xa9 \xf0\x9f\x98\x80"), QString::fromUtf8("\xc3\x83\xc2\xa9 \xf0\x9f\x98\x80")},
        {"plain ASCII", "hello", "hello"},
        {"empty", "", ""},
        {"Latin-1 text that is no UTF-8", QString::fromUtf8("\xc3\x80 bient\xc3\xb4t"), QString::fromUtf8("\xc3\x80 bient\xc3\xb4t")},
    };
    for (const Row &row : rows) EXPECT_EQ(AvatarResultsWidget::_decodeText(row.in), row.out) << row.why;
}

TEST(AvatarResults, ThePayloadBecomesCardsAndAStartChatForTheAvatar) {
    // Parsing is all or nothing: one element that is not an object rejects the whole list, while
    // an empty object is accepted and becomes a card of defaults.
    EXPECT_FALSE(AvatarResultsWidget::payloadOf("not json"));
    EXPECT_FALSE(AvatarResultsWidget::payloadOf(R"({"avatar_id":"b1"})")) << "not a list";
    EXPECT_FALSE(AvatarResultsWidget::payloadOf(R"([{"avatar_id":"b1"}, 3])")) << "an element that is no object";
    const auto results = AvatarResultsWidget::payloadOf(
        QString::fromUtf8(R"([{"avatar_id":"b1","name":"Bo","match_score":86.5,"user_id":"u2","description":"cafÃÂ©"}, {}])"));
    ASSERT_TRUE(results);
    const QVariantList cards = AvatarResultsWidget::cards(*results);
    ASSERT_EQ(cards.size(), 2);
    const QVariantMap bo = cards[0].toMap();
    // The score is rounded once, 86.5 to 87, and both texts show that same number.
    EXPECT_EQ(bo["scoreText"].toString(), "87%");
    EXPECT_EQ(bo["syncText"].toString(), "87% in sync");
    EXPECT_EQ(bo["description"].toString(), QString::fromUtf8("cafÃ©")) << "the description is repaired for the card";
    const QVariantMap bare = cards[1].toMap();
    EXPECT_EQ(bare["name"].toString(), "Anonymous");
    // In the card map a missing score is the number -1, so code that reads matchScore must not
    // take it for a real score.
    EXPECT_EQ(bare["matchScore"].toInt(), -1);
    EXPECT_EQ(bare["scoreText"].toString(), "") << "no badge without a score";

    // The chat arguments are built from the card map, not from the parsed result, so the card has
    // to carry the ids along.
    const QVariantMap args = AvatarResultsWidget::startChatArguments(bo);
    EXPECT_TRUE(args["startWithAvatar"].toBool());
    EXPECT_TRUE(args["isAvatarMode"].toBool());
    const QVariantMap avatar = args["avatar"].toMap();
    EXPECT_EQ(avatar["id"].toString(), "b1");
    EXPECT_EQ(avatar["userId"].toString(), "u2");
    EXPECT_EQ(avatar["name"].toString(), "Bo");
}

// Takes the cards the row asks to open a profile for.
class ProfileRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival with repeats, so two requests for the same avatar show up as two
    // entries.
    QStringList avatarIds;
public slots:
    // The parameter is a QVariant because that is how a QML signal with an untyped parameter
    // reaches C++.
    void take(const QVariant &card) { avatarIds << card.toMap().value(QStringLiteral("avatarId")).toString(); }
};

// Falls back to the object tree under the window's content item when the harness does not find the
// name. The result is null if neither search has it.
QQuickItem *inWindow(const test::QmlHarness &h, const char *name) {
    if (auto *item = h.find<QQuickItem>(QString::fromLatin1(name))) return item;
    return h.window()->contentItem()->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// The object is used without a null check, so the row must be loaded before this is called.
bool drawerOpen(const test::QmlHarness &h) { return h.findObject(QStringLiteral("avatarResultDrawer"))->property("opened").toBool(); }

// The drawer leads to the owner's profile only for a card that names both the owner and the
// avatar, through its button and its picture, closing itself first.
TEST(AvatarResultsDrawer, ViewProfileAndThePictureNeedBothIdsAndCloseTheDrawer) {
    // The second card has no user_id, which makes it the case without an owner.
    const auto results = AvatarResultsWidget::payloadOf(
        QStringLiteral(R"([{"avatar_id":"b1","name":"Bo","user_id":"u2"}, {"avatar_id":"b2","name":"Cy"}])"));
    ASSERT_TRUE(results);
    test::QmlHarness h;
    auto *root = qobject_cast<QQuickItem *>(h.load("AvatarResultsRow.qml", {{"results", AvatarResultsWidget::cards(*results)}}));
    ASSERT_TRUE(root) << h.errors().join('\n').toStdString();
    h.window()->resize(560, 900);
    root->setWidth(560);
    ProfileRecorder recorder;
    // The signal is declared in QML and has no C++ member pointer, so the connection goes by name
    // and can fail at run time; the assertion catches that.
    ASSERT_TRUE(QObject::connect(root, SIGNAL(viewProfile(QVariant)), &recorder, SLOT(take(QVariant))));
    ASSERT_TRUE(h.waitForFrames(2));

    auto openCard = [&](const char *name) {
        test::clickItem(inWindow(h, name));
        // Waits for a button inside the drawer as well as for the open state, so the next click
        // does not land on content that is not shown yet.
        return test::waitUntil([&] { return drawerOpen(h) && inWindow(h, "avatarResultStartChat")->isVisible(); });
    };
    ASSERT_TRUE(openCard("avatarResultCard_0"));
    auto *button = inWindow(h, "avatarResultViewProfile");
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isVisible());
    test::clickItem(button);
    ASSERT_TRUE(test::waitUntil([&] { return !drawerOpen(h); })) << "the drawer closes before the profile opens";
    EXPECT_EQ(recorder.avatarIds, QStringList{"b1"});

    ASSERT_TRUE(openCard("avatarResultCard_0"));
    test::clickItem(inWindow(h, "avatarResultDrawerPicture"));
    ASSERT_TRUE(test::waitUntil([&] { return !drawerOpen(h); }));
    EXPECT_EQ(recorder.avatarIds, (QStringList{"b1", "b1"})) << "the picture does what the button does";

    ASSERT_TRUE(openCard("avatarResultCard_1"));
    EXPECT_FALSE(inWindow(h, "avatarResultViewProfile")->isVisible()) << "no owner: no button";
    // No change is expected from this click, so there is no condition to wait for; two frames give
    // a wrong reaction time to appear.
    test::clickItem(inWindow(h, "avatarResultDrawerPicture"));
    ASSERT_TRUE(h.waitForFrames(2));
    EXPECT_TRUE(drawerOpen(h)) << "a picture tap without an owner does nothing";
    EXPECT_EQ(recorder.avatarIds.size(), 2);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// Either id being empty yields no arguments at all, rather than a map with a gap in it.
TEST(AvatarResults, TheProfileArgumentsNeedBothIdsAndFadeIn) {
    EXPECT_FALSE(AvatarResultsWidget::profileArguments("", "b1"));
    EXPECT_FALSE(AvatarResultsWidget::profileArguments("u2", ""));
    const auto args = AvatarResultsWidget::profileArguments("u2", "b1");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (QVariantMap{{"userId", "u2"}, {"avatarId", "b1"}, {"transition", "fade"}}));
}

} // namespace

#include "avatar_results_test.moc"
