/*
 * Runs CapabilityInstaller from a link or a direct call through to the files it writes, with the
 * network and the approval prompt replaced by lambdas. The fixture's fetch answers from a table of
 * pages, and its gate records what the person would be shown before giving a scripted answer.
 * Tests therefore set pages, answers and existing files first, run the coroutine with runTask,
 * then compare the returned JSON, the recorded cards and the files under the temporary home.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <qcorotimer.h>
#include <algorithm>
#include <chrono>

#include "platform/json_fields.h"
#include "run_task.h"
#include "services/device/media/capability_installer.h"
#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"
#include "temp_home.h"

using namespace qh;
using namespace std::chrono_literals;
using test::runTask;

namespace {

class CapabilityInstallerTest : public ::testing::Test {
protected:
    // The installer keeps pointers to both registries. They are declared before it so that they
    // are destroyed after it.
    McpRegistry mcp;
    SkillRegistry skills;
    CapabilityInstaller installer;
    QMap<QString, platform::net::Response> pages;
    // Counts attempts, including those answered with 404, so zero proves that a link was refused
    // before any request.
    int fetches = 0;
    // Answers by card, in order; allowed when the list runs out.
    QList<bool> answers;
    // Filled together with runs, one entry per question, so the same index in both lists belongs
    // to the same approval.
    QList<ApprovalFacts> cards;
    QList<ApprovalRun> runs;
    // Zero answers without suspending. A positive delay keeps an approval open long enough for a
    // second install to reach the gate.
    std::chrono::milliseconds gateDelay{0};

    void SetUp() override {
        installer.mcpRegistry = &mcp;
        installer.skillRegistry = &skills;
        installer.fetch = [this](QUrl url) -> QCoro::Task<platform::net::Response> {
            ++fetches;
            // A URL that was not served answers 404, so a test needs no setup for a missing page.
            co_return pages.value(url.toString(), platform::net::Response{404, {}, {}, {}, {}});
        };
        installer.gate = [this](ApprovalFacts facts, ApprovalRun run, QString kind, QString where,
                                std::chrono::seconds timeout) -> QCoro::Task<GateOutcome> {
            // These checks have to be EXPECT: ASSERT expands to a plain return, which a coroutine
            // may not contain.
            EXPECT_EQ(kind, "install");
            EXPECT_EQ(where, "install://capability");
            EXPECT_EQ(timeout, 300s);
            cards << facts;
            runs << run;
            // The answer is taken before the delay, so answers go to questions in the order they
            // reach the gate, not the order they finish.
            const bool yes = answers.isEmpty() || answers.takeFirst();
            if (gateDelay.count() > 0) co_await QCoro::sleepFor(gateDelay);
            co_return GateOutcome::answered(yes ? ApprovalAnswer::allowed : ApprovalAnswer::denied);
        };
    }
    void serve(const QString &url, const QByteArray &body, int status = 200) {
        platform::net::Response r;
        r.status = status;
        r.body = body;
        pages[url] = r;
    }
    Json install(const QString &link, std::optional<ApprovalRun> run = std::nullopt) {
        return runTask(installer.installFromUrl(link, std::move(run)));
    }
    static QString configFile() { return test::TempHome::current()->path() + "/.quarnhold/mcp.json"; }
    // A missing file reads as a default Json, so tests that care about absence check QFile::exists
    // instead.
    static Json config() {
        QFile f(configFile());
        return f.open(QIODevice::ReadOnly) ? parseJson(f.readAll()) : Json();
    }
    static void writeConfig(const QByteArray &text) {
        QDir().mkpath(test::TempHome::current()->path() + "/.quarnhold");
        QFile f(configFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(CapabilityInstallerTest, OnlyHttpsLinksAreFetched) {
    // The link is trimmed before it is checked and quoted, so the blank one is reported as Got "".
    // A link with no scheme is refused, not completed.
    for (const char *link : {"http://example.com/mcp.json", "example.com/mcp.json", "  ", "ftp://x/y"}) {
        const Json answer = install(link);
        EXPECT_EQ(json::text(answer, "error"),
                  "Give me an https:// URL that the user supplied. Got \"" + QString(link).trimmed() + "\".");
    }
    // Has to come before the next install, which does reach fetch. That one also shows that the
    // scheme is compared without regard to case.
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(json::text(install("HTTPS://example.com/none"), "error"),
              "That URL returned 404. If it is a GitHub page, ask the user for the RAW file link.");
    // A transport error is reported with its own text and not as an HTTP status.
    platform::net::Response broken;
    broken.error = platform::net::ErrorKind::Timeout;
    broken.errorString = "Operation timed out";
    pages["https://example.com/slow"] = broken;
    EXPECT_EQ(json::text(install("https://example.com/slow"), "error"), "Could not fetch it: Operation timed out");
}

TEST_F(CapabilityInstallerTest, AConfigInstallsEachServerItsPersonAllows) {
    writeConfig(R"({"theme":"dark","mcpServers":{"old":{"type":"stdio","command":"old"}}})");
    // Five entries, two questions. "notes" takes the first answer and "declined" the second; "web"
    // and "Bad Name" fail validation and use up none. "skipped" is not an object and appears in
    // neither result list.
    serve("https://example.com/mcp.json", R"({"mcpServers":{
        "notes":{"command":" npx ","args":["-y","notes-mcp",3],"env":{"TOKEN":"s3cret","MODE":"x"}},
        "declined":{"command":"x"},
        "skipped":"not an object",
        "web":{"type":"HTTP"},
        "Bad Name":{"command":"x"}}})");
    answers = {true, false};
    const Json answer = install("https://example.com/mcp.json");
    EXPECT_EQ(answer, (Json{{"ok", true},
                            {"installed", {"notes"}},
                            {"not_installed",
                             {{"declined", "The user did not approve installing this application."},
                              {"web", "An http server needs a url."},
                              {"Bad Name", "Server names must be lowercase letters, digits, dots, dashes or underscores — got \"Bad Name\"."}}}}));
    ASSERT_EQ(cards.size(), 2);  // nothing is asked about an entry that cannot be installed
    EXPECT_EQ(cards[0].what, "Install the MCP application \"notes\"");
    EXPECT_EQ(cards[0].target,
              "From https://example.com/mcp.json\n\nQuarnhold will run this on your computer when the agent uses it:\n\n"
              "npx -y notes-mcp 3\n\nEnvironment: TOKEN, MODE (values are stored on this computer only and never "
              "uploaded).\n\nOnly approve this if you recognise it.");
    // The card names the environment variables so the person can judge them, but their values must
    // not reach it.
    EXPECT_FALSE(cards[0].target.contains("s3cret"));

    const Json written = config();
    EXPECT_EQ(written["theme"], "dark");
    EXPECT_TRUE(written["mcpServers"].contains("old"));
    EXPECT_FALSE(written["mcpServers"].contains("declined"));
    // Compared as text, which also pins the key order. The missing type became stdio, the command
    // lost its spaces and the number 3 became the string "3".
    EXPECT_EQ(dumpJson(written["mcpServers"]["notes"]),
              R"({"type":"stdio","command":"npx","args":["-y","notes-mcp","3"],"env":{"TOKEN":"s3cret","MODE":"x"}})");
    // It holds secrets: owner-only.
    EXPECT_EQ(QFileInfo(configFile()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), 0);
    EXPECT_TRUE(runTask(mcp.configuredKeys()).contains("notes"));
    EXPECT_TRUE(McpRegistry::isEnabled("notes"));
}

TEST_F(CapabilityInstallerTest, TheInstalledAnswer) {
    // The empty last argument means there is no source link, so the card below has no "From"
    // paragraph. The type is trimmed and lowercased, and the url trimmed, before anything is shown
    // or stored.
    const Json answer = runTask(installer.installMcpServer({"remote", " HTTP ", "", {}, {}, QString(" https://mcp.example/x ")}, ""));
    EXPECT_EQ(answer, (Json{{"ok", true},
                            {"app", "remote"},
                            {"into", toStd(configFile())},
                            {"note", "Installed and enabled. Call mcp_tools with app \"remote\" to see what it offers — "
                                     "that is also what starts it for the first time."}}));
    EXPECT_EQ(cards[0].target, "Quarnhold will run this on your computer when the agent uses it:\n\nhttp · "
                               "https://mcp.example/x\n\nOnly approve this if you recognise it.");
    // An http entry is stored without command, args or env keys.
    EXPECT_EQ(dumpJson(config()["mcpServers"]["remote"]), R"({"type":"http","url":"https://mcp.example/x"})");
    EXPECT_EQ(json::text(runTask(installer.installMcpServer({"s", "stdio", "  ", {}, {}, {}}, "")), "error"),
              "A stdio server needs a command to run.");
}

// A config with one badly typed entry used to install the entries before it and then answer
// as if it were not a config; now nothing is asked or written and the answer says why.
TEST_F(CapabilityInstallerTest, ABadEntryStopsTheWholeConfigBeforeAnything) {
    // "first" is valid and comes first, so installing entries while walking the list would already
    // have raised a card for it. A wrongly typed field stops the whole config, unlike an entry
    // that is not an object, which is passed over.
    serve("https://example.com/mcp.json", R"({"mcpServers":{"first":{"command":"a"},"second":{"command":"b","args":"-y"}}})");
    const Json answer = install("https://example.com/mcp.json");
    EXPECT_EQ(json::text(answer, "error"),
              "That config was not installed: the entry \"second\" has a \"args\" that is not a list. Nothing was changed.");
    EXPECT_TRUE(cards.isEmpty());
    EXPECT_FALSE(QFile::exists(configFile()));
}

// A failure after the person said yes is reported as what it is, and the person's own file is
// never replaced by one this reader does not understand.
TEST_F(CapabilityInstallerTest, AFailedWriteAfterApprovalSaysWhatFailed) {
    // This is valid JSON, but mcpServers is a list, so there is no object to add an entry to. The
    // answer list is empty, so the gate allows the install and the refusal comes from the write
    // step.
    writeConfig(R"({"mcpServers":["hand","edited"]})");
    serve("https://example.com/mcp.json", R"({"mcpServers":{"notes":{"command":"npx"}}})");
    const Json answer = install("https://example.com/mcp.json");
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(json::text(answer["not_installed"], "notes"),
              "Could not install \"notes\": " + configFile() +
                  " is not a JSON object with an \"mcpServers\" object. Fix or move that file first.");
    EXPECT_EQ(config(), parseJson(R"({"mcpServers":["hand","edited"]})"));
}

TEST_F(CapabilityInstallerTest, TwoInstallsAtOnceKeepBoth) {
    serve("https://example.com/a.json", R"({"mcpServers":{"alpha":{"command":"a"}}})");
    serve("https://example.com/b.json", R"({"mcpServers":{"beta":{"command":"b"}}})");
    gateDelay = 20ms;
    auto both = [this]() -> QCoro::Task<> {
        // QCoro tasks start running when called, so both installs are waiting at the gate before
        // either is awaited. Each has to merge into the file as it stands after its own approval;
        // a copy read earlier would drop the other's entry.
        auto a = installer.installFromUrl("https://example.com/a.json");
        auto b = installer.installFromUrl("https://example.com/b.json");
        co_await std::move(a);
        co_await std::move(b);
    };
    // The closure is a named local because its coroutine uses the captured this, and the closure
    // has to outlive the task.
    runTask(both());
    const Json servers = config()["mcpServers"];
    EXPECT_TRUE(servers.contains("alpha"));
    EXPECT_TRUE(servers.contains("beta"));
}

TEST_F(CapabilityInstallerTest, EmptyConfigAndNeither) {
    serve("https://example.com/empty.json", R"({"mcpServers":{}})");
    EXPECT_EQ(json::text(install("https://example.com/empty.json"), "error"), "That config declares no servers.");
    // The page is 500 bytes, 6 of tag and 494 of filler, so the quoted part must stop after the
    // tag and 194 x's.
    const QByteArray page = QByteArray("<html>") + QByteArray(494, 'x');
    serve("https://example.com/page", page);
    EXPECT_EQ(json::text(install("https://example.com/page"), "error"),
              "That URL is neither an MCP config (JSON with \"mcpServers\") nor a skill (markdown with "
              "name/description frontmatter). First 200 characters: " + QString::fromUtf8(page.left(200)));
}

TEST_F(CapabilityInstallerTest, Skills) {
    // One of the two required fields is enough for the page to be treated as a skill, so the error
    // names what is missing instead of calling the page unknown.
    serve("https://example.com/nodesc.md", "---\nname: tidy\n---\nbody");
    EXPECT_EQ(json::text(install("https://example.com/nodesc.md"), "error"),
              "That looks like a skill but its frontmatter is missing name or description — both are required.");

    // Blank lines before the opening fence and CRLF endings are both accepted. The saved file has
    // LF endings, one blank line after the frontmatter and a single final newline.
    serve("https://example.com/SKILL.md", "\n\r\n---\r\nname: tidy-desk\r\ndescription: Keeps the desk\r\n---\r\n\r\n# Tidy\r\nDo it.\r\n");
    const QString file = test::TempHome::current()->path() + "/.quarnhold/skills/tidy-desk/SKILL.md";
    Json answer = install("https://example.com/SKILL.md");
    EXPECT_EQ(answer, (Json{{"ok", true}, {"skill", "tidy-desk"}, {"path", toStd(file)}, {"replaced", false}}));
    EXPECT_EQ(cards.last().what, "Install the \"tidy-desk\" skill");
    EXPECT_EQ(cards.last().target, "Keeps the desk\n\nFrom https://example.com/SKILL.md\n\nSaves to " + file +
                                       ". The agent will use this on its own whenever a request matches that description.");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "---\nname: tidy-desk\ndescription: Keeps the desk\n---\n\n# Tidy\nDo it.\n");
    // The same QFile is opened again after the replacement, and opening one that is still open
    // fails.
    f.close();
    // The registry was reloaded: the new skill stands beside the ones that ship with the app.
    EXPECT_EQ(skills.skills().size(), 1 + SkillRegistry::shippedNames().size());
    EXPECT_TRUE(std::any_of(skills.skills().begin(), skills.skills().end(),
                            [](const Skill &s) { return s.name == "tidy-desk"; }));

    // Covers one question only: the first attempt is refused, and the identical second one finds
    // the list empty and is allowed.
    answers = {false};
    answer = runTask(installer.installSkill("new", "Keeps\n   the\n desk  \n tidy", "tidy-desk", ""));
    EXPECT_EQ(cards.last().what, "Replace the \"tidy-desk\" skill");
    // The refused flag lets a caller tell the person's no from a validation error.
    EXPECT_EQ(answer, (Json{{"ok", false}, {"refused", true}, {"error", "The user did not approve installing this skill."}}));
    answer = runTask(installer.installSkill("new", "Keeps\n   the\n desk  \n tidy", "tidy-desk", ""));
    EXPECT_EQ(answer["replaced"], true);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The four-line description is folded into one, because a line break would end the value in
    // the frontmatter.
    EXPECT_EQ(f.readAll(), "---\nname: tidy-desk\ndescription: Keeps the desk tidy\n---\n\nnew\n");

    struct Case { const char *name, *description, *body, *error; };
    // Each case has one bad field. Whitespace alone counts as empty for the description and for
    // the body.
    const Case refusals[] = {
        {"Tidy", "d", "b", "Skill names must be lowercase letters, digits, dots, dashes or underscores — got \"Tidy\"."},
        {"t", " ", "b", "A skill needs a description: it is the only thing the agent reads when deciding whether the skill applies."},
        {"t", "d", " \n", "The skill body is empty."},
    };
    for (const Case &c : refusals)
        EXPECT_EQ(json::text(runTask(installer.installSkill(c.body, c.description, c.name, "")), "error"), c.error);
}

TEST_F(CapabilityInstallerTest, WhoseLinkItIs) {
    ApprovalRun attended;
    attended.personsMessages = {"please install HTTPS://Example.com/MCP.json/ for me"};
    const QString link = "https://example.com/mcp.json";
    // Case and trailing slashes are ignored on both sides, so the link with two extra slashes
    // still matches the message's capitalised form with one.
    EXPECT_TRUE(CapabilityInstaller::linkIsTheirs(link + "//", attended.personsMessages));
    // A bare slash occurs in the message, yet it names no link and must not count as the person's
    // own.
    EXPECT_FALSE(CapabilityInstaller::linkIsTheirs("/", attended.personsMessages));
    EXPECT_EQ(CapabilityInstaller::factsFor("w", "t", link, attended).approvalClass, ApprovalClass::install);
    EXPECT_EQ(CapabilityInstaller::factsFor("w", "t", link, attended).reason, "it adds software to this computer");
    // Same link and same message, but unattended: having supplied the link does not earn the plain
    // install class while the person is away.
    ApprovalRun away = attended;
    away.attended = false;
    EXPECT_EQ(CapabilityInstaller::factsFor("w", "t", link, away).approvalClass, ApprovalClass::installFound);
    EXPECT_EQ(CapabilityInstaller::factsFor("w", "t", link, away).reason, "it adds software to this computer while you are away");

    // The settings panel passes no run: the link is never the person's own.
    serve(link, R"({"mcpServers":{"notes":{"command":"npx"}}})");
    install(link);
    EXPECT_EQ(cards.last().approvalClass, ApprovalClass::installFound);
    EXPECT_EQ(cards.last().reason, "it adds software from a link the agent found, not one you gave");
    // With no run passed, the gate still receives one that is attended, so the installFound class
    // above comes from the link and not from absence.
    EXPECT_TRUE(runs.last().attended);
    install(link, attended);
    EXPECT_EQ(cards.last().approvalClass, ApprovalClass::install);
}

TEST(CapabilityInstallerText, FrontMatterAndOneLine) {
    // Lines split at the first colon, so the url keeps its later ones. ":skip" has no key and is
    // dropped, the second name replaces the first, and reading stops at the closing fence, which
    // leaves two entries.
    const auto fm = CapabilityInstaller::_frontmatter("---\nname: a\n:skip\nurl: https://x:1\nname:  b \n---\nlate: no");
    EXPECT_EQ(fm.value("name"), "b");
    EXPECT_EQ(fm.value("url"), "https://x:1");
    EXPECT_FALSE(fm.contains("late"));
    EXPECT_EQ(fm.size(), 2);
    EXPECT_TRUE(CapabilityInstaller::_frontmatter("name: a\n---").isEmpty());
    EXPECT_EQ(CapabilityInstaller::_afterFrontmatter("---\nname: a\n---\n\n body \n"), "body");
    // Without a closing fence there is no frontmatter to remove, so the text comes back unchanged
    // and untrimmed.
    EXPECT_EQ(CapabilityInstaller::_afterFrontmatter("---\nname: a\n"), "---\nname: a\n");
    // Blank lines vanish and do not leave double spaces, and the carriage return goes with the
    // trimming.
    EXPECT_EQ(CapabilityInstaller::_yamlOneLine("  one\n  two \r\n\n three "), "one two three");
}

} // namespace
