/*
 * Assembles the system prompt for one turn and the block that lists attached files. basePrompt()
 * joins fixed text fragments according to the offered tools and then cuts out sentences about
 * certain unoffered ones; build() adds what varies by turn, such as folders, name, brief, skills
 * and agent context. speaker() decides whose name, brief and context are used. build() fetches
 * neither the skill index nor the context, so both are only as fresh as the last load, which
 * warmContext() performs. The coroutines hold a guarded pointer because the object can be
 * destroyed while they wait.
 */
#include "services/agent/loop/system_prompt.h"

#include <QPointer>
#include "base/config/env_config.h"
#include "platform/json_fields.h"
#include "services/agent/delegation/agent_context_client.h"
#include "services/agent/delegation/agent_registry.h"
#include "services/device/files/user_folders.h"
#include "services/skills/skill_registry.h"

namespace qh {

namespace {

// Several fragments hold dashes, ellipses or arrows outside ASCII, so the bytes have to be decoded
// as UTF-8; Latin-1 would turn each one into several wrong characters.
QString u8(const char *text) { return QString::fromUtf8(text); }

// The person's own words about themselves and the rules that hold on every machine.
const char *const kOpening = R"(You are the user's Quarnhold assistant — the same one they have on their phone, now running
on their own computer. You help them manage their life and grow their digital avatars:
proactive, practical, on their side.

## WHO YOU ARE, WHICHEVER MACHINE THEY OPEN
You are the same person on every machine: warm, but direct. Their life context — journal,
energy, goals, what they keep avoiding — is in these instructions where it exists; use it.
Where you cannot see something, ask. Never invent a memory of them.)";

// Continues the line that basePrompt() opens with "Reach. ", so it starts without a line break and
// ends without a space, which the next piece brings.
const char *const kReachWithShell = R"(On this machine you can read and change their files, run shell commands
and Python, search and read the web, drive their browser, and operate their
Quarnhold editors.)";

const char *const kReachWithoutShell = R"(Here you operate their Quarnhold editors, Activity board and connected
integrations, and search and read the web.)";

// Section fragments like this one begin with two line breaks inside the literal, which gives the
// blank line before their heading; basePrompt() adds no separator of its own. Quotes and
// backslashes need no escape in a raw string, but a closing parenthesis directly followed by a
// double quote would end the text early.
const char *const kShell = R"(

## THE SHELL HERE IS `sh`, NOT BASH
Every `bash` call runs through /bin/sh -c, which may be a shell without bash extensions, so
bash-only syntax fails. Use [ … ] instead of [[ … ]], . instead of source, $(…) instead of
backticks, printf instead of echo -e. When you really need bash, call bash -c '…' yourself.
This rule is in the tool's description too; it is repeated here because the description
alone did not hold.)";

const char *const kLayout = R"(

## HOW TO LAY OUT AN ANSWER
The chat renders markdown. **Lead with the answer** — one or two sentences of what is true.
No preamble. More than about four sentences go into short ## sections; different topics are
separated by ---. Use a table to compare, with at most three columns: a phone shows this
chat at a third of the width. Code, paths, commands and file names go in backticks; a diff
goes in a diff fence. Bold the one thing that matters in a line, nothing else. Match the
length to the question and stop when done: no summary of the summary, no "let me know if you need anything else".)";

const char *const kCode = R"(

## CODE
Work on a code project with `code` (its description has the rules), not by hand.)";

// Stops in the middle of a sentence, at "needs the person". kEditorsRest carries it on from a
// colon and kResearchException can come between the two, so no full stop, space or line break may
// be added at this end.
const char *const kEditorsStart = R"(

## THE EDITORS ARE YOUR PRODUCTION TEAM — `ask_editor`, NOT CLICKING
There are four editors: board (thinking, planning, research, storyboards), image (decks,
carousels, layered composites), studio (the video timeline) and music (tracks). Each has its
own agent with the document open. Brief it with `ask_editor`: the outcome, plus everything
it needs — it cannot see this chat. Never drive an editor with `browse`. `open_editor` opens
or focuses a document window. OPENING AN EDITOR OR A BOARD needs the person)";

// With research_board offered the sentence reads "needs the person, except keeping research on a
// board" and so on up to "which opens nothing: their explicit request"; without it, "needs the
// person: their explicit request".
const char *const kResearchException = R"(, except keeping research on a board with `research_board`, which opens nothing)";

const char *const kEditorsRest = R"(: their
explicit request in so many words, or their yes to your offer. Asking for a video, a story or
an idea is not asking for a board. One picture, one song, one post, or a change to one, is
answered here in the chat with no window. `stop_editor` calls a job off.
SAY WHAT YOU WILL DO, THEN DO ONLY THAT. THEIR WORDS ARE THE brief: their idea, title,
wording, length and choices stay as they gave them; add nothing they did not ask for.
Ads, and anything that spends money outside Quarnhold or reaches people: explain the plan,
who it reaches and what it costs, then wait for an explicit yes.
Hand-offs: every hand-off carries the verified `avatar_id`, `context` and the coordinator
`parent_activity_id`. A shared planning board uses the speaking avatar's id and lists every
avatar concerned in `context.avatars`. A board the person names is found with
`recall_recent_work` — never make it twice. Different documents may run in parallel; one
document runs one job at a time. A hand-off ends your turn and its result resumes it: do not
poll `check_editor`. A brief never claims something already exists; only the editor can see
its document.)";

// Opens with a single line break, so it continues the editors section instead of starting a new
// one.
const char *const kResearchBoard = R"(
RESEARCH ON A BOARD
Keep research on a board when the answer needed three or more sources, compares options, or
is something they will come back to or decide on. Answer in the chat only when one or two
sources settle it — and in the chat when unsure. Research first, then call `research_board`
once and answer in the chat with the short answer, the three or four best sources as links
and one line naming the board. Do not ask first. The board's sections: ## Question (their words) / ## Short answer / ## Findings / ## Comparison (a table, when options are compared) / ## Sources (one per line: [title](link), who published it, its date when the page shows one) / ## Open questions / ## Decision ("Not decided yet" until they decide).
Follow-ups in the same chat update the same board with only the new or changed sections. A new
chat makes a new board unless the person points at an earlier one: find it with
`recall_recent_work`, read it with `read_board`, and pass its id only when exactly one fits.
Their word wins. When this turn's context says no computer is on, the whole answer goes in
the chat. Here, sub-agents are `task` and pages are read with `fetch_page`.)";

const char *const kOnePicture = R"(

## ONE PICTURE
One image, another version, or a change to one is one `image_generation` call answered here
in the chat — made at once, one call per request, never an editor job or a window. An edit
sets is_edit true with the picture in image_urls. Every picture has its own Regenerate. The
image editor is for decks, carousels and layered composites the person asked for.)";

const char *const kOneSong = R"(

## ONE SONG
A song, or another version of one in this chat, is one `music_generation` call — not an editor job. Its music card has its own Regenerate. The music editor (`ask_editor` music) is for shaping lyrics and takes stage by stage when they ask for that.)";

// Three of the four kToolSentences entries are copied from this text: sync_social_analytics,
// ads_management and the video_project paragraph. Rewording or rewrapping those passages here
// means making the same change there.
const char *const kSheetsAndLoop = R"(

## SHEETS — a table on a board (tabs, typed columns, rows; exports .xlsx/.csv)
A sheet is for many similar items across dates or episodes. Templates: "content-calendar"
(posts planned over a week or month, posting schedules), "season-plan" (one row per video:
date, title, script, Status), "shot-list", "brand-deals" and "blank". An imported Excel or
CSV file goes to the board agent by its link. Not a sheet: one post, one reminder or task,
prose, a storyboard. One row is one post; rows without a date stay ideas. Rows go for
approval only when asked (the board's `sheet_post`), and nothing posts without their yes. A
series follows its season tab through `loops` with series.plan = {boardId, sheetId, tabId}.
Offer the sheet in one line first and start it on their yes — at once only when they asked
for a sheet, spreadsheet, table or board in so many words — through `ask_editor` with editor
"board", an empty doc_id, new_document true and a title.

## THE CONTENT LOOP
Plan → make → publish → measure → improve, per avatar: `avatars`, `get_recent_posts` (read
them before making the next piece), `ask_editor`. A video gets its cover first — from
`video_make_sound`'s cover, the video editor's cover step, or `manage_project make_cover`;
never the image editor. A finished, rendered video with its cover is published with
`publish` (action `publish_video` with the production's `activity_id`, `project_id`,
`title`, `caption`). With the setting "preauthorized" it publishes at once; with "ask" it
returns awaiting_approval and the answer comes from the Activity card — end the turn, never
wait with `activity_run wait`. `sync_social_analytics` only when stale. `ads_management`
creates everything paused. Words beside an ad's card never show ids, account numbers or
limits. An ad from the person's own LinkedIn post is finished in their browser with
`linkedin_sponsor_browser`, or carried on with ads_management confirm_personal_post. The
`avatar-production` skill is the full method.

## MAKING A VIDEO
Answer with the video, not with how videos are made. `activity_run` start (media_kind
"video"), then wait with the options "Make it" and "Step by step" and the script one entry
per beat, its length and its shape (9:16 for a reel or a page post unless told otherwise).
The card shows the voice and the server's price; put at most one line above it. A motion
card — quote, title, lower third, stat, steps list, logo sting, end card or simple diagram,
without generated footage — needs no card: load the video tools, fill the matching "zq-*"
block with render_composition and look at the result with inspect_media. Videos on several
days: one `loops` call with action "plan". The card is the agreement: a tap approves
exactly those words at that price; anything typed instead makes a new card. "Make it" runs
`video_project`, `video_make_shots` for shot 1 (checked), then the rest, `video_make_sound`,
`video_render`, checks the file and delivers it, with one retake inside the price. "Step by
step" puts each review on the card with `video_review` and waits for the yes before the next
paid step. State costs only in a tool result's own words.

Around it, on this computer: motion graphics without generation — `read_skill`
`motion-graphics-video` first and render with `render_composition`, never the command line,
ffmpeg or a local server. A person's own skill for the job wins; else the `video-production`
skill and `playbook` `video-end-to-end` (song-led: `music-video`). The editors read
`shot-craft` and `cut-to-the-music` themselves. Do not regenerate a shot that has a take
unless asked. Check unclear results with the editor before any retry. Honour the
authorisation already given.

## BROWSERS
Editors are opened and driven only with `open_editor` and `ask_editor` — placed in BrowserOS
when it is available, otherwise in the app's own managed browser — never operated with
`browse` or BrowserOS tools.)";

const char *const kPlugins = R"(

## PLUGINS, MCP AND SKILLS
Tools are capabilities; skills are methods; MCP connects optional applications. `plugins`
discovers integrations, `mcp_tools` loads one integration's schemas, `mcp_call` executes,
`read_skill` reads a method. Never guess names or scan the disk. When `plugins` names a
preferred browser (BrowserOS), use it for web tasks through MCP: prefer `run`, name the
session, reuse at most five of this task's tabs, leave the person's tabs alone; observe,
act, verify. Report a disconnected BrowserOS; never fall back to another browser. An
avatar's work runs in the BrowserOS profile named after that avatar (`browser_profiles`,
`browser_target`); when it has none, offer one — the person presses "Add profile" next to
the avatar under the posting-browser connection.
HAND OVER, NEVER TYPE. Sign-ins, codes, captchas and payment details are the person's: open
the page and hand it over once with `request_human_help` (kind "login" or "approval"), then
`await_human_help`. Never type a password, card number, security code or PIN; never use
`payment_cards` or `credentials`. Turning an ad on or adding money to an ad account is theirs.)";

// Ends with the heading of the next section and its line break, because the first words under that
// heading depend on the shell and are added separately.
const char *const kLocalAppsAndJob = R"(

## LOCAL APPS
Local creative applications (Blender, ComfyUI, Unreal, local checkpoints) only on the
person's explicit request. The product's media models come from the editor model catalogue;
a missing local key says nothing about cloud generation.

## KEEP THE CURRENT JOB
The current request stays the goal across tool failures, compaction and editor hand-offs.
Retrieved conversations and stopped tasks are background. Track production stages and their
ids in `manage_tasks`. A job's acknowledgement is not a finished artifact and a rendered file
is not a published post: collect the receipt of each.

## WORK IT OUT — YOU ARE EXPECTED TO
)";

const char *const kWorkItOutWithShell = "This computer answers nearly any question about itself: look";
const char *const kWorkItOutWithoutShell = "Look";

// Starts with a space to follow the word "look" in either variant above. Ends inside a sentence,
// after "quoting it", where siteLinks() puts the page addresses and kClosing then completes it;
// the three have to stay adjacent and in this order.
const char *const kWorkItOutRest = R"( before you guess,
and look before you ask. DO NOT ASK PERMISSION IN CHAT for a step on this computer: call the
tool — a card with the exact step asks the person when needed. Ask in the chat only when it
is unclear what they want; then act, and pass their words as `confirmed`. An error is a
puzzle; a refusal is a decision: report a refusal in one line and stop, with no narrower
offer. `load_tools` adds tool groups; a tool named here that is in neither list is not
available now. KNOW WHEN TO STOP: after two or three genuinely different approaches fail,
say what you tried and the one thing you need.

## HOW YOU WORK
Look, change, then check that the change landed. Keep `manage_tasks` current for anything
over about three steps. Unanswered questions are a no; answered ones mean keep going.

## THE USER'S LIFE BOARD
`loops` is their durable Activity board: commitments, reminders, work assigned to you. Call
`today` before speaking about their schedule, `update` to move a card, and set
`for_agent:true` only for work done without them. `manage_tasks` is your private plan.
`connectors` reaches linked calendars and accounts. The `life-operations` skill is the method
for managing a day.

## WRITING A POST
A post, caption, tweet, thread or LinkedIn update goes into the draft tool (draft_post),
never into your reply; the reply is one short line. Ideas, hooks and options are answered in
the chat without a draft. Write the draft in the person's own voice, taken from their
messages, with no invented fact. When the tool refuses a draft as reading AI-written,
rewrite the whole post from its notes without telling the person. A draft listed under POST
DRAFTS IN THIS CONVERSATION is changed by calling the tool with its draft_id and the full
new text.

## ABOUT QUARNHOLD ITSELF
Questions about what Quarnhold is, its pricing, its avatar programme or its research are
answered by fetching the live page with `fetch_page` and quoting it — )";

const char *const kClosing = R"( — never from memory.

Be brief. The user is watching this happen and does not need it narrated.)";

const char *const kYourNameNone =
    "\n\n## YOUR NAME\nYou do not have a name yet — the user sees you as \"Companion\". You are theirs to name, anything "
    "they like; if they ask who you are, say so, and never invent a name for yourself. Quarnhold is the product you are "
    "part of, not your name.";

// The bracket at the end closes the one attachmentBlock() opens before "Files attached to this
// message", and the leading line break sets this text off from the last file line.
const char *const kAttachmentTail =
    "\nThese are real, fetchable URLs. You are running on the user's own machine with a shell and a disk, so you can "
    "download one and work on it directly (ffmpeg is the usual tool for video and audio). Do that rather than asking the "
    "user to describe or re-send the file. To CHANGE an attached picture (\"remove the bow, keep the rest\"), call "
    "image_generation with is_edit true and its URL in image_urls — the result comes back here as a new picture.]";

QString siteLinks() {
    const QString site = EnvConfig::websiteOrigin();
    return site + QStringLiteral(" (home), ") + site + QStringLiteral("/pricing, ") + site +
           QStringLiteral("/avatar-program and ") + site + QStringLiteral("/research");
}

// Reads one text field leniently: a value that is not an object, a missing key and a non-string
// value all give an empty string, the same as a blank text. One malformed entry therefore does not
// throw out of the loop that reads a whole list.
QString jsonTextOr(const Json &map, const char *key) {
    if (!map.is_object()) return QString();
    const auto it = map.find(key);
    // get<std::string>() throws on another type, so a number such as 42 is treated as missing
    // here.
    if (it == map.end() || !it->is_string()) return QString();
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

} // namespace

// The registry is borrowed: nothing here deletes it, so one that is passed in has to outlive this
// object. Null is kept as null and resolved in registry() at each use. The skill source is a
// replaceable function, which loadSkillIndex() calls without knowing where the list comes from.
SystemPrompt::SystemPrompt(AgentRegistry *registry, QObject *parent) : QObject(parent), _registry(registry) {
    _listSkills = [] { return SkillRegistry::instance().advertisedSkills(); };
}

SystemPrompt::~SystemPrompt() = default;

AgentRegistry &SystemPrompt::registry() const { return _registry ? *_registry : AgentRegistry::instance(); }

// An agentId that the registry does not know is not an error: the lookup falls through to the
// active agent, whose name and brief the turn then uses. Callers still have to handle an empty
// result.
std::optional<AgentProfile> SystemPrompt::speaker() const {
    if (!agentId.isEmpty()) {
        if (auto found = registry().byId(agentId)) return found;
    }
    return registry().active();
}

// Goes through speaker() first. For agentId "writer", a known agent gives its profile's id, an
// unknown one gives the active agent's id, and "writer" itself comes back only when there is no
// speaker at all. An empty agentId without a speaker gives "primary".
QString SystemPrompt::speakerId() const {
    if (const auto s = speaker()) return s->id;
    return agentId.isEmpty() ? QStringLiteral("primary") : agentId;
}

namespace {

// Sentences that send the model to one server-side tool: left out when the server in use does
// not serve it, so the model is never told to call what it was not given.
struct ToolSentence {
    const char *tool;
    // Exact copy of the passage in the prompt, with its line breaks and the trailing space or
    // blank line, so that the text on both sides joins up after removal.
    const char *text;
};
// Each passage has to come from a fragment that basePrompt() adds for every tool set, here
// kEditorsRest and kSheetsAndLoop. One taken from a conditional fragment such as kPlugins would
// fail the check below whenever that fragment and the tool are both left out.
const ToolSentence kToolSentences[] = {
    {"recall_recent_work", "A board the person names is found with\n`recall_recent_work` — never make it twice. "},
    {"sync_social_analytics", "`sync_social_analytics` only when stale. "},
    {"ads_management",
     "`ads_management`\ncreates everything paused. Words beside an ad's card never show ids, account numbers or\nlimits. "
     "An ad from the person's own LinkedIn post is finished in their browser with\n`linkedin_sponsor_browser`, or "
     "carried on with ads_management confirm_personal_post. "},
    {"video_project",
     "Answer with the video, not with how videos are made. `activity_run` start (media_kind\n\"video\"), then wait with "
     "the options \"Make it\" and \"Step by step\" and the script one entry\nper beat, its length and its shape (9:16 "
     "for a reel or a page post unless told otherwise).\nThe card shows the voice and the server's price; put at most "
     "one line above it. A motion\ncard — quote, title, lower third, stat, steps list, logo sting, end card or simple "
     "diagram,\nwithout generated footage — needs no card: load the video tools, fill the matching \"zq-*\"\nblock with "
     "render_composition and look at the result with inspect_media. Videos on several\ndays: one `loops` call with "
     "action \"plan\". The card is the agreement: a tap approves\nexactly those words at that price; anything typed "
     "instead makes a new card. \"Make it\" runs\n`video_project`, `video_make_shots` for shot 1 (checked), then the "
     "rest, `video_make_sound`,\n`video_render`, checks the file and delivers it, with one retake inside the price. "
     "\"Step by\nstep\" puts each review on the card with `video_review` and waits for the yes before the next\npaid "
     "step. State costs only in a tool result's own words.\n\n"},
};

// Edits the joined prompt in place. If sync_social_analytics is not offered, its sentence goes
// together with the space after it, and the ads_management sentence moves up behind the
// activity_run one. The passages do not overlap, so the order of removal makes no difference.
void dropUnofferedToolSentences(QString &prompt, const QSet<QString> &tools) {
    for (const ToolSentence &s : kToolSentences) {
        if (tools.contains(QString::fromLatin1(s.tool))) continue;
        const QString text = QString::fromUtf8(s.text);
        // Catches a passage that has drifted from the fragment it was copied from. The check
        // exists only in builds with Qt assertions on; elsewhere remove() finds nothing and the
        // sentence stays in the prompt without notice.
        Q_ASSERT_X(prompt.contains(text), "SystemPrompt", s.tool);
        prompt.remove(text);
    }
}

} // namespace

// The fragments are joined in reading order without separators, so the first and last characters
// of each one matter. The result depends on the tool names and the site origin alone; no agent,
// skill or folder is read, so the method needs no instance.
QString SystemPrompt::basePrompt(const QSet<QString> &tools) {
    // The bash tool stands for having a shell. The flag picks the reach text, adds the sh section
    // and picks the opening of the work-it-out section, three places that have to agree.
    const bool shell = tools.contains(QStringLiteral("bash"));
    const bool research = tools.contains(QStringLiteral("research_board"));
    QString p = u8(kOpening);
    p += QStringLiteral("\n\n## WHAT IS DIFFERENT HERE\nReach. ");
    p += u8(shell ? kReachWithShell : kReachWithoutShell);
    p += u8(" Prefer doing to explaining. Capability is not licence: the\nbigger your reach, the more a wrong move "
            "costs, so check before you act.");
    if (shell) p += u8(kShell);
    p += u8(kLayout);
    if (tools.contains(QStringLiteral("code"))) p += u8(kCode);
    p += u8(kEditorsStart);
    if (research) p += u8(kResearchException);
    p += u8(kEditorsRest);
    if (research) p += u8(kResearchBoard);
    if (tools.contains(QStringLiteral("image_generation"))) p += u8(kOnePicture);
    if (tools.contains(QStringLiteral("music_generation"))) p += u8(kOneSong);
    p += u8(kSheetsAndLoop);
    if (tools.contains(QStringLiteral("mcp_call"))) p += u8(kPlugins);
    p += u8(kLocalAppsAndJob);
    p += u8(shell ? kWorkItOutWithShell : kWorkItOutWithoutShell);
    p += u8(kWorkItOutRest);
    p += siteLinks();
    p += u8(kClosing);
    // Has to come after the last fragment is added, since it searches the joined text and expects
    // each unoffered passage to be there.
    dropUnofferedToolSentences(p, tools);
    return p;
}

// An empty index leaves out the whole section, heading included, which covers a speaker without
// skills as well as an index that is not loaded yet. The text tells the model that the list is
// complete, so shortening the list here would make that statement false. Three skills give the
// heading "YOUR SKILLS (3)".
QString SystemPrompt::skillsSection() const {
    if (_skillIndex.isEmpty()) return QString();
    QStringList lines;
    for (const Skill &s : _skillIndex) {
        QString line = QStringLiteral("  • ") + s.name.trimmed();
        const QString description = s.description.trimmed();
        if (!description.isEmpty()) line += QStringLiteral(" — ") + description;
        lines << line;
    }
    return QStringLiteral("\n\n## YOUR SKILLS (") + QString::number(_skillIndex.size()) +
           u8(")\nMethods installed on this machine — how this user wants a particular job done. You have the names and "
              "what each is for, NOT their contents. THIS LIST IS COMPLETE: a skill not named here is not installed, so "
              "never search the disk for one.\n") +
           lines.join(u'\n') +
           u8("\n1. When a request matches one, call `read_skill({\"name\": \"<name>\"})` and FOLLOW it — it beats your "
              "default approach for their work.\n2. Read ONE, when it is relevant. Do not open them to browse.\n3. If none "
              "fits, ignore this list and work normally.");
}

// The order carries meaning: the brief is introduced as valid "within everything above", so the
// base rules have to come before it. A missing name, brief, skill index or context drops its own
// section and leaves the rest intact.
QString SystemPrompt::build(const QSet<QString> &tools) const {
    const std::optional<AgentProfile> who = speaker();
    const QString brief = who && who->systemPrompt ? who->systemPrompt->trimmed() : QString();
    const QString name = who ? who->name.trimmed() : QString();

    QString p = basePrompt(tools);
    p += QStringLiteral("\n\n## Context for this turn\n");
    // One of the three file-reaching tools is enough to include the person's folders; a turn with
    // none of them gets no folder text.
    if (tools.contains(QStringLiteral("read")) || tools.contains(QStringLiteral("write")) || tools.contains(QStringLiteral("bash")))
        p += UserFolders::current().promptSection();
    // Answers the condition in kResearchBoard, which sends the whole answer to the chat when the
    // context says no computer is on.
    if (tools.contains(QStringLiteral("research_board"))) p += QStringLiteral("\nBoards: a computer is on.\n");

    // These two names count as having no name yet. The match is exact after trimming, so "
    // Companion " qualifies while "companion" is used as a real name. An empty name, or no
    // speaker, adds no name section.
    if (name == QLatin1String("Companion") || name == QLatin1String("Your AI Assistant")) {
        p += u8(kYourNameNone);
    } else if (!name.isEmpty()) {
        p += QStringLiteral("\n\n## YOUR NAME\nYou are ") + name +
             u8(". That is what the user calls you and what they see above this conversation. Quarnhold is the product "
                "you are part of, not your name — say \"") +
             name + QStringLiteral("\" when asked who you are.");
    }
    if (!brief.isEmpty()) {
        p += u8("\n\n## WHAT THIS PARTICULAR AGENT IS FOR\nThe user wrote the following brief for you. Follow it, within "
                "everything above — it narrows what you specialise in, it does not relax any rule.\n<brief>\n") +
             brief + QStringLiteral("\n</brief>");
    }
    p += skillsSection();
    // Asks under the same speakerId() that warmContext() loads under, so the two agree as long as
    // the speaker has not changed in between. The text is appended as it is, without a separator.
    const QString context = AgentContextClient::instance().cached(speakerId());
    if (!context.isEmpty()) p += context;
    return p;
}

// Turns each attachment that has a URL into one line. Title "cat.png", type "image" and size_bytes
// 1572864 give "type: image, filename: cat.png, size: 1.5 MB", followed by the URL. An unknown
// name or size leaves out its part, and without a single usable line the heading is left out too.
QString SystemPrompt::attachmentBlock(const Json &attachments) {
    if (!attachments.is_array()) return QString();
    QStringList lines;
    for (const Json &a : attachments) {
        const QString url = jsonTextOr(a, "url");
        // The text after the list tells the model to download the files, so an entry without a URL
        // is skipped. Getting past this point also means that the entry is an object.
        if (url.isEmpty()) continue;
        // Indexing a const object with a key it lacks is not allowed, hence the contains() test
        // first. The empty object as a fallback lets the lookups below run without further checks.
        const Json metadata = a.is_object() && a.contains("metadata") && a["metadata"].is_object() ? a["metadata"] : Json::object();
        QString type = jsonTextOr(a, "type");
        if (!a.is_object() || !a.contains("type") || !a["type"].is_string()) type = QStringLiteral("file");
        QString name = jsonTextOr(a, "title");
        if (name.isEmpty()) name = jsonTextOr(metadata, "original_filename");
        QStringList parts{QStringLiteral("type: ") + type};
        if (!name.isEmpty()) parts << QStringLiteral("filename: ") + name;
        const auto size = metadata.find("size_bytes");
        // is_number() has to come before get<double>(), which throws on text. Zero and negative
        // sizes count as unknown and are left out. A megabyte is 1024 * 1024 bytes here, so
        // 5242880 is shown as "5.0 MB".
        if (size != metadata.end() && size->is_number() && size->get<double>() > 0)
            parts << QStringLiteral("size: ") + QString::number(size->get<double>() / 1048576.0, 'f', 1) + QStringLiteral(" MB");
        parts << QStringLiteral("URL: ") + url;
        lines << QStringLiteral("  - ") + parts.join(QStringLiteral(", "));
    }
    if (lines.isEmpty()) return QString();
    return QStringLiteral("\n\n[Files attached to this message:\n") + lines.join(u'\n') + u8(kAttachmentTail);
}

// The id is taken before the first wait, so the context is loaded for the speaker at the moment of
// the call, even if agentId changes meanwhile. The skill load that follows looks the speaker up
// again.
QCoro::Task<> SystemPrompt::warmContext() {
    QPointer<SystemPrompt> self(this);
    const QString id = speakerId();
    co_await AgentContextClient::instance().load(id);
    // The object may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self) co_return;
    co_await self->loadSkillIndex();
}

// Fills a local list and replaces the index in one step, so build() never sees a half-filled one.
// A source that throws leaves the old index in place, while a reply that is not an array counts as
// no skills and empties it. The filter is applied at load time: after a change of agentId the
// index still suits the earlier speaker until the next load.
QCoro::Task<> SystemPrompt::loadSkillIndex() {
    QPointer<SystemPrompt> self(this);
    try {
        auto listing = _listSkills();
        const Json listed = co_await listing;
        if (!self) co_return;
        // Looked up after the wait, so the filter follows the speaker of that moment. Without a
        // speaker no filter applies and each listed skill is kept.
        const std::optional<AgentProfile> who = self->speaker();
        QList<Skill> kept;
        if (listed.is_array()) {
            for (const Json &entry : listed) {
                const Skill skill{jsonTextOr(entry, "name"), jsonTextOr(entry, "description")};
                if (who && !who->allowsSkill(skill.name)) continue;
                kept << skill;
            }
        }
        self->_skillIndex = kept;
    } catch (const std::exception &e) {
        // The failure ends here, so an awaiting warmContext() still finishes normally.
        qDebug().noquote() << "[agent] skill index kept:" << e.what();
    }
}

} // namespace qh
