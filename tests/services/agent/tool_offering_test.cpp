/*
 * Checks how a long tool list is cut down to what the model sees in one round, and what happens
 * when it calls something else. ToolLoading sorts tools into groups and holds back the groups not
 * loaded yet; ToolOffering combines that with the agent's profile, its production or coordinator
 * role and the exclusions, and remembers the loaded groups until a new conversation. A call is
 * first checked against the names permitted in the round, and a permitted but deferred tool then
 * loads its group instead of running. TurnOffers keeps a worked-out offer from round to round. The
 * last test covers the clean-up of a model name.
 */
#include <gtest/gtest.h>
#include <QHash>

#include "services/agent/tools/local_tool_source.h"
#include "services/agent/loop/routable_agent_model.h"
#include "services/agent/tools/tool_loading.h"
#include "services/agent/tools/tool_offering.h"

using namespace qh;

namespace {

// A small local tool table with real names, in table order, holding load_tools like the real one.
class StubTable : public LocalToolSource {
public:
    // The order matters: the expected lists below follow it, so moving or adding a name here
    // changes what several tests must expect.
    StubTable() {
        _names = QStringList{"read", "bash", "manage_tasks", "editors", "open_editor", "ask_editor", "web_search",
                             "fetch_page", "notify_user", "loops", "publish", "draft_post", "content_plan",
                             "image_generation", "video_model_quote", "music_generation", "video_project",
                             "video_render", "export_project", "load_tools", "search_library", "read_document",
                             "journal", "journal_search", "whatsapp", "stories", "find_blocks", "mcp_call"};
    }
    QStringList names() const override { return _names; }
    std::optional<Json> providerJson(const QString &name) const override {
        if (!_names.contains(name)) return std::nullopt;
        // load_tools gets its real definition, while the other names get a bare one with just
        // enough for offeredNames to read the name back.
        if (name == "load_tools") return ToolLoading::providerJson();
        return Json{{"type", "function"},
                    {"function", {{"name", toStd(name)}, {"description", "d"}, {"parameters", Json::object()}}}};
    }
    QStringList _names;
};

// Keeps the order of the entries, so comparisons with its result check the order of an offer as
// well as its content.
QStringList offeredNames(const QList<Json> &entries) {
    QStringList out;
    for (const Json &e : entries) out.append(fromStd(e["function"]["name"].get<std::string>()));
    return out;
}

TEST(ToolLoading, GroupsOfTools) {
    // Groups depend on the name alone, not on a tool table: feed_like is in no table here and
    // still belongs to feed. A name that is not known, such as no_such_tool, falls into computer,
    // which is never held back.
    const QHash<QString, QString> cases{
        {"read", "computer"},       {"notify_user", "computer"}, {"fetch_page", "core"},
        {"task", "core"},           {"manage_tasks", "core"},    {"ask_editor", "core"},
        {"draft_post", "social"},   {"journal", "life"},         {"whatsapp", "life"},
        {"whatsapp_send", "life"},  {"loops", "activity"},       {"publish", "social"},
        {"video_model_quote", "make"}, {"video_render", "video"}, {"find_blocks", "blocks"},
        {"run_command", "computer"}, {"no_such_tool", "computer"}, {"feed_like", "feed"},
    };
    for (auto it = cases.cbegin(); it != cases.cend(); ++it) EXPECT_EQ(ToolLoading::groupOf(it.key()), it.value()) << it.key().toStdString();

    // Always offered tools keep their group but are never deferred.
    for (const char *tool : {"loops", "publish", "video_model_quote", "load_tools", "read", "ask_editor"}) {
        // No group is loaded in this call, so loops stays in the offer although its group,
        // activity, is one that can be loaded.
        EXPECT_FALSE(ToolLoading::isDeferred(tool, {})) << tool;
    }
    // journal belongs to life, so a loaded video group does not bring it in, while a loaded life
    // group does.
    EXPECT_TRUE(ToolLoading::isDeferred("journal", {"video"}));
    EXPECT_FALSE(ToolLoading::isDeferred("journal", {"life"}));

    // An entry added to or dropped from one of these sets changes its size and fails here, even
    // when no other case names that tool.
    EXPECT_EQ(ToolLoading::_coreTools().size(), 34);
    EXPECT_EQ(ToolLoading::_editorProductionTools().size(), 19);
    EXPECT_EQ(ToolLoading::_coordinatorTools().size(), 33);
    EXPECT_EQ(ToolLoading::_groupTools().size(), 14);
}

TEST(ToolLoading, OfferedNames) {
    const QStringList names{"read", "journal", "loops", "video_render", "load_tools", "whatsapp", "video_project",
                            "ask_editor"};
    // With nothing loaded, journal, video_render, whatsapp and video_project are left out. The
    // others keep their order, except load_tools, which moves behind them although it stood before
    // ask_editor in the input.
    EXPECT_EQ(ToolLoading::offered(names, {}), (QStringList{"read", "loops", "ask_editor", "load_tools"}));
    // Loaded groups come in loading order, each group's names in the given order.
    EXPECT_EQ(ToolLoading::offered(names, {"video", "life"}),
              (QStringList{"read", "loops", "ask_editor", "load_tools", "video_render", "video_project", "journal",
                           "whatsapp"}));
    // Nothing hidden and nothing loaded: no load_tools.
    EXPECT_EQ(ToolLoading::offered({"read", "loops"}, {}), (QStringList{"read", "loops"}));
    // Everything loaded: load_tools stays.
    EXPECT_EQ(ToolLoading::offered({"read", "journal"}, {"life"}), (QStringList{"read", "load_tools", "journal"}));

    // groupsOf lists the groups that have deferred names among those given, so loops does not
    // bring in activity. video comes before life although journal is named before video_render:
    // the groups follow their own fixed order, and the names inside a group follow the input.
    const ToolLoading::Groups groups = ToolLoading::groupsOf(names);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0], (std::pair<QString, QStringList>{"video", {"video_render", "video_project"}}));
    EXPECT_EQ(groups[1], (std::pair<QString, QStringList>{"life", {"journal", "whatsapp"}}));
}

TEST(ToolLoading, LoadToolsTextAndSchema) {
    const QString text = ToolLoading::description();
    const QStringList lines = text.split('\n');
    EXPECT_EQ(lines.first(),
              "Your tool list holds what most work needs. The rest is kept in groups: load a group when the job needs "
              "it, and its tools are in your list from your next step for the rest of this conversation. Load before "
              "you say something cannot be done; do not load a group you have no use for.");
    // One introduction line and one line for each of the 13 groups that can be loaded, in the same
    // order as the enum in the schema below. computer has no line, since its tools are not
    // deferred.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[1], "- activity: The person's Activity list and calendar: reminders, tasks, appointments, follow-ups");
    EXPECT_EQ(lines[13], "- blocks: Design blocks: find, read, share and reuse motion-graphic and layout blocks");
    EXPECT_FALSE(text.contains("computer:"));

    const Json schema = ToolLoading::parameters();
    EXPECT_EQ(schema["required"], Json::array({"groups"}));
    const Json &groups = schema["properties"]["groups"];
    EXPECT_EQ(groups["type"], "array");
    EXPECT_EQ(groups["description"], "The groups to load.");
    EXPECT_EQ(groups["items"]["enum"],
              Json::parse(R"(["activity","social","feed","make","video","work","library","catalog","courses",
                              "avatar","stories","life","blocks"])"));
}

TEST(ToolLoading, LoadingGroups) {
    const StubTable table;
    QStringList available = table.names();
    // load() reads and extends this list, so the calls below build on each other and cannot be
    // reordered without changing the expected answers.
    QStringList loaded;

    // Blank names are dropped, which leaves no group to load. The error names the groups with
    // something to load from the available tools: activity is missing although loops belongs to
    // it, because loops is never deferred.
    const Json empty = ToolLoading::load(Json::parse(R"({"groups":[" ",""]})"), available, loaded);
    EXPECT_EQ(dumpJson(empty),
              R"({"success":false,"error":"Say which groups to load: social, make, video, library, stories, life, blocks."})");

    // Names are trimmed and lowercased, and the single "group" key is read along with "groups".
    // The three spellings here become one video, so the group is loaded and reported once.
    const Json first = ToolLoading::load(Json::parse(R"({"groups":["video"," VIDEO ",""],"group":"Video"})"),
                                         available, loaded);
    EXPECT_EQ(dumpJson(first),
              R"({"success":true,"loaded":{"video":["video_project","video_render","export_project"]},)"
              R"("note":"These tools are in your list from your next step. Call them then, with the arguments their definitions ask for."})");
    EXPECT_EQ(loaded, QStringList{"video"});

    // A mixed request is split: video is reported as already loaded, and life alone is loaded and
    // appended behind it.
    const Json again = ToolLoading::load(Json::parse(R"({"groups":["video","life"]})"), available, loaded);
    EXPECT_EQ(again["already_loaded"], Json::array({"video"}));
    EXPECT_EQ(again["loaded"], Json::parse(R"({"life":["journal","journal_search","whatsapp"]})"));
    EXPECT_EQ(loaded, (QStringList{"video", "life"}));

    // Asking again for a loaded group still succeeds, but has no "loaded" map and no note about
    // the next step, since the list does not change.
    const Json repeat = ToolLoading::load(Json::parse(R"({"groups":["video"]})"), available, loaded);
    EXPECT_EQ(dumpJson(repeat), R"({"success":true,"already_loaded":["video"]})");

    // A group with no available tool here, and an unknown one.
    const Json feed = ToolLoading::load(Json::parse(R"({"groups":["feed", 7]})"), available, loaded);
    // The number 7 is treated as the text "7" and reported like an unknown name. Nothing was
    // loaded by this call, so success is false, and the list of groups still names those loaded
    // earlier.
    EXPECT_EQ(dumpJson(feed),
              R"({"success":false,"not_available":["feed","7"],"note_not_available":"Nothing to load under feed, 7 )"
              R"(on this computer. The groups here are: social, make, video, library, stories, life, blocks."})");
    EXPECT_EQ(loaded, (QStringList{"video", "life"}));
}

TEST(ToolLoading, NotLoadedYet) {
    QStringList loaded{"video"};
    // The call is answered without being run, and as a side effect its group is appended to
    // loaded, which goes from video to video, life.
    EXPECT_EQ(dumpJson(ToolLoading::notLoadedYet("journal", loaded)),
              R"({"success":false,"not_run":true,"error":"\"journal\" was not in your tool list yet. Its group, )"
              R"(\"life\", is loaded now: call it again from your next step, with the arguments its definition asks for."})");
    // whatsapp is in life too, which the call before has loaded, so no second life entry may
    // appear.
    ToolLoading::notLoadedYet("whatsapp", loaded);
    EXPECT_EQ(loaded, (QStringList{"video", "life"}));
}

// Gives each test a fresh offering with no group loaded, for an attended person's agent that the
// tests copy and adjust.
class OfferingFixture : public ::testing::Test {
protected:
    // Must stay declared before offering: members are initialised in declaration order, and
    // offering is built from this table.
    StubTable table;
    // mcp_call is excluded for the whole offering, so it stays out of each offer although the
    // table has it.
    ToolOffering offering{table, {"mcp_call"}};
    ToolOffering::Agent person;  // attended, no profile
};

TEST_F(OfferingFixture, GroupedRoundsOfferCoreToolsAndLoadedGroups) {
    const QStringList base{"read", "bash", "manage_tasks", "editors", "open_editor", "ask_editor", "web_search",
                           "fetch_page", "notify_user", "loops", "publish", "video_model_quote", "load_tools"};
    // The third argument holds the exclusions of this one round, and the last one switches
    // grouping on. Left at its default, as in the next offer, it gives the full list.
    EXPECT_EQ(offeredNames(offering._offeredTools(false, person, {}, true)), base);
    // Not on demand: every tool at once, no load_tools, no excluded tool.
    const QStringList all = offeredNames(offering._offeredTools(false, person));
    EXPECT_FALSE(all.contains("load_tools"));
    EXPECT_FALSE(all.contains("mcp_call"));
    EXPECT_TRUE(all.contains("journal"));
    EXPECT_EQ(offering._availableTools(false, person), all);

    // The available list must be the ungrouped one, since it has to contain the deferred tools
    // that load() is to find.
    offering.load(Json::parse(R"({"groups":["video","life"]})"), offering._availableTools(false, person));
    // bash is excluded for this round alone. The core tools keep their table order, and the loaded
    // groups follow load_tools in loading order, video before life.
    EXPECT_EQ(offeredNames(offering._offeredTools(false, person, {"bash"}, true)),
              (QStringList{"read", "manage_tasks", "editors", "open_editor", "ask_editor", "web_search", "fetch_page",
                           "notify_user", "loops", "publish", "video_model_quote", "load_tools", "video_project",
                           "video_render", "export_project", "journal", "journal_search", "whatsapp"}));

    // Loaded groups survive turns, not a new conversation.
    offering.newConversation();
    EXPECT_EQ(offeredNames(offering._offeredTools(false, person, {}, true)), base);

    // This set describes the ungrouped offer, so it holds journal even though the new conversation
    // has just cleared the loaded groups.
    const QSet<QString> names = offering.offeredToolNames(false, person);
    EXPECT_FALSE(names.contains("load_tools"));
    EXPECT_TRUE(names.contains("journal"));
}

TEST_F(OfferingFixture, AllowSetsReplaceGrouping) {
    ToolOffering::Agent producing = person;
    producing.productionMode = true;
    // A turn is a production turn when prose is not allowed, the first argument, and the agent has
    // production mode set. An absent mode counts as off.
    EXPECT_TRUE(ToolOffering::productionFlag(false, producing.productionMode));
    EXPECT_FALSE(ToolOffering::productionFlag(true, producing.productionMode));
    EXPECT_FALSE(ToolOffering::productionFlag(false, std::nullopt));

    // Here the first argument is the production flag itself, while offeredToolNames below takes
    // whether prose is allowed, which has the opposite effect. Grouping is asked for but has no
    // effect: load_tools is missing, and draft_post is offered without its group being loaded.
    EXPECT_EQ(offeredNames(offering._offeredTools(true, producing, {}, true)),
              (QStringList{"manage_tasks", "editors", "open_editor", "ask_editor", "notify_user", "publish",
                           "draft_post", "image_generation", "export_project", "search_library"}));
    // With prose allowed the turn is not a production turn.
    EXPECT_TRUE(offering.offeredToolNames(true, producing).contains("journal"));
    EXPECT_FALSE(offering.offeredToolNames(false, producing).contains("journal"));

    ToolOffering::Agent coordinator = person;
    coordinator.attended = false;
    coordinator.coordinator = true;
    // An unattended coordinator also gets a fixed set in place of groups. whatsapp and the video
    // tools are offered at once, while read, bash and journal are left out.
    const QStringList coord = offeredNames(offering._offeredTools(false, coordinator, {}, true));
    EXPECT_EQ(coord, (QStringList{"manage_tasks", "editors", "open_editor", "ask_editor", "web_search", "fetch_page",
                                  "notify_user", "loops", "publish", "draft_post", "image_generation",
                                  "video_model_quote", "video_project", "video_render", "export_project",
                                  "search_library", "whatsapp"}));
    // An attended coordinator is grouped as usual.
    coordinator.attended = true;
    EXPECT_TRUE(offeredNames(offering._offeredTools(false, coordinator, {}, true)).contains("load_tools"));
}

TEST_F(OfferingFixture, TheProfileLimitsEveryRound) {
    ToolOffering::Agent limited = person;
    limited.allows = [](const QString &tool) { return tool == "read" || tool == "journal" || tool == "load_tools"; };
    // journal passes the profile but is deferred, which is why load_tools is offered. The
    // available list is the other way round: it holds journal and leaves out load_tools.
    EXPECT_EQ(offeredNames(offering._offeredTools(false, limited, {}, true)), (QStringList{"read", "load_tools"}));
    EXPECT_EQ(offering._availableTools(false, limited), (QStringList{"read", "journal"}));
}

TEST_F(OfferingFixture, ACallOfADeferredToolLoadsItsGroupInGroupedRoundsOnly) {
    const QStringList available = offering._availableTools(false, person);
    // The first call of a deferred tool gives an answer in place of a run and loads the group. An
    // empty result means that the call may go ahead.
    const auto answer = offering.deferredCall("journal", false, person, available);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["not_run"], true);
    EXPECT_EQ(offering.loadedGroups(), QStringList{"life"});
    // Loaded now: the next call runs.
    EXPECT_FALSE(offering.deferredCall("journal", false, person, available));
    // Core tools and excluded or unknown tools are not this path's.
    EXPECT_FALSE(offering.deferredCall("read", false, person, available));
    // Neither name is in the available list, so no group is loaded for it, even though feed_like
    // does have a group.
    EXPECT_FALSE(offering.deferredCall("mcp_call", false, person, available));
    EXPECT_FALSE(offering.deferredCall("feed_like", false, person, available));

    offering.newConversation();
    ToolOffering::Agent producing = person;
    producing.productionMode = true;
    // Under an allow set image_generation is offered directly, so there is no group to load and
    // the call is not held up. The same holds for whatsapp with the unattended coordinator.
    EXPECT_FALSE(offering.deferredCall("image_generation", true, producing, offering._availableTools(true, producing)));
    ToolOffering::Agent coordinator = person;
    coordinator.attended = false;
    coordinator.coordinator = true;
    EXPECT_FALSE(offering.deferredCall("whatsapp", false, coordinator, offering._availableTools(false, coordinator)));
    // newConversation cleared life, and neither of the two calls since may have loaded a group.
    EXPECT_TRUE(offering.loadedGroups().isEmpty());
}

TEST_F(OfferingFixture, CallsOfToolsTheRoundDidNotPermitAreNotRun) {
    ToolOffering::Agent producing = person;
    producing.productionMode = true;
    const QList<Json> round = offering._offeredTools(true, producing, {}, true);
    const QSet<QString> permitted = offering.permittedNames(true, producing, round);
    // Outside the production allow set, excluded, unknown, and load_tools where it was not offered.
    for (const char *tool : {"bash", "journal", "mcp_call", "rm_everything", "load_tools"}) {
        const auto refusal = ToolOffering::notOffered(tool, permitted);
        ASSERT_TRUE(refusal) << tool;
        EXPECT_EQ(dumpJson(*refusal).toStdString(), R"({"success":false,"not_run":true,"error":"Not run: )" + std::string(tool) +
                                          R"( is not available to this agent."})");
    }
    for (const char *tool : {"ask_editor", "publish", "manage_tasks"}) EXPECT_FALSE(ToolOffering::notOffered(tool, permitted)) << tool;

    // A profile that does not allow a tool; the round's own exclusions.
    ToolOffering::Agent limited = person;
    limited.allows = [](const QString &tool) { return tool != "bash"; };
    const QList<Json> grouped = offering._offeredTools(false, limited, {"manage_tasks"}, true);
    // The exclusions are passed here as well as to the offer, because the permitted names go
    // beyond the offer: they include deferred tools such as journal, which the round does not
    // show.
    const QSet<QString> groupedPermitted = offering.permittedNames(false, limited, grouped, {"manage_tasks"});
    EXPECT_TRUE(ToolOffering::notOffered("bash", groupedPermitted));
    EXPECT_TRUE(ToolOffering::notOffered("manage_tasks", groupedPermitted));
    // A deferred tool is permitted: its call goes on to load its group.
    EXPECT_FALSE(ToolOffering::notOffered("journal", groupedPermitted));
    EXPECT_FALSE(ToolOffering::notOffered("load_tools", groupedPermitted));
    // The last round of a turn offers nothing, so nothing is permitted.
    EXPECT_TRUE(ToolOffering::notOffered("read", {}));
}

TEST_F(OfferingFixture, ATurnsKeptOfferFollowsLoadedGroupsAndTheRoundsExclusions) {
    ToolOffering::Agent limited = person;
    limited.allows = [](const QString &tool) { return tool != "bash"; };
    // offers follows this same offering and not a copy: the load and the new conversation below
    // are made on offering and must show up in its rounds.
    TurnOffers offers(offering, false, limited);
    // Each round's offer must equal one worked out afresh, whatever changed since the round before.
    const auto matchesAFreshOffer = [&](const QSet<QString> &alsoExclude) {
        const TurnOffers::Round &round = offers.round(alsoExclude);
        const QList<Json> fresh = offering._offeredTools(false, limited, alsoExclude, true);
        EXPECT_EQ(round.tools, Json(fresh));
        EXPECT_EQ(offers.available(), offering._availableTools(false, limited));
        EXPECT_EQ(round.permitted, offering.permittedNames(false, limited, fresh, alsoExclude));
    };
    // Excluding a tool and then lifting the exclusion shows that a kept offer is not reused for a
    // round with other exclusions.
    matchesAFreshOffer({});
    matchesAFreshOffer({"manage_tasks"});
    matchesAFreshOffer({});
    // Taken as a copy, since the offer kept inside offers changes once the group is loaded.
    const Json beforeLoading = offers.round({}).tools;
    offering.load(Json::parse(R"({"groups":["life"]})"), offers.available());
    matchesAFreshOffer({});
    EXPECT_NE(offers.round({}).tools, beforeLoading);
    offering.newConversation();
    matchesAFreshOffer({});
}

TEST(RoutableAgentModel, NormalisesTheModelName) {
    EXPECT_EQ(routableAgentModel(std::nullopt), std::nullopt);
    for (const char *none : {"", "   ", " auto ", "auto", "quarnhold/auto"}) {
        EXPECT_EQ(routableAgentModel(QString(none)), std::nullopt) << none;
    }
    EXPECT_EQ(routableAgentModel(QString("  openai/gpt-x ")), QString("openai/gpt-x"));
    // The comparison with auto respects case, so "Auto" passes through as a model name, while
    // blanks around a name are trimmed off.
    EXPECT_EQ(routableAgentModel(QString("Auto")), QString("Auto"));
}

} // namespace
