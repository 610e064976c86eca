/*
 * Checks the path from a model's free-form answer to a browser action, and the page text that the
 * model is given to choose from. RunAction::parse turns an answer into either an action or a
 * problem text, so the cases look at one or the other. PageDriver::portOf takes the port from a
 * debugging address, with 0 as its refusal. PageSnapshot::fromJson reads a page's JSON, and
 * describe() lists its elements under the numbers that an action's index uses.
 */
#include <gtest/gtest.h>
#include "browser-worker/page_driver.h"
#include "browser-worker/run_action.h"

using namespace qh;
using namespace qh::browserworker;

// JSON is found even behind chatter or inside a code fence, and an index may be a number or digits
// in text. Element numbers start at 1, so index 0 gets the same refusal as a missing one. Other
// names map to one event: "go_to_url" and "navigate" both mean navigate, and a scroll without a
// direction goes down.
TEST(RunAction, TheModelsAnswerBecomesOneCheckedAction) {
    const struct {
        const char *answer;
        const char *event;  // empty: refused
        const char *problem;
    } cases[] = {
        {R"({"action": "click", "index": 3})", "click", ""},
        {R"(Sure! {"action": "click", "index": "4", "thought": "the cart"})", "click", ""},
        {"```json\n{\"action\": \"type\", \"index\": 2, \"text\": \"Ada\", \"submit\": true}\n```", "input_text", ""},
        {R"({"action": "scroll", "direction": "up"})", "scroll_up", ""},
        {R"({"action": "scroll"})", "scroll_down", ""},
        {R"({"action": "done", "result": "42"})", "done", ""},
        {R"({"action": "go_to_url", "url": "https://example.test/"})", "navigate", ""},
        {R"({"action": "click"})", "", "click needs the element's \"index\"."},
        {R"({"action": "click", "index": 0})", "", "click needs the element's \"index\"."},
        {R"({"action": "navigate"})", "", "navigate needs a \"url\"."},
        {R"({"action": "select", "index": 1})", "", "select needs the \"option\" to choose."},
        {R"({"action": "ask"})", "", "ask needs the \"question\" for the person."},
        {R"({"action": "hover", "index": 1})", "", "\"hover\" is not one of the browser's actions."},
        {"I would click the button.", "", "The model's answer held no JSON action."},
    };
    for (const auto &c : cases) {
        const ParsedAction parsed = RunAction::parse(QString::fromUtf8(c.answer));
        if (*c.event) {
            // Has to be an ASSERT: the next line dereferences the action, which is empty when the
            // answer was refused.
            ASSERT_TRUE(parsed.action) << c.answer << " " << parsed.problem.toStdString();
            EXPECT_EQ(parsed.action->eventName(), c.event) << c.answer;
        } else {
            EXPECT_FALSE(parsed.action) << c.answer;
            EXPECT_EQ(parsed.problem, c.problem) << c.answer;
        }
    }
    const ParsedAction typed = RunAction::parse(R"({"action": "type", "index": "2", "text": "Ada", "submit": true})");
    ASSERT_TRUE(typed.action);
    EXPECT_EQ(typed.action->index, 2);
    EXPECT_EQ(typed.action->text, "Ada");
    EXPECT_TRUE(typed.action->submit);
    // 600 seconds is cut to 10 rather than refused, so the action still exists to be dereferenced
    // here.
    EXPECT_EQ(RunAction::parse(R"({"action": "wait", "seconds": 600})").action->seconds, 10) << "waits are bounded";
}

TEST(PageDriver, OnlyABrowserOnThisComputerIsDriven) {
    EXPECT_EQ(PageDriver::portOf("ws://127.0.0.1:9333/devtools/browser/abc"), 9333);
    EXPECT_EQ(PageDriver::portOf("ws://localhost:9222/devtools/browser/abc"), 9222);
    // An address on the local network is refused like a public host, although its port is valid.
    EXPECT_EQ(PageDriver::portOf("ws://192.168.1.5:9333/devtools/browser/abc"), 0);
    EXPECT_EQ(PageDriver::portOf("ws://example.test:9333/devtools/browser/abc"), 0);
    EXPECT_EQ(PageDriver::portOf("not a url"), 0);
}

TEST(PageSnapshot, TheModelSeesNumberedElementsAndNoPasswordValues) {
    const PageSnapshot page = PageSnapshot::fromJson(Json::parse(R"({
        "url": "https://shop.test/", "title": "Shop", "text": "Welcome",
        "elements": [{"i": 1, "tag": "input", "type": "text", "label": "Search", "value": "socks"},
                     {"i": 2, "tag": "select", "label": "Size", "options": ["S", "M"]},
                     {"i": 3, "tag": "a", "label": "Cart", "href": "/cart"}],
        "password": true})"));
    EXPECT_TRUE(page.password);
    // The JSON has no "captcha" key: a missing flag reads as false.
    EXPECT_FALSE(page.captcha);
    // Parts an element lacks leave no trace in its line: the select has no type, the link no
    // value.
    EXPECT_EQ(page.describe(), "URL: https://shop.test/\nTitle: Shop\nInteractive elements:\n"
                               "[1] <input type=text> Search (value: socks)\n"
                               "[2] <select> Size options: S | M\n"
                               "[3] <a> Cart -> /cart\n"
                               "Visible text:\nWelcome");
}
