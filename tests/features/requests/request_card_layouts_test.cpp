/*
 * Loads the request card's QML offscreen with a real RequestCardController behind it and checks
 * what is drawn and what taps do. Card tests change the request member, call load(), then find
 * items by object name, compare their texts or scene boxes, and tap them. Taps travel through the
 * view into the controller, whose handlers record into pressed, typed, told, lastWords and opened.
 * The controller lives through repeated loads in a test, so what it keeps for a request id lasts
 * too. The last two tests load the media grid and strip alone in their own harness.
 */
#include <gtest/gtest.h>
#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "common/app_fonts.h"
#include "contract_words.h"
#include "features/requests/request_card_controller.h"
#include "features/requests/review_media_view.h"
#include "pointer_input.h"
#include "qml_harness.h"

using namespace qh;

namespace {

// Pictures the tests can load without a network.
QString localPicture(const QString &dir, const QString &name, QColor color) {
    // A flat 160 by 120 picture. Its 4:3 shape matters to the grid test, where a width of 420
    // would ask for a height of 315 and meet the limit of 300.
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir + u'/' + name + QStringLiteral(".png");
    image.save(path);
    // The picture is handed over as a file URL and read later, so callers keep their temporary
    // directory for the whole test.
    return QUrl::fromLocalFile(path).toString();
}

// A request card laid out offscreen: its keyed items, what a tap does, and how each size draws.
class RequestCardLayoutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fonts are loaded before the first card, because text widths decide the layouts whose
        // boxes are compared.
        AppFonts::loadApplicationFonts();
        test::installContractWords();
        // This handler finishes without waiting, so a tap shows the settled line after the next
        // frames.
        card.setOnAnswer([this](RequestButton b, std::optional<QString> words) -> QCoro::Task<bool> {
            pressed << b.id;
            lastWords = words;
            co_return true;
        });
        card.setOnTyped([this](QString text) -> QCoro::Task<bool> {
            typed << text;
            co_return true;
        });
        card.setOnOpen([this] { ++opened; });
        card.setOnWords([this](QString text) { told << text; });
        // Saving an image does not create directories, so shoot() needs this one to exist.
        QDir().mkpath(QStringLiteral("/tmp/reqviews"));
    }
    static RequestModel approval() {
        RequestModel r;
        r.id = QStringLiteral("a1");
        r.kind = RequestKind::approval;
        r.title = QStringLiteral("Delete 3 old log files?");
        r.reason = QStringLiteral("Nova asked for this.");
        r.things = {RequestPlace{QStringLiteral("On this computer"), true},
                    RequestCommand{QStringLiteral("rm ~/logs/a.log ~/logs/b.log ~/logs/c.log")}};
        r.buttons = {RequestButton{"allow", "Delete", RequestButtonRole::primary},
                     RequestButton{"deny", "Keep them", RequestButtonRole::decline}};
        return r;
    }
    // Gives the controller the request before the view reads it, then loads the card. The tests
    // use size 0 for full, 1 for row and 2 for line; a settled request is drawn as a line at size
    // 0 too. Names inserted here override those in extra, except maxHeight, which is only a
    // default.
    QObject *load(double width, int size = 0, QVariantMap extra = {}) {
        card.setRequest(request);
        extra.insert("controller", QVariant::fromValue(&card));
        extra.insert("keyPrefix", QStringLiteral("rq"));
        extra.insert("size", size);
        extra.insert("width", width);
        extra.insert("surface", true);
        // The window follows the card; the card fits a window of a usual height.
        if (!extra.contains("maxHeight")) extra.insert("maxHeight", 900);
        QObject *root = h.load("features/requests/RequestCard.qml", extra);
        // Positions are read right after load, so the frames are awaited here; a failed load
        // returns null and the tests stop on it.
        if (root) h.waitForFrames(2);
        return root;
    }
    QQuickItem *item(const QString &name) const { return h.find<QQuickItem>(name); }
    // False both for a missing item and for one hidden itself or by an ancestor, so a negative
    // check does not tell these apart; tests that need absence use item().
    bool shown(const QString &name) const {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    // A missing object answers with a marker, so an expected empty text cannot pass by accident.
    QString text(const QString &name) const {
        QObject *o = h.findObject(name);
        return o ? o->property("text").toString() : QStringLiteral("<missing>");
    }
    // Scene coordinates let boxes with different parents be compared; a missing item gives an
    // empty rectangle at the origin.
    QRectF box(const QString &name) const {
        QQuickItem *i = item(name);
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    void tap(const QString &name) {
        QQuickItem *i = item(name);
        // ASSERT_TRUE leaves only tap(), so the calling test goes on after the recorded failure.
        ASSERT_TRUE(i) << name.toStdString();
        test::clickItem(i);
        h.waitForFrames(2);
    }
    void shoot(const QString &name) {
        // The window was sized at load; the card may have grown since.
        if (auto *root = qobject_cast<QQuickItem *>(h.root()))
            h.window()->resize(qRound(root->width()), qRound(root->implicitHeight()));
        h.waitForFrames(2);
        EXPECT_TRUE(h.grab().save(QStringLiteral("/tmp/reqviews/") + name + QStringLiteral(".png")));
    }

    RequestCardController card;
    test::QmlHarness h;  // goes first, before the controller its view reads
    // Tests edit this copy; nothing reaches the card until the next load().
    RequestModel request = approval();
    QStringList pressed, typed, told;
    std::optional<QString> lastWords;
    int opened = 0;
};

// Tab stops at what can be used, each named; the question is the card's heading, and the
// details box (the command) is read in place rather than being an empty stop.
TEST_F(RequestCardLayoutsTest, TabStopsAtTheAnswersAloneAndTheQuestionIsTheHeading) {
    ASSERT_TRUE(load(600)) << h.errors().join('\n').toStdString();
    QStringList stops;
    // Starts one stop after the yes button and walks forward until the chain returns here. The
    // limit of 20 ends the loop should it never return.
    QQuickItem *first = item("rq_allow")->nextItemInFocusChain(true);
    for (QQuickItem *at = first; at && stops.size() < 20; at = at->nextItemInFocusChain(true)) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(at);
        // Each stop is written as object name, equals sign, accessible name; a nameless one
        // therefore ends with the sign.
        stops << (at->objectName() + u'=' + (node ? node->text(QAccessible::Name) : QString()));
        if (at->nextItemInFocusChain(true) == first) break;
    }
    EXPECT_EQ(stops.size(), 2) << stops.join(u", ").toStdString();
    for (const QString &stop : stops) EXPECT_FALSE(stop.endsWith(u'=')) << "a nameless stop: " << stop.toStdString();
    EXPECT_TRUE(stops.filter(u"question").isEmpty() && stops.filter(u"body").isEmpty()) << stops.join(u", ").toStdString();
    QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(item("rq_question_heading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), "Delete 3 old log files?");
}

// What the card says besides its question (why it asks, where, the command) is text a screen
// reader can read, not only pixels.
TEST_F(RequestCardLayoutsTest, TheReasonPlaceAndCommandAreReadableTexts) {
    ASSERT_TRUE(load(600)) << h.errors().join('\n').toStdString();
    QStringList texts;
    const std::function<void(QQuickItem *)> visit = [&](QQuickItem *at) {
        if (QAccessibleInterface *n = QAccessible::queryAccessibleInterface(at); n && at->isVisible() && n->role() == QAccessible::StaticText)
            texts << n->text(QAccessible::Name);
        // Walks the visual tree, which also reaches items that are not QObject children of their
        // parent item.
        for (QQuickItem *child : at->childItems()) visit(child);
    };
    visit(h.window()->contentItem());
    for (const char *said : {"Nova asked for this.", "On this computer", "rm ~/logs/a.log ~/logs/b.log ~/logs/c.log"})
        EXPECT_TRUE(texts.contains(said)) << said << " not among: " << texts.join(u" | ").toStdString();
}

TEST_F(RequestCardLayoutsTest, AWideCardEndsWithItsFirstButtonANarrowOneSplitsIntoHalves) {
    ASSERT_TRUE(load(600)) << h.errors().join('\n').toStdString();
    EXPECT_EQ(text("rq_question"), "Delete 3 old log files?");
    EXPECT_TRUE(shown("rq_meta") || text("rq_meta").isEmpty());
    EXPECT_TRUE(shown("rq_question_heading"));
    EXPECT_TRUE(shown("rq_body"));
    EXPECT_EQ(text("rq_footer"), "Nothing runs until you answer.");
    // At 600 the yes button is rightmost and 36 high. At 400 the two share the row in equal halves
    // and the yes button grows to 44. A third button makes them stack in list order, the quiet one
    // at 36.
    EXPECT_LT(box("rq_deny").right(), box("rq_allow").left());
    EXPECT_EQ(box("rq_allow").height(), 36);
    shoot("approval-wide");

    ASSERT_TRUE(load(400));
    const QRectF deny = box("rq_deny"), allow = box("rq_allow");
    EXPECT_LT(deny.right(), allow.left());
    EXPECT_EQ(deny.top(), allow.top());
    EXPECT_EQ(allow.height(), 44);
    EXPECT_NEAR(deny.width(), allow.width(), 1);

    request.buttons << RequestButton{"always", "Always", RequestButtonRole::quiet};
    ASSERT_TRUE(load(400));
    EXPECT_LT(box("rq_allow").bottom(), box("rq_deny").top());
    EXPECT_LT(box("rq_deny").bottom(), box("rq_always").top());
    EXPECT_EQ(box("rq_always").height(), 36);
    shoot("approval-narrow");

    tap("rq_deny");
    EXPECT_EQ(pressed, QStringList{"deny"});
    EXPECT_TRUE(shown("rq_answered"));
    // Only the start is compared, because the line goes on with the time of the answer.
    EXPECT_TRUE(text("rq_answered").startsWith("Delete 3 old log files: You said Keep them")) << text("rq_answered").toStdString();
}

TEST_F(RequestCardLayoutsTest, TheTypedReplyFollowsItsText) {
    request.kind = RequestKind::question;
    request.title = QStringLiteral("Which colour should the banner use?");
    request.things = {};
    request.buttons = {RequestButton{"blue", "Blue", RequestButtonRole::option},
                       RequestButton{"green", "Green", RequestButtonRole::option}};
    request.typed = RequestTyped{QStringLiteral("…or say it in your words"), QStringLiteral("Send answer"), 200};
    ASSERT_TRUE(load(520)) << h.errors().join('\n').toStdString();
    QObject *typedBox = h.findObject("rq_typed");
    ASSERT_TRUE(typedBox);
    EXPECT_EQ(typedBox->property("placeholderText").toString(), "…or say it in your words");
    EXPECT_FALSE(item("rq_send_typed")->isEnabled());
    // A blank counts as no text; with teal between blanks the button wakes, and the trimmed word
    // is sent.
    typedBox->setProperty("text", " ");
    h.waitForFrames(1);
    EXPECT_FALSE(item("rq_send_typed")->isEnabled());
    typedBox->setProperty("text", " teal ");
    h.waitForFrames(1);
    EXPECT_TRUE(item("rq_send_typed")->isEnabled());
    // The send button sits left of the buttons; no footnote on a question.
    EXPECT_LT(box("rq_send_typed").right(), box("rq_green").left());
    EXPECT_FALSE(shown("rq_footer"));
    shoot("question");
    tap("rq_send_typed");
    EXPECT_EQ(typed, QStringList{"teal"});
    EXPECT_EQ(text("rq_answered").contains("You said teal"), true) << text("rq_answered").toStdString();
}

TEST_F(RequestCardLayoutsTest, ALongCommandShowsItsFirstLinesAndAToggle) {
    QStringList lines;
    for (int i = 1; i <= 10; ++i) lines << QStringLiteral("echo step %1").arg(i);
    request.things = {RequestCommand{lines.join('\n')}};
    ASSERT_TRUE(load(520)) << h.errors().join('\n').toStdString();
    EXPECT_EQ(text("rq_show_all"), "Show all (10 lines)");
    EXPECT_EQ(text("rq_command").split('\n').size(), 6);
    tap("rq_show_all");
    EXPECT_EQ(text("rq_show_all"), "Show less");
    EXPECT_EQ(text("rq_command").split('\n').size(), 10);

    // Six lines fit uncut, so there is no toggle; a CRLF must count as one break for that.
    request.things = {RequestCommand{QStringLiteral("a\r\nb\r\nc\r\nd\r\ne\r\nf")}};
    ASSERT_TRUE(load(520));
    EXPECT_FALSE(shown("rq_show_all"));
}

TEST_F(RequestCardLayoutsTest, EditedWordsAreSentAndShownUnderTheSettledLine) {
    request.things = {RequestWords{.words = QStringLiteral("See you at 6!"), .label = QStringLiteral("Message"),
                                   .heading = QStringLiteral("Message to Ana")}};
    ASSERT_TRUE(load(520)) << h.errors().join('\n').toStdString();
    EXPECT_FALSE(shown("rq_footer"));  // an editable box: no "Nothing runs" note
    QObject *words = h.findObject("rq_words");
    ASSERT_TRUE(words);
    EXPECT_EQ(words->property("text").toString(), "See you at 6!");
    // Setting the property stands in for typing: the change travels from the box to the
    // controller, which tells the words handler and keeps the text for the answer.
    words->setProperty("text", QStringLiteral("See you at 7!"));
    h.waitForFrames(1);
    EXPECT_EQ(told, QStringList{"See you at 7!"});
    shoot("approval-words");
    tap("rq_allow");
    EXPECT_EQ(lastWords, "See you at 7!");

    // Settled: the line opens its details, where the box is plain text as last edited.
    EXPECT_TRUE(shown("rq_answered"));
    tap("rq_answered");
    EXPECT_TRUE(card.expanded());
    EXPECT_EQ(text("rq_words"), "See you at 7!");
    shoot("approval-answered");
}

TEST_F(RequestCardLayoutsTest, AReviewRowShowsItsMediaStripAndOpens) {
    QTemporaryDir dir;
    request.kind = RequestKind::review;
    request.title = QStringLiteral("Ready to post: spring carousel");
    request.reason = QStringLiteral("Seven slides, captions checked.");
    QList<ReviewMediaItem> pics;
    // One colour per slide, seven in all; the loop below indexes this array, so the counts must
    // match.
    const QColor colors[] = {Qt::darkCyan, Qt::darkMagenta, Qt::darkYellow, Qt::darkGreen, Qt::darkBlue, Qt::darkRed, Qt::gray};
    for (int i = 0; i < 7; ++i)
        pics << ReviewMediaItem{i == 2 ? "video" : "image", localPicture(dir.path(), QString::number(i), colors[i]),
                                QStringLiteral("Slide %1").arg(i + 1), ""};
    request.things = {RequestText{QStringLiteral("Spring drop, 7 slides")}, RequestMedia{pics}};
    ASSERT_TRUE(load(520, 1)) << h.errors().join('\n').toStdString();
    EXPECT_EQ(text("rq_question"), "Ready to post: spring carousel");
    EXPECT_EQ(text("rq_summary"), "Spring drop, 7 slides");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(shown(QStringLiteral("media_strip_%1").arg(i))) << i;
    // The fifth picture gets no item at all; the more tile stands for it and the two after it.
    EXPECT_FALSE(item("media_strip_4"));
    ASSERT_TRUE(shown("media_strip_more"));
    EXPECT_EQ(box("media_strip_0").width(), 48);
    EXPECT_EQ(text("rq_open"), "Review");
    shoot("review-row");
    // Both targets, the row and its button, open the request, which makes two.
    tap("rq_row_open");
    tap("rq_open");
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(pressed.isEmpty());

    // In full size the media are a grid in the body; under a settled line they are left out.
    request.buttons = {RequestButton{"once", "Post it", RequestButtonRole::primary},
                       RequestButton{"no", "Not now", RequestButtonRole::decline}};
    ASSERT_TRUE(load(520, 0));
    EXPECT_TRUE(shown("rq_media"));
    EXPECT_TRUE(shown("rq_media_tile_0"));
    EXPECT_EQ(text("rq_media_label_6"), "Slide 7");
    EXPECT_EQ(box("rq_media_tile_0").width(), 111);  // 520 less padding and indent: 4 columns in 468 px
    shoot("review");
    request.state = RequestState::answered;
    request.answer = QStringLiteral("Post it");
    ASSERT_TRUE(load(520, 0));
    // The text among the things is what the line opens to; media alone would leave nothing to
    // open.
    tap("rq_answered");
    EXPECT_TRUE(card.expanded());
    EXPECT_FALSE(item("rq_media"));
}

TEST_F(RequestCardLayoutsTest, ABoardRowPutsItsMetaBesideOrAboveTheButtons) {
    request.things = {};
    ASSERT_TRUE(load(520, 1, {{"rowMeta", QStringLiteral("Waiting 5m")}})) << h.errors().join('\n').toStdString();
    EXPECT_TRUE(shown("request_row_footer_one"));
    EXPECT_FALSE(shown("request_row_footer_halves"));
    EXPECT_EQ(text("request_row_meta"), "Waiting 5m");

    // One button beside the meta sits at the right end at its own width, in a wide row and in a
    // narrow column alike; the meta gives way.
    request.buttons = {RequestButton{"review", "Review", RequestButtonRole::primary}};
    // A short meta at 520 and a long one at 230; in both the button keeps its implicit width and
    // the meta ends before it begins.
    for (const auto &[width, meta] : {std::pair{520, "Waiting 5m"}, {230, "Waiting for 3 days, asked by Nova in the night shift run"}}) {
        ASSERT_TRUE(load(width, 1, {{"rowMeta", QString::fromUtf8(meta)}})) << h.errors().join('\n').toStdString();
        ASSERT_TRUE(shown("request_row_footer_one")) << width;
        const QRectF button = box("rq_review"), footer = box("request_row_footer_one");
        EXPECT_NEAR(button.right(), footer.right(), 1) << width;
        EXPECT_NEAR(button.width(), item("rq_review")->implicitWidth(), 1) << width;
        EXPECT_LE(box("request_row_meta").right(), button.left()) << width;
    }

    // Two long labels beside a long meta do not fit in 360, so the footer changes to its other
    // form with equal halves.
    request.buttons = {RequestButton{"allow", "Delete every one of them now", RequestButtonRole::primary},
                       RequestButton{"deny", "Keep all of these log files", RequestButtonRole::decline}};
    ASSERT_TRUE(load(360, 1, {{"rowMeta", QStringLiteral("Waiting for 3 days, asked by Nova in the night shift run")}}));
    EXPECT_FALSE(shown("request_row_footer_one"));
    EXPECT_TRUE(shown("request_row_footer_halves"));
    EXPECT_NEAR(box("rq_allow").width(), box("rq_deny").width(), 1);
    shoot("approval-row-halves");
}

TEST_F(RequestCardLayoutsTest, ALineWaitsWithViewOrSettlesWithItsAnswer) {
    ASSERT_TRUE(load(520, 2)) << h.errors().join('\n').toStdString();
    EXPECT_EQ(text("rq_answered"), "Delete 3 old log files?");
    // While the request waits, a tap on the line opens the request itself.
    tap("rq_answered");
    EXPECT_EQ(opened, 1);

    request.kind = RequestKind::problem;
    request.state = RequestState::lapsed;
    // The full stop at the end gives way to a colon when the outcome follows the title.
    request.title = QStringLiteral("Publish the video.");
    // The reason remains set, so an empty list of things is enough to leave the line without
    // details.
    request.things = {};
    // Size 0 asks for the full card, yet the lapsed state turns it into a line.
    ASSERT_TRUE(load(520, 0));
    EXPECT_EQ(text("rq_answered"), "Publish the video: This lapsed without an answer.");
    EXPECT_FALSE(shown("rq_question"));
    tap("rq_answered");  // no details: nothing opens
    EXPECT_FALSE(card.expanded());
    shoot("problem-lapsed");
}

TEST_F(RequestCardLayoutsTest, ANoticeReplacesTheControlsAndAProblemDraws) {
    request.kind = RequestKind::problem;
    request.title = QStringLiteral("The upload to the video site failed.");
    request.reason = QStringLiteral("The site answered 503 three times.");
    request.things = {RequestNote{QStringLiteral("Nothing was posted.")}, RequestCost{QStringLiteral("About 4 credits to retry")}};
    request.buttons = {RequestButton{"retry", "Try again", RequestButtonRole::primary}};
    ASSERT_TRUE(load(520)) << h.errors().join('\n').toStdString();
    EXPECT_TRUE(shown("rq_retry"));
    shoot("problem");
    // A new id makes this a new request to the controller, which drops what it kept for the first.
    request.id = QStringLiteral("a2");
    request.notice = QStringLiteral("Answer on your computer or phone.");
    ASSERT_TRUE(load(520));
    EXPECT_EQ(text("rq_notice"), "Answer on your computer or phone.");
    EXPECT_FALSE(shown("rq_retry"));
}

TEST_F(RequestCardLayoutsTest, AGridTileOpensToTheGridsWidthAndCloses) {
    QTemporaryDir dir;
    QVariantList items;
    for (int i = 0; i < 5; ++i)
        items << QVariantMap{{"type", "image"}, {"url", localPicture(dir.path(), QString::number(i), QColor(40 * i, 90, 160))},
                             {"label", i == 0 ? QStringLiteral("Cover") : QString()}, {"poster", QString()}};
    // The grid takes plain maps and no controller, so it needs neither the card nor the fixture's
    // harness.
    test::QmlHarness g;
    QObject *grid = g.load("features/requests/ReviewMediaGrid.qml",
                           {{"items", items}, {"maxHeight", 300}, {"keyPrefix", QStringLiteral("g")}, {"width", 420}});
    ASSERT_TRUE(grid) << g.errors().join('\n').toStdString();
    g.window()->resize(420, 800);  // room for the opened tile under the first row
    g.waitForFrames(2);
    QQuickItem *tile = g.find<QQuickItem>("g_tile_1");
    ASSERT_TRUE(tile);
    // Four tiles of 99 and three gaps of 8 make 420; the same sum gives 111 in the card's 468.
    EXPECT_EQ(tile->width(), 99);  // 4 columns in 420
    EXPECT_EQ(g.find<QQuickItem>("g_label_0")->property("text").toString(), "Cover");
    // The tile without a label still has the item, but it is hidden.
    EXPECT_FALSE(g.find<QQuickItem>("g_label_1")->isVisible());
    test::clickItem(tile);
    g.waitForFrames(2);
    QQuickItem *open = g.find<QQuickItem>("g_open_1");
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(open->width(), 420);
    EXPECT_LE(open->height(), 300);
    EXPECT_FALSE(tile->isVisible());
    test::clickItem(open);
    g.waitForFrames(2);
    // The same pointers are read after closing, so the opened item has to be hidden, not
    // destroyed.
    EXPECT_FALSE(open->isVisible());
    EXPECT_TRUE(tile->isVisible());
}

TEST_F(RequestCardLayoutsTest, PicturesAreDrawnThroughTheReplaceableBuilder) {
    test::QmlHarness g;
    // Made on the engine that will load the strip, since a component belongs to one engine.
    QQmlComponent still(&g.engine());
    // The address property is what must be filled in for the picture, and a rectangle fetches
    // nothing, so the web address is not loaded.
    still.setData("import QtQuick\nRectangle { objectName: \"still\"; property string address; color: \"tan\" }", QUrl());
    ASSERT_TRUE(still.isReady()) << still.errorString().toStdString();
    // The loaded QML draws with these same builders, so a change made here is shared and has to be
    // undone.
    ReviewMediaView *builders = ReviewMediaView::create(nullptr, nullptr);
    builders->setImage(&still);
    const QVariantList items{QVariantMap{{"type", "image"}, {"url", "https://storage.test/o/a.png"}, {"label", ""}, {"poster", ""}}};
    ASSERT_TRUE(g.load("features/requests/ReviewMediaStrip.qml", {{"items", items}})) << g.errors().join('\n').toStdString();
    g.waitForFrames(1);
    QObject *drawn = g.findObject("still");
    // Reset before the assertion: a failing ASSERT_TRUE returns at once and would leave the shared
    // builder pointing at a component on this stack.
    builders->setImage(nullptr);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->property("address").toString(), "https://storage.test/o/a.png");
}

} // namespace
