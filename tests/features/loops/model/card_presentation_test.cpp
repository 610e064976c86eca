/*
 * Checks that the label of a card's editor button comes from the agent named in the run, and from
 * the editor address when no agent is named.
 */
#include <gtest/gtest.h>

#include "features/loops/model/card_presentation.h"
#include "features/loops/model/loop.h"

using namespace qh;

TEST(CardEditorLabel, ByTheEditorAgentElseByTheAddress) {
    struct Row {
        Json run;
        const char *label;
    };
    // An agent beats the address, and "primary" gives the general label without trying agent_id.
    // In an address, mode=music beats the scene list's video, and path words match in any case.
    const std::vector<Row> rows = {
        {{{"editor_agent_id", "music"}, {"editor_url", "https://x.test/board"}}, "Open music"},
        {{{"editor_agent_id", "studio"}}, "Open video"},
        {{{"agent_id", "board"}}, "Open board"},
        {{{"editor_agent_id", "primary"}, {"agent_id", "image"}}, "Open editor"},
        {{{"editor_url", "https://x.test/ai?fromSceneList=1&mode=music"}}, "Open music"},
        {{{"editor_url", "https://x.test/ai?fromSceneList=1"}}, "Open video"},
        {{{"editor_url", " https://x.test/Studio/IMAGE/edit "}}, "Open image"},
        {{{"editor_url", "https://x.test/openreel/p1"}}, "Open video"},
        {{{"editor_url", "https://x.test/home"}}, "Open editor"},
        {Json::object(), "Open editor"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(CardPresentation::editorLabel(Loop::fromFirestore("lp", {{"run", r.run}})), r.label) << r.run.dump();
}
