/*
 * Pins what callers read from two JSON contract documents, one for permissions and one for
 * activity. Some tests walk the raw documents for broken cross-references and exact sizes; others
 * go through the lookup functions of Contract and ActivityContract, which turn a key into a label,
 * question, limit or flag, often with empty text when the key is unknown. Many expected texts and
 * counts are the documents' own, so an edit there needs a matching edit here. The two readers fill
 * placeholders differently: Contract::fillWords goes over the text once, ActivityContract::fill
 * once per value.
 */
#include <gtest/gtest.h>
#include "services/agent/runs/contract_tables.h"

using namespace qh;
using namespace std::chrono_literals;

namespace {

// Card keys and classes that tool entries name must exist, or a request card shows no buttons
// and the approval policy finds no decision.
TEST(ContractDocuments, ToolEntriesNameKnownCardsAndClasses) {
    const Json &permissions = Contract::permissionsDocument();
    const Json &activity = Contract::activityDocument();
    ASSERT_EQ(permissions.value("version", 0), 1);
    ASSERT_EQ(activity.value("version", 0), 1);
    const Json &tools = permissions.at("tools");
    EXPECT_EQ(tools.size(), 68u);
    const Json &cards = permissions.at("cards");
    const Json &classes = permissions.at("classes");
    const auto check = [&](const std::string &where, const Json &row) {
        // ASSERT leaves only this lambda, not the whole test: a row without a class is reported,
        // the at() below is not reached for it, and the caller goes on to the next row.
        ASSERT_TRUE(row.contains("class")) << where;
        EXPECT_TRUE(classes.contains(row.at("class").get<std::string>())) << where;
        if (row.contains("card")) {
            EXPECT_TRUE(cards.contains(row.at("card").get<std::string>())) << where;
        }
    };
    for (const auto &[name, entry] : tools.items()) {
        check(name, entry);
        // An entry has both by and when, or neither. The rows under when are checked like whole
        // tools, so each needs a class of its own, and a failure is named tool.value.
        EXPECT_EQ(entry.contains("by"), entry.contains("when")) << name;
        if (entry.contains("when"))
            for (const auto &[value, row] : entry.at("when").items()) check(name + "." + value, row);
    }
    for (const auto &[name, reason] : permissions.at("spend").at("unpriced").items()) {
        EXPECT_TRUE(Contract::isNamedSpend(fromStd(name))) << name;
        EXPECT_FALSE(reason.get<std::string>().empty()) << name;
    }
    // A tool that runs with no card is never also given a class that asks.
    for (const auto &[name, reason] : permissions.at("reviewedFree").items())
        EXPECT_FALSE(tools.contains(name)) << name;
}

TEST(ContractWords, FillingAndLookups) {
    // A placeholder without a value stays visible in braces, as in answeredAt, where only answer
    // is given. An unknown key gives empty text even with values passed. Expected texts go through
    // fromUtf8 because some hold characters outside ASCII.
    const struct {
        const char *key;
        Json values;
        const char *text;
    } rows[] = {
        {"showAll", {{"n", 12}}, "Show all (12 lines)"},
        {"answered", Json::object(), "You said {answer}"},
        {"answeredAt", {{"answer", "Yes"}}, "You said Yes · {time}"},
        {"openTheEditor", {{"editor", "video editor"}}, "Open the video editor"},
        {"stoppedStillArriving", {{"what", "video"}}, "Stopped. The video already being made will still arrive in your Library."},
        {"countOver", {{"n", 9}}, "9+"},
        {"turnStopped", Json::object(), "Stopped"},
        {"orTellIt", Json::object(), "…or tell it what to do"},
        {"noSuchWord", {{"n", 1}}, ""},
    };
    for (const auto &row : rows) EXPECT_EQ(Contract::word(row.key, row.values), QString::fromUtf8(row.text)) << row.key;
}

TEST(ContractWords, FillWordsIsOnePassOverWordNames) {
    // Text values go in without quotes, other values as their JSON text, so true, null and 0.5
    // appear as written. In the {{a}} row just the inner pair is the placeholder: it becomes x and
    // the outer braces stay, giving {x}.
    const struct {
        const char *text;
        Json values;
        const char *filled;
    } rows[] = {
        {"{a} and {b}", {{"a", "x"}, {"b", 2}}, "x and 2"},
        {"{a}{a}", {{"a", "yo"}}, "yoyo"},
        {"{a} {missing}", {{"a", true}}, "true {missing}"},
        {"{a}", {{"a", nullptr}}, "null"},
        {"{a}", {{"a", 0.5}}, "0.5"},
        // A filled value is not filled again.
        {"{a}", {{"a", "{b}"}, {"b", "no"}}, "{b}"},
        // Only letters, digits and underscores name a placeholder.
        {"{a-b} {a b} {} {a_1}", {{"a-b", "x"}, {"a b", "x"}, {"", "x"}, {"a_1", "y"}}, "{a-b} {a b} {} y"},
        {"{{a}}", {{"a", "x"}}, "{x}"},
        {"no braces", {{"a", "x"}}, "no braces"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Contract::fillWords(QString::fromUtf8(row.text), row.values), QString::fromUtf8(row.filled)) << row.text;
}

TEST(ContractWords, StatusesInTurnAndCards) {
    // Labels come back unfilled, so the starting row still shows {device}. An unknown status has
    // no label but still a usable tone, neutral.
    const struct {
        const char *key, *label, *tone;
    } statuses[] = {
        {"stopped", "Stopped", "neutral"},
        {"stopping", "Stopping…", "neutral"},
        {"yours", "Waiting on you", "accent"},
        {"starting", "Starting on {device}", "accent"},
        {"unknown", "", "neutral"},
    };
    for (const auto &row : statuses) {
        const auto status = Contract::status(row.key);
        EXPECT_EQ(status.label, QString::fromUtf8(row.label)) << row.key;
        EXPECT_EQ(status.tone, QString::fromUtf8(row.tone)) << row.key;
    }
    EXPECT_EQ(Contract::inTurn(), "Waiting for your OK");

    const auto send = Contract::cardWords("send");
    ASSERT_TRUE(send);
    EXPECT_EQ(send->yes, "Send");
    EXPECT_EQ(send->no, "Don't send");
    const auto turnOff = Contract::cardWords("turn_off");
    ASSERT_TRUE(turnOff);
    EXPECT_EQ(turnOff->no, "Keep it on");
    EXPECT_FALSE(Contract::cardWords("no_such_card"));
}

TEST(ContractWords, ActivityCardsWinOnlyWithAnEntryOfTheirOwn) {
    // A made-up activity document is set against the real permissions one. Its send and like
    // entries hold nothing usable, so the words expected for them can only come from permissions.
    const Json activity = {{"cards",
                            {{"review", {{"yes", "Approve"}, {"no", "Ask for changes"}}},
                             {"post", {{"yes", "Post it"}}},
                             {"send", Json::object()},
                             {"like", "Like"}}}};
    const Json &permissions = Contract::permissionsDocument();
    const auto words = [&](const char *kind) { return Contract::_cardWordsIn(activity, permissions, kind); };
    ASSERT_TRUE(words("review"));
    EXPECT_EQ(words("review")->no, "Ask for changes");
    ASSERT_TRUE(words("post"));
    EXPECT_EQ(words("post")->yes, "Post it");
    // The choice is made per card, not per word: post has an entry of its own, so its missing no
    // reads as empty text while its yes still counts.
    EXPECT_EQ(words("post")->no, "");
    // An empty entry or one that is not a map leaves the kind to the permissions document.
    ASSERT_TRUE(words("send"));
    EXPECT_EQ(words("send")->no, "Don't send");
    ASSERT_TRUE(words("like"));
    EXPECT_EQ(words("like")->yes, "Like");
    // interrupted is found in neither document. The next check passes null and an array where maps
    // are expected, and that has to end in no value, not an exception.
    EXPECT_FALSE(words("interrupted"));
    EXPECT_FALSE(Contract::_cardWordsIn(Json(), Json::array(), "send"));
}

TEST(ContractSettings, ModesAndIntentCheck) {
    EXPECT_EQ(Contract::modeField(), "mode");
    EXPECT_EQ(Contract::settingsSection(), "When should it ask you?");
    EXPECT_EQ(Contract::modeLabel("careful"), "Ask me first");
    EXPECT_EQ(Contract::modeLabel("auto"), "Run automatically");
    EXPECT_EQ(Contract::modeDescription("careful"),
              "It asks before it changes things on your computer, and before it sends or posts anything.");
    EXPECT_EQ(Contract::modeDescription("auto"),
              "It asks only to spend above your credits per job, or to send or post something you did not ask for.");
    EXPECT_EQ(Contract::modeLabel("reckless"), "");
    // A settings key that is not a mode row gives no label.
    EXPECT_EQ(Contract::modeLabel("section"), "");

    EXPECT_EQ(Contract::intentEndpoint(), "/api/agent/intent-check");
    EXPECT_EQ(Contract::intentReplyEndpoint(), "/api/agent/approval-reply");
    EXPECT_EQ(Contract::intentMaxMessages(), 12);
    EXPECT_EQ(Contract::intentMaxActionChars(), 200);
    EXPECT_EQ(Contract::intentTimeout(), 6s);
    EXPECT_EQ(Contract::_intent().value("maxMessageChars", 0), 2000);
    EXPECT_EQ(Contract::_settings().value("saveEndpoint", ""), "/api/studio/approval-policy");
}

TEST(ContractTaint, ListsAndFlag) {
    const QSet<QString> tools = Contract::taintTools();
    EXPECT_EQ(tools.size(), 21);
    for (const char *name : {"web_search", "read_board", "connectors", "plugins"}) EXPECT_TRUE(tools.contains(name)) << name;
    // fetch_page is not in the exact list although it contains page, one of the fragments below;
    // the tool names and the fragments are two separate lists.
    EXPECT_FALSE(tools.contains("fetch_page"));
    EXPECT_EQ(Contract::taintNameFragments(),
              QStringList({"feed", "comment", "document", "web", "page", "import", "scrape", "inbox", "email",
                           "whatsapp", "sheet"}));
    EXPECT_EQ(Contract::taintResultFlag(), "untrusted");
    EXPECT_EQ(Contract::_taint().value("rememberSeconds", 0), 3600);
}

TEST(ContractSpend, NamedSpendIsTheWithinAllowanceClassWithoutArguments) {
    // The name is trimmed before the lookup but its case counts, so music_generation passes with
    // spaces and a newline around it and Create_Media does not. The answer uses the name alone:
    // ads_management depends on its action and therefore reads as false.
    const struct {
        const char *tool;
        bool spend;
    } rows[] = {
        {"create_media", true},
        {"  music_generation \n", true},
        {"story_redraw_picture", true},
        {"publish", false},         // A5
        {"ads_management", false},  // A3, decided by its action
        {"run_command", false},
        {"no_such_tool", false},
        {"", false},
        {"Create_Media", false},
    };
    for (const auto &row : rows) EXPECT_EQ(Contract::isNamedSpend(row.tool), row.spend) << row.tool;
}

TEST(ContractSupport, MapAndListViews) {
    EXPECT_EQ(Contract::_map(Json{{"a", 1}}), (Json{{"a", 1}}));
    // Both views turn a value of the wrong kind into an empty one, so a caller can go on reading
    // without checking the type first. _list also writes each scalar as text, null included.
    EXPECT_EQ(Contract::_map(Json::array({1})), Json::object());
    EXPECT_EQ(Contract::_map(Json()), Json::object());
    EXPECT_EQ(Contract::_list(Json::array({"a", 1, true, nullptr, 2.5})), QStringList({"a", "1", "true", "null", "2.5"}));
    EXPECT_TRUE(Contract::_list(Json("a")).isEmpty());
    EXPECT_TRUE(Contract::_list(Json{{"a", 1}}).isEmpty());
}

} // namespace

TEST(ContractDocuments, ActivityDocumentHoldsEverySectionInOrder) {
    const Json &a = Contract::activityDocument();
    // The key order is checked along with the names. This relies on Json iterating in document
    // order, which a sorted map would not give.
    QStringList keys;
    for (auto it = a.begin(); it != a.end(); ++it) keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, QString("version groups tones statuses inTurn requestKinds eventKinds placement questions platformLabels "
                            "jobFacts cards words planRun devices retiredWords limits badge").split(' '));
    // operator[] on a const Json has no defined result for an absent key, so a key read this way
    // must exist; at() or value() suits one that may not.
    EXPECT_EQ(a["platformLabels"]["x"], "X");
    EXPECT_EQ(a["platformLabels"]["twitter"], "X");
    EXPECT_EQ(a["eventKinds"]["needsKind"][""], "question");
    EXPECT_EQ(a["groups"][2]["empty"], "Nothing is planned.");
    EXPECT_EQ(a["questions"]["device"]["install"], "Install {names} with {tool}?");
    EXPECT_EQ(a["cards"]["device_delete_many"]["no"], "Keep them");
    EXPECT_EQ(a["placement"].size(), 12u);
    EXPECT_EQ(a["retiredWords"].size(), 16u);
    EXPECT_EQ(a["badge"]["rules"].size(), 5u);
    // The one decimal of the document.
    int decimals = 0;
    // is_number_float adds 1 for each limit stored with a decimal. Contract::limitValue() takes no
    // name and is expected to return 0.4, so a second decimal here would leave it unclear which
    // one is meant.
    for (auto it = a["limits"].begin(); it != a["limits"].end(); ++it) decimals += it->is_number_float();
    EXPECT_EQ(decimals, 1);
    EXPECT_EQ(a["limits"]["bodyMaxPaneShare"], 0.4);
    EXPECT_EQ(Contract::word("countOver", Json{{"n", 9}}), "9+");
    // Words that earlier versions showed are gone from every current text.
    const QString current = QString::fromStdString(Json{a["words"], a["cards"], a["statuses"], a["requestKinds"]}.dump());
    for (const Json &retired : a["retiredWords"]) {
        const QString word = QString::fromStdString(retired.get<std::string>());
        // The quotes make this match whole JSON strings, so a retired word may still occur inside
        // a longer sentence. Words of up to six characters are passed over.
        if (word.size() > 6) EXPECT_FALSE(current.contains("\"" + word + "\"")) << word.toStdString();
    }
}

namespace {

TEST(ContractActivity, QuestionsLabelsAndLimits) {
    const struct {
        QString group, key;
        Json values;
        const char *text;
    } questions[] = {
        {"device", "install", {{"names", "ffmpeg"}, {"tool", "brew"}}, "Install ffmpeg with brew?"},
        {"device", "install", Json::object(), "Install {names} with {tool}?"},
        {"approval", "job", {{"title", "Cut the trailer"}}, "'Cut the trailer' needs your OK. Go ahead?"},
        {"problem", "interrupted", {{"title", "Mix"}}, "'Mix' stopped before it finished. Carry on?"},
        {"editorWindow", "music", Json::object(), "Open the music editor to carry on?"},
        {"interaction", "default", Json::object(), "Approve this interaction?"},
        {"question", "fallback", Json::object(), "What should it do next?"},
        {"device", "noSuchKey", Json::object(), ""},
        {"noSuchGroup", "install", Json::object(), ""},
    };
    for (const auto &row : questions)
        EXPECT_EQ(Contract::question(row.group, row.key, row.values), QString::fromUtf8(row.text)) << row.group.toStdString() << "." << row.key.toStdString();

    EXPECT_EQ(Contract::reviewQuestion("post", {{"platforms", "Instagram and X"}}), "Post to Instagram and X?");
    EXPECT_EQ(Contract::reviewQuestion("postNoPlatform"), "Publish this post?");
    EXPECT_EQ(Contract::reviewQuestion("nothing"), "");

    EXPECT_EQ(Contract::requestKindLabel("review"), "Ready to review");
    EXPECT_EQ(Contract::requestKindLabel("approval"), "Needs your OK");
    EXPECT_EQ(Contract::requestKindLabel("unknown"), "");
    EXPECT_EQ(Contract::platformLabel("twitter"), "X");
    EXPECT_EQ(Contract::platformLabel("linkedin"), "LinkedIn");
    EXPECT_EQ(Contract::platformLabel("myspace"), "");
    EXPECT_EQ(Contract::editorNoun("video"), "video editor");
    EXPECT_EQ(Contract::editorNoun("board"), "board");
    EXPECT_EQ(Contract::editorNoun("slides"), "");
    EXPECT_EQ(Contract::interactionCardKey("dm"), "send");
    EXPECT_EQ(Contract::interactionCardKey("comment_reply"), "reply");
    // Unlike the lookups above, an unknown interaction falls back to a real card key, generic,
    // instead of empty text. The loop below includes poke to check that this fallback has button
    // words too.
    EXPECT_EQ(Contract::interactionCardKey("poke"), "generic");
    // The interaction card keys all have button words somewhere.
    for (const QString kind : {"dm", "comment", "comment_reply", "like", "repost", "follow", "poke"})
        EXPECT_TRUE(Contract::cardWords(Contract::interactionCardKey(kind)).has_value()) << kind.toStdString();

    EXPECT_EQ(Contract::limit("titleMaxChars", 280), 280);
    // The fallbacks 1, 9 and 0 differ from the stored 300, 2 and 6, so these checks pass only if
    // the table is read. The 7 comes back because its key is missing.
    EXPECT_EQ(Contract::limit("deviceAskLapseSeconds", 1), 300);
    EXPECT_EQ(Contract::limit("rowOptionsMax", 9), 2);
    EXPECT_EQ(Contract::limit("commandPreviewLines", 0), 6);
    EXPECT_EQ(Contract::limit("noSuchLimit", 7), 7);
    // A decimal read as a whole number is cut, not rounded.
    EXPECT_EQ(Contract::limit("bodyMaxPaneShare", 5), 0);
    // Here the decimal survives; limit() had to cut the same 0.4 to 0.
    ASSERT_TRUE(Contract::limitValue().has_value());
    EXPECT_DOUBLE_EQ(*Contract::limitValue(), 0.4);
}

} // namespace

TEST(ActivityContractReadings, SameTableAsTheRequestWords) {
    EXPECT_EQ(ActivityContract::requestKind("approval"), "Needs your OK");
    EXPECT_EQ(ActivityContract::requestKind("problem"), Contract::requestKindLabel("problem"));
    EXPECT_EQ(ActivityContract::word("stop"), "Stop");
    EXPECT_EQ(ActivityContract::word("resume"), "Resume");
    EXPECT_EQ(ActivityContract::device("carryOn"), "Carry on");
    EXPECT_EQ(ActivityContract::inTurn("approval"), "Waiting for your OK");
    EXPECT_EQ(ActivityContract::editorNoun("video"), "video editor");
    EXPECT_EQ(ActivityContract::limit("titleMaxChars"), 280);
    // Missing keys and sections that are no text read as empty.
    for (const QString &missing : {QString(), QStringLiteral("nope")}) {
        EXPECT_EQ(ActivityContract::requestKind(missing), "");
        EXPECT_EQ(ActivityContract::word(missing), "");
        EXPECT_EQ(ActivityContract::status(missing), "");
    }
    EXPECT_EQ(ActivityContract::device("browserClosed"), "");
    EXPECT_EQ(ActivityContract::limit("bodyMaxPaneShare"), 0);
}

TEST(ActivityContractReadings, EditorKeys) {
    // Letter case and surrounding spaces do not matter. An empty key, like studio, ends up as
    // video, so the result still names an editor.
    EXPECT_EQ(ActivityContract::editorKey(" Music "), "music");
    EXPECT_EQ(ActivityContract::editorKey("board"), "board");
    EXPECT_EQ(ActivityContract::editorKey("studio"), "video");
    EXPECT_EQ(ActivityContract::editorKey(""), "video");
}

TEST(ActivityContractReadings, TheLongestReviewPrefixDecidesWhetherAnEventIsOffTheBoard) {
    // The prefixes compete by length: story-reminder-1 is off the board while story-1 is not.
    // story-remind stops short of the longer prefix and so reads like story-1. Letter case is
    // ignored, as the second row shows.
    const std::vector<std::pair<QString, bool>> rows = {
        {"story-reminder-1", true},
        {"Story-Reminder-2", true},
        {"story-1", false},
        {"story-remind", false},
        {"draft-1", false},
        {"gate-1", false},
        {"", false},
    };
    for (const auto &[review, off] : rows) EXPECT_EQ(ActivityContract::eventIsOffBoard(review), off) << review.toStdString();
}

TEST(ActivityContractReadings, GroupsAndFill) {
    EXPECT_EQ(ActivityContract::group("upnext", "empty"), "Nothing is planned.");
    EXPECT_EQ(ActivityContract::group("working", "title"), "Working now");
    EXPECT_EQ(ActivityContract::group("hidden", "title"), "");
    EXPECT_EQ(ActivityContract::group("done", "colour"), "");

    EXPECT_EQ(ActivityContract::say("credits", Json{{"n", "3"}}), "3 credits");
    EXPECT_EQ(ActivityContract::say("credits", Json{{"n", 3}}), "3 credits");
    // null fills as nothing here, so {n}+ becomes +, whereas Contract::fillWords writes the word
    // null.
    EXPECT_EQ(ActivityContract::fill("{n}+", Json{{"n", nullptr}}), "+");
    EXPECT_EQ(ActivityContract::fill("step {n} of {m}", Json{{"n", 2}}), "step 2 of {m}");
    // Entry by entry in map order: a value naming a later placeholder is filled as well,
    // one naming an earlier placeholder is not.
    Json chained = Json::object();
    // The entry a turns {a} into {b}; then b, coming later, turns that into x.
    chained["a"] = "{b}";
    chained["b"] = "x";
    EXPECT_EQ(ActivityContract::fill("{a}", chained), "x");
    // The same two entries in the other order: b finds nothing to replace in {a}, then a puts {b}
    // in and no entry is left to fill it. The pair of checks needs Json to keep insertion order;
    // with sorted keys both would give x.
    Json reversed = Json::object();
    reversed["b"] = "x";
    reversed["a"] = "{b}";
    EXPECT_EQ(ActivityContract::fill("{a}", reversed), "{b}");
}
