/*
 * Pins two text rewrites by table: permissionTitle turns a tool request into plain words, and
 * plainReason turns a machine's reason into a sentence for the person. Text that fits no rule
 * passes through, unchanged by the first and trimmed by the second.
 */
#include <gtest/gtest.h>

#include "services/loops/model/card_title.h"

using namespace qh;

TEST(PermissionTitle, NamesKnownToolsAndSpellsOutOthers) {
    // Letter case does not matter, and whatever follows the tool name is kept to the character,
    // double blanks and a trailing blank included. An unknown tool only has its underscores turned
    // into blanks. "Run" must open the text, and a name starting with a digit is not taken for a
    // tool.
    const std::vector<std::pair<QString, QString>> table = {
        {"Run img_generate(prompt: cat)", "Generate an image(prompt: cat)"},
        {"run VIDEO_GENERATION  (x)", "Generate a video  (x)"},
        {"Run export_project?", "Export the video?"},
        {"Run record_app_demo? ", "Record the app? "},
        {"Run my_new_tool(a)", "Run my new tool(a)"},
        // The tool name must be followed by its arguments or a closing question mark.
        {"Run img_generate now", "Run img_generate now"},
        {"Run img_generate? later", "Run img_generate? later"},
        {"Please Run img_generate(x)", "Please Run img_generate(x)"},
        {"Run 9tool(x)", "Run 9tool(x)"},
        {"", ""},
    };
    for (const auto &[in, out] : table) EXPECT_EQ(permissionTitle(in), out) << in.toStdString();
}

TEST(PlainReason, MachineReasonsBecomeSentences) {
    // Amounts are copied as written, so "2.0" stays "2.0", and the closing full stop is optional.
    // An amount in words ("many") leaves the sentence alone. In the destination rule the name
    // after "not" is the one reported, and an empty name does not match.
    const std::vector<std::pair<QString, QString>> table = {
        {"  Paid generation needs approval (video)", "This step uses credits, so it waits for your OK."},
        {"PUBLISHING NEEDS APPROVAL", "Publishing always waits for your OK."},
        {"This method is draft-only.", "Your settings keep publishing in your hands."},
        {"This would take the run to 12.5 credits, past the 10 this method allows",
         "This would bring the task to 12.5 credits, over its 10-credit limit."},
        {"this would take the run to 3 credits, past the 2.0 this method allows.",
         "This would bring the task to 3 credits, over its 2.0-credit limit."},
        {"This would take the run to many credits, past the 10 this method allows",
         "This would take the run to many credits, past the 10 this method allows"},
        {"This method preauthorizes instagram, x — not tiktok.", "Publishing to tiktok is not pre-approved in your settings."},
        // The destination rule is case-sensitive; the lower-case sentence falls through.
        {"this method preauthorizes instagram — not tiktok.", "this method preauthorizes instagram — not tiktok."},
        {"This method preauthorizes instagram — not .", "This method preauthorizes instagram — not ."},
        {"This method preauthorizes specific destinations only", "Publishing without a named destination waits for your OK."},
        {"  Something else entirely  ", "Something else entirely"},
        {"   ", ""},
    };
    for (const auto &[in, out] : table) EXPECT_EQ(plainReason(in), out) << in.toStdString();
}
