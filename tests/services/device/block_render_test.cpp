/*
 * Checks how BlockRender puts slot values into an HTML block, gives the block a length and points
 * its GSAP script at a local copy. Slot values travel in a script added to the page, so most tests
 * compare the returned text, while one loads the page in headless Chromium and reads the DOM after
 * the script has run. The slot tests share kBlock and kSlots, so changing either one shifts the
 * expectations of several tests.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "services/device/composition/block_render.h"

using namespace qh;

namespace {

// The closing body tag is in upper case, so the slot tests pass only if it is found whatever its
// case.
const QString kBlock = QStringLiteral(
    "<html><body><h1 class=\"quote\">old quote</h1><p id=\"hl\">old</p><span class=\"sub\">sub</span>"
    "<div id=\"pic\"></div><div id=\"clip\"><video src=\"a.mp4\"></video></div></BODY></html>");

// The accent slot names no variable and ends up as --accent, after the slot itself; bg names its
// own.
const Json kSlots = Json::parse(R"({
    "quote": {"sel": ".quote"}, "highlight": {"sel": "#hl"}, "subtitle": {"sel": ".sub"},
    "accent": {"kind": "color"}, "bg": {"kind": "color", "var": "--bg"},
    "photo": {"sel": "#pic", "kind": "image"}, "clip": {"sel": "#clip", "kind": "video"}})");

// The page's DOM after its scripts ran, from a headless Chromium.
QString renderedDom(const QString &html) {
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    // This text is not a page: the caller asserts against it, so a computer without Chromium fails
    // with a clear reason instead of a row of missing strings.
    if (chromium.isEmpty()) return QStringLiteral("no chromium");
    QTemporaryDir dir;
    QFile page(dir.filePath("page.html"));
    page.open(QIODevice::WriteOnly);
    page.write(html.toUtf8());
    // Closing flushes the buffered bytes; without it Chromium could load an empty or partial page.
    page.close();
    QProcess p;
    // The profile lies inside the temporary folder, so it goes away with it and no state carries
    // over between runs.
    p.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + dir.filePath("profile"),
                       "--dump-dom", "file://" + page.fileName()});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(BlockRender, CleansValues) {
    // Strings, even empty ones, booleans and numbers stay. Null, arrays, objects and the entry
    // with an empty key are dropped, and input that is not an object gives an empty object.
    const Json cleaned = BlockRender::cleanValues(Json::parse(R"({"a":"x","b":"","c":true,"d":2.5,"e":null,"f":[1],"g":{},"":"k"})"));
    EXPECT_EQ(cleaned, Json::parse(R"({"a":"x","b":"","c":true,"d":2.5})"));
    EXPECT_EQ(BlockRender::cleanValues(Json::array()), Json::object());
}

TEST(BlockRender, NothingFilledLeavesTheBlockAlone) {
    EXPECT_EQ(BlockRender::applySlots(kBlock, kSlots, Json::object()), kBlock);
    // A value of blanks only counts as not filled. In the next line the value is filled, but the
    // block has no closing body tag, so it comes back unchanged.
    EXPECT_EQ(BlockRender::applySlots(kBlock, kSlots, Json{{"quote", "   "}}), kBlock);
    EXPECT_EQ(BlockRender::applySlots("<div>no body</div>", kSlots, Json{{"quote", "q"}}), "<div>no body</div>");
}

TEST(BlockRender, TheValueCannotEndTheScript) {
    const QString out = BlockRender::applySlots(kBlock, kSlots, Json{{"quote", "</script><script>alert(1)</script>"}});
    // kBlock has no script of its own, so the single closing tag is that of the added script. The
    // two inside the value have their opening bracket written as a JavaScript escape, which the
    // script reads back as the same character but the HTML parser does not take for a tag.
    EXPECT_EQ(out.count("</script>"), 1);
    EXPECT_TRUE(out.contains("\\u003c/script>"));
    EXPECT_EQ(BlockRender::_attr("a&\"<b"), "a&amp;&quot;&lt;b");
}

TEST(BlockRender, SlotsFillInARealPage) {
    const QString html = BlockRender::applySlots(
        kBlock, kSlots,
        Json{{"quote", "New quote"}, {"highlight", "Bright"}, {"subtitle", " "}, {"accent", "#ff0000"},
             {"photo", "https://example.com/p.png"}, {"clip", "https://example.com/c.mp4"}});
    // The dump is the DOM written out again, so the expected strings follow the browser's spelling
    // of styles and its escaped quotes within attributes, not the text that applySlots returned.
    const QString dom = renderedDom(html);
    ASSERT_NE(dom, "no chromium");
    EXPECT_TRUE(dom.contains("<h1 class=\"quote\">New quote</h1>")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("<p id=\"hl\">Bright</p>"));
    // A declared text slot left empty is hidden; a colour slot left empty keeps the block's colour.
    EXPECT_TRUE(dom.contains("<span class=\"sub\" style=\"display: none;\">"));
    EXPECT_TRUE(dom.contains("<html style=\"--accent: #ff0000;\">")) << "only the given colour, named after its slot";
    // An image slot on a div with no image inside becomes its background.
    EXPECT_TRUE(dom.contains("background-image: url(&quot;https://example.com/p.png&quot;)")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("background-size: cover"));
    EXPECT_TRUE(dom.contains("id=\"zq-slot-clip\""));
    EXPECT_TRUE(dom.contains("src=\"https://example.com/c.mp4\""));
    EXPECT_TRUE(dom.contains("data-start=\"0\""));
}

TEST(BlockRender, Lengths) {
    for (const Json &bad : {Json(0), Json(-2), Json("abc"), Json(), Json(std::numeric_limits<double>::infinity())})
        EXPECT_FALSE(BlockRender::durationArg(bad)) << bad.dump();
    EXPECT_EQ(BlockRender::durationArg(Json(" 7 ")), 7.0);
    EXPECT_EQ(BlockRender::durationArg(Json(2.5)), 2.5);

    // Only the first data-duration is rewritten; the second keeps its 2. Single quotes become
    // double, and 7.0 is written as 7.
    EXPECT_EQ(BlockRender::withDuration("<div data-duration='3.5'></div><div data-duration=\"2\">", 7.0),
              "<div data-duration=\"7\"></div><div data-duration=\"2\">");
    // With no data-duration to rewrite, an invisible element with an animation of the wanted
    // length is added before the body ends. Its name carries the length in milliseconds: 7 s gives
    // zqhold7000 and 2.5 s gives zqhold2500.
    const QString held = BlockRender::withDuration("<body><p/></body>", 7.0);
    EXPECT_EQ(held, "<body><p/><div style=\"position:absolute;left:0;top:0;width:1px;height:1px;opacity:0;pointer-events:none;"
                    "animation:zqhold7000 7s linear both\"></div><style>@keyframes zqhold7000{from{opacity:0}to{opacity:0}}</style></body>");
    // A block that already has such an element is returned as it is, even when another length is
    // asked for, so repeated calls do not pile up elements.
    EXPECT_EQ(BlockRender::withDuration(held, 9.0), held);
    EXPECT_TRUE(BlockRender::withDuration("<body></body>", 2.5).contains("zqhold2500 2.5s"));
    EXPECT_EQ(BlockRender::withDuration("<body></body>", std::nullopt), "<body></body>");

    // The version in the local file name is the one in the address, here 3.14.2.
    EXPECT_EQ(BlockRender::withLocalGsap("<script src=\"https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js\"></script>"),
              "<script src=\"assets/gsap-3.14.2.min.js\"></script>");
}

} // namespace
