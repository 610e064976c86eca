// The tools the agent plans and tracks work with: its private plan, group loading, sub-agents,
// running work and computers, the Activity board, the card of one job and its question,
// research boards, earlier work and the method guides.
#include "services/agent/tools/local_tool_rows.h"
#include "services/agent/tools/tool_loading.h"

namespace qh::tool_rows {

namespace {

// One flat schema serves all thirteen actions of the loops tool. Only action is required, so the
// words that open many descriptions ("Create/propose", "Snooze", "List") are what tell which field
// goes with which action. The nested parts are built first and moved into place, and must not be
// read afterwards.
Json loopsParameters() {
    // Three ids together point at one sheet tab. None is marked as required, so a partial
    // reference passes the schema and the description carries the rule.
    Json plan = _object({{"boardId", _type("string")}, {"sheetId", _type("string")}, {"tabId", _type("string")}}, {},
                        false, "The plan: a sheet tab on a board, one row per video.");
    // series has two uses. A recurring job created with for_agent and repeat sends title, season
    // and bible. The plan action sends title, and adds plan when the rows are on a board;
    // otherwise the rows go in plan_rows, beside series and not inside it.
    Json series = _object({{"title", _type("string")},
                           {"season", _type("integer")},
                           {"bible", _type("string")},
                           {"plan", std::move(plan)}},
                          {}, false,
                          "Create with for_agent + repeat: {title, season, bible} - the premise, characters and style "
                          "every episode must keep. plan: {title, plan: {boardId, sheetId, tabId}} for a plan on a "
                          "board (a season-plan sheet tab), or plan_rows for one given here.");
    // One entry is one video. An empty script is allowed and means that no words were given for
    // that row. The date and title do double duty, as `approve` picks rows by either of them.
    Json planRow = _obj({{"date", _str("YYYY-MM-DD")},
                         {"title", _type("string")},
                         {"script", _str("their words exactly, or empty")},
                         {"notes", _type("string")}});
    // Several fields are easy to mix up: text is the commitment, title names a column, and the
    // title of a series lives inside series. An empty `when` on update clears the time, so an
    // update that should keep it leaves the field out. The three authorize fields are independent:
    // allowing paid generation does not allow publishing. With rows "Intro" and "Recipe", approve
    // ["Intro"] leaves "Recipe" unapproved, while ["all"] covers both.
    return _obj(
        {{"action", _enumOnly({"today", "create", "propose", "list", "update", "done", "drop", "snooze", "plan",
                               "boards", "file", "add_column", "remove_column"})},
         {"loop_id", _str("For update, done, drop or snooze: the existing card id.")},
         {"for_agent", _bool("Create/propose: true when the agent will do the work.")},
         {"text", _str("Create/propose/update: the commitment in the user's words.")},
         {"note", _str("Extra detail needed to carry out the task.")},
         {"when", _str("ISO-8601 date or datetime with timezone offset. Empty on update clears it.")},
         {"kind", _enumOnly({"body", "create", "ship", "connect", "voice", "reflect", "rest"})},
         {"repeat", _enumOnly({"none", "daily", "weekdays", "weekly", "monthly"})},
         {"weekdays", _array(_type("integer"))},
         {"month_day", _int("Monthly recurrence day, 1-31.")},
         {"effort_min", _int("Estimated minutes when known.")},
         {"minutes", _int("Snooze duration. Default 60.")},
         {"state", _enumOnly({"open", "all", "proposed", "committed", "scheduled", "done", "dropped"})},
         {"origin", _enumOnly({"chat", "journal", "nightly"})},
         {"source_ref", _str("Back-reference such as a journal entry id.")},
         {"avatar_id", _str("Create/propose with for_agent: the avatar this work is for (must be theirs).")},
         {"series", std::move(series)},
         {"plan_rows", _array(std::move(planRow), Json::object(), "plan without a board: one row per video as they gave it.")},
         {"approve", _strings("plan: rows whose scripts THEY approved: dates, titles or \"all\".")},
         {"authorize_script", _bool("true: they said to write the scripts yourself; false gives the words back.")},
         {"publish_platforms", _strings("Where its videos post: instagram, youtube, x, linkedin, facebook, reddit "
                                        "(+quarnhold).")},
         {"instructions", _str("Update on work assigned to you (a series): the new standing instruction every future "
                               "run follows. Replaces the old one.")},
         {"budget_credits", _int("Create with for_agent: ONLY if the person named a per-run ceiling (credits). Never "
                                 "invent one.")},
         {"authorize_generation", _bool("Create with for_agent: true ONLY if the person said each run may spend on "
                                        "generation without asking.")},
         {"authorize_publish", _bool("Create with for_agent: true ONLY if the person said to publish without review.")},
         {"limit", _int("List limit, 1-100.")},
         {"board_id", _str("Board for add_column. Defaults to main.")},
         {"column_id", _str("Column for file/remove_column; empty returns to automatic placement.")},
         {"title", _str("Column title for add_column.")}},
        {"action"});
}

// Builds the schema for the whole life of one card: start gives the id, and the later actions send
// it back as activity_id. Since only action is required, that rule and the fields of each action
// are stated in the descriptions. beat, video and mediaItem are helpers that end up moved into the
// returned object.
Json activityRunParameters() {
    // words is required even for a silent beat, which sends an empty string: words "" with seen
    // "Rain on a window". Silence is thereby stated and cannot be confused with a forgotten line.
    Json beat = _object({{"words", _str("The words spoken over this beat, exactly (\"\" when nothing is said).")},
                         {"seen", _str("One short line on what is seen.")}},
                        {"words"}, true);
    // This is what the person approves, so script, length and shape are required. It has no price
    // field, because the server works the price out from these values. Each beat is one shot:
    // three beats with duration_sec 15 make three shots of 5 seconds on average. The list stops at
    // 12 beats, and music stays out unless it was asked for.
    Json video = _object(
        {{"script", _array(std::move(beat), {{"maxItems", 12}}, "One entry per beat, in playing order; each beat is one shot.")},
         {"duration_sec", _lit("number", {{"minimum", 1}}, "Length of the finished video, seconds.")},
         {"shape", _enum({"9:16", "16:9", "1:1", "4:5", "3:4", "4:3"},
                         "9:16 for a reel or a page post unless they said otherwise.")},
         {"music", _bool("true only when they asked for music.")}},
        {"script", "duration_sec", "shape"}, true,
        "Wait, for a video's one question (\"Make it\" / \"Step by step\"): the video itself. The card shows the "
        "script, then its length, shape, voice and the price the server works out from it, and a tap on either "
        "answer approves exactly those words at that price. A video's question without it is not asked.");
    // Only pictures and clips fit here, so a sound has no place in this list. The label is
    // optional; type and url are not.
    Json mediaItem = _object({{"type", _enumOnly({"image", "video"})},
                              {"url", _type("string")},
                              {"label", _str("A short name under it, such as \"Shot 1\".")}},
                             {"type", "url"}, true);
    // stage counts from 1: with six stages and stage 3, the card says "3 of 6" and the first two
    // read as finished. progress is a fraction, so half done is 0.5 and 50 is out of range. The
    // maximum of 12 stages is stated only in words, while options and media carry maxItems of 4
    // and 8. A waiting card uses needs, options, media and, for a video's one question, video.
    return _obj(
        {{"action", _enum({"start", "update", "wait", "complete", "fail", "stop"},
                          "Lifecycle change to record. stop = the person asked to stop this task: it stops the card, "
                          "every editor job under it and any retry, as the Stop on the card does. Say it is stopped "
                          "only when the result says stopped: true.")},
         {"activity_id", _str("The id returned by start; required afterwards.")},
         {"authorize_generation",
          _bool("Start only: true when the person has handed the work over: for a VIDEO, their \"Make it\", or their "
                "own words (\"just make it\"; \"just finish it\" part-way, which ends the step-by-step stops for the "
                "rest); for a picture or a song, their explicit request to make it. It sets up THIS task's credit "
                "budget from estimated_credits: covered by their per-job setting it simply runs; otherwise the person "
                "gets ONE question on the task card (\"Allow up to N credits for …?\") and the result carries "
                "needs_approval — end your turn there; the work continues when they answer. Every paid step on the "
                "task, by you or any editor, is checked against that budget. Never true for a vague idea, a plan or a "
                "question; never covers publishing.")},
         {"estimated_credits",
          _lit("number", {{"minimum", 0}},
               "Start, with authorize_generation: the whole job in credits (for a video, the total from "
               "video_model_quote). Covered by their per-job setting it runs; above it the person is asked once, "
               "unless they already said \"Make it\" to that price. When it exceeds the balance nothing is set up and "
               "you ask the person one question instead.")},
         {"video", std::move(video)},
         {"media_kind", _enum({"video", "song", "image", "post", "other"},
                              "Start only: what the finished thing is. Always pass \"video\" when the outcome is a "
                              "video.")},
         {"new_task", _bool("Start only: true when the user explicitly requests a different task in this chat. Omit "
                            "for continuation, feedback, or a retry; these reuse the unfinished task automatically.")},
         {"title", _str("Start: the outcome in plain language.")},
         {"context", _contentContext("Start: known content title, series, season, episode and all concerned avatars. "
                                     "Copy factual metadata; omit unknown fields.")},
         {"avatar_id", _str("Start: avatar/persona the work is for, if any.")},
         {"stages", _strings("Start: the stages this job will go through, in order, as short outcomes the user would "
                             "recognise (\"Screenplay\", \"First frames\", \"Clips\", \"Edit\", \"Render\", "
                             "\"Publish\"). This is what lets the card say \"3 of 6\". Up to 12.")},
         {"stage", _lit("number", {{"minimum", 1}},
                        "Update: which stage you are on now, counting from 1 against the list you gave at start. "
                        "Everything before it reads as finished.")},
         {"phase", _enumOnly({"queued", "opening_editor", "waiting_for_editor", "acquiring_document", "running",
                              "retrying", "collecting_result", "waiting_for_user", "completed", "failed", "stopped",
                              "abandoned"})},
         {"detail", _str("Short, specific description of the current step.")},
         {"progress", _lit("number", {{"minimum", 0}, {"maximum", 1}})},
         {"needs", _str("Wait: the exact decision or input needed from the user.")},
         {"options", _array(_type("string"), {{"maxItems", 4}},
                            "Wait: short reply buttons such as Approve drafts and Request changes. Users can also "
                            "type direction. Content approval does not authorize publishing.")},
         {"media", _array(std::move(mediaItem), {{"maxItems", 8}},
                          "Wait: the pictures and clips the person should look at to answer (shot 1's frame and "
                          "clip, the clips), shown on the card under the question. Only links to the person's own "
                          "saved files are shown.")},
         {"error", _str("Fail: concise reason the outcome was not completed.")}},
        {"action"});
}

} // namespace

// Stores the agent's private plan as a tree that is merged by id. Leaving something out means
// different things by level: an open item missing from tasks is removed, while a missing focus_id
// or summary leaves the stored value as it was. A caller that sends only the item it changed would
// therefore lose its other open items.
ToolSpec manageTasksSpec() {
    return row("manage_tasks", kNone, tagged(route_tag::kTodos),
               _obj({{"tasks", _array(_type("object"), Json::object(),
                                      "The COMPLETE plan (merged into the stored one by id). May be a TREE — nest with "
                                      "`children` to any depth. Each item: {id?, title, status: "
                                      "todo|in_progress|blocked|waiting|done|dropped, note?, summary?, ref?, children?}. "
                                      "Reuse an `id` across calls to keep an item stable; one is minted if you omit it.")},
                     {"focus_id", _str("The item you are working on now. Drives what renders in full and what collapses. "
                                       "Set it as you move; omit to leave it unchanged.")},
                     {"summary", _str("The story so far for the WHOLE job, a few sentences — what has been decided and "
                                      "produced, and the current direction. Shown to you every turn. Omit to leave it "
                                      "unchanged.")}},
                    {"tasks"}),
               "Your plan and working memory for a job of more than ~3 steps; skip it for a one-step request.\n"
               "Send the COMPLETE tree every call; it is MERGED into the stored one by id, never reset: done stays done, "
               "and an open item you leave out is removed, because the list you send is the plan (to drop one and keep "
               "it visible, set status dropped with a note saying why).\n"
               "Exactly ONE item in_progress; while a question you asked is out, set its item to waiting. Nest with "
               "`children` to any depth.\n"
               "TITLE THE OUTCOME, NOT THE METHOD: the title says what will exist; once it is done, record how in the "
               "item's `summary`.\n"
               "`focus_id` picks the branch shown in full while the rest collapses; give a finished group a one-line "
               "`summary` and only that shows. The top-level `summary` is shown to you every round, even after the "
               "conversation is condensed.\n"
               "Done means the ARTEFACT EXISTS, not that you called the tool: attach `ref` and the item is checked "
               "against the real file.");
}

// The parameters and the text come from ToolLoading, so this row adds just the name, the flag and
// the route. Changes to what the tool accepts or says belong in that class, not here.
ToolSpec loadToolsSpec() {
    return row("load_tools", kNone, tagged(route_tag::kLoadTools), ToolLoading::parameters(), ToolLoading::description());
}

// Runs sub-agents in the background and collects their results. start needs a brief that stands on
// its own, since the sub-agent cannot ask back and returns only a final summary. The schema
// requires just action, so the need for brief or task_id is expressed in the field descriptions.
ToolSpec taskSpec() {
    // wait takes the list task_ids, while status, result and stop take the single task_id, so the
    // two must not be swapped. If two tasks finish after 100 and 250 seconds, a wait with
    // timeout_seconds 300 returns at about 250. With the default of 120 it returns earlier, the
    // second task keeps running, and another wait can pick it up.
    return row("task", kNone, tagged(route_tag::kTask),
               _obj({{"action", _enum({"start", "wait", "status", "result", "stop", "list"}, "What to do.")},
                     {"task_ids", _strings("For wait: the tasks to wait for. Omit to wait for every task still running.")},
                     {"timeout_seconds", _int("For wait: give up after this long (default 120, at most 600). The tasks "
                                              "keep running.")},
                     {"brief", _str("For start: the whole job, self-contained.")},
                     {"app", _enum({"blender", "unreal", "comfyui"}, "For start. Omit for a general-purpose sub-agent.")},
                     {"task_id", _str("For status, result and stop.")}},
                    {"action"}),
               "Delegate a job to a sub-agent with its own context, running in the background, and manage it: start, "
               "wait, status, result, stop, list.\n"
               "Use it when a job would flood your context with detail the user never needs, or takes long enough that "
               "they should not sit and wait.\n"
               "The sub-agent CANNOT ask you questions, so write the brief as if for someone who cannot reach you: the "
               "goal, where the inputs are, and where the output should go. You get back only its final summary.\n"
               "Start several in ONE round to run them at the same time. When there is nothing left to do but wait, call "
               "`wait`: it returns each finished task's result as soon as they are all done (or at `timeout_seconds`). "
               "Never sleep in the shell or poll `status` in a loop to wait.");
}

// Looking and stopping share one row, told apart by whether stop_card_id is present. Stopping
// takes two calls, because the id has to come from an earlier look. Since a call can end a run,
// the row is not marked kReadOnly.
ToolSpec sessionsSpec() {
    // There is no list of required fields, so a call without arguments is valid and changes
    // nothing. A stopped run keeps the work already in its thread.
    return row("sessions", kSlow, tagged(route_tag::kSessions),
               _obj({{"stop_card_id", _str("Optional. The card_id of a run to STOP, taken from a previous call. Leave it "
                                           "out to just look.")}}),
               "What you are working on for this user across all their machines — running, queued, stopped to ask "
               "something and what it asked — and which of their computers are online and which one a command would "
               "land on. Answer from THIS, never from memory: a job you started may have finished, failed or be waiting "
               "on them since.\n"
               "Pass stop_card_id to stop one run: its work stays in its thread and the card says it was stopped, but it "
               "IS their work, so only stop what they asked you to stop.");
}

// Takes no arguments and reports on the computers themselves, where sessions reports on the runs.
// An empty answer has a meaning of its own: no computer can be reached, and the agent is told to
// say so.
ToolSpec listDevicesSpec() {
    // `best` names a pick for each of three kinds of work (turn, render and front), so one answer
    // can point at different computers. The render pick may not be the one the person is sitting
    // at, which is the case the text asks the agent to mention.
    return row("list_devices", kNone, ownTool(route_tag::kServerUser), _obj(Json::object()),
               "The user's computers that are online now: what each can do (`can`), what it is and how it is now "
               "(`facts`: cores, memory, graphics card, plugged in or on battery, busy, whether the user is at it), and "
               "which one was picked for each kind of work (`best`: turn, render for long work, front for a window the "
               "user must see, each with why). Tell the person when long work runs on a computer other than the one they "
               "are at. Nothing listed means none of their computers is reachable: say so rather than guessing.");
}

// Keeps the person's lasting commitments, as opposed to the agent's own plan in manage_tasks. A
// set of dated videos goes in as one plan call, and later changes are again plan calls, now with
// loop_id.
ToolSpec loopsSpec() {
    // The text repeats limits that also stand in loopsParameters, such as when
    // authorize_generation and budget_credits may be sent, so a change to either has to be made in
    // both. Approval of rows goes through `approve` alone: writing it into the sheet is ruled out,
    // because approval must rest on the person's own words.
    return row("loops", kNone, ownTool(route_tag::kServerUser), loopsParameters(),
               "The user's Activity board: their reminders, commitments, appointments, follow-ups and the jobs assigned "
               "to you. This is durable user work. `manage_tasks` is only your private plan for this job.\n"
               "Use update to reschedule; never drop and recreate. Set for_agent:true only when YOU can perform the task "
               "without the user present.\n"
               "Recurring work is a series scheduled here: for_agent true with repeat, when and series. Set "
               "authorize_generation only when the person said runs may spend without asking, and budget_credits only "
               "when they named a per-run ceiling — never invent one. You do have a scheduler.\n"
               "Videos on dates are ONE plan call: series.title, the rows (series.plan for a sheet tab on a board, or "
               "plan_rows), approve, and hand-overs only as far as their words go. Reply with the result's `say` lines; "
               "later changes are plan with loop_id.\n"
               "Never mark a plan's rows approved yourself (no sheet write): `approve` does it, only for rows their own "
               "words approve.");
}

// The calls follow a fixed order: start before any work is handed out, then update and wait as
// often as needed, then complete or fail once. The id from start must go along with each
// ask_editor call and approval notification, since that ties the work to this card and its budget.
ToolSpec activityRunSpec() {
    // A budget example: the per-job setting is 50 credits and the balance is 200. An estimate of
    // 30 simply runs. An estimate of 80 puts one question on the card and returns needs_approval,
    // so the turn ends there. An estimate of 250 exceeds the balance, so nothing is set up and the
    // agent asks instead. After a stop, the result has to say stopped: true before the agent may
    // report it.
    return row("activity_run", kNone, ownTool(route_tag::kWebsite), activityRunParameters(),
               "Keep one durable card on the Activity board for a multi-step job you coordinate. Call start before "
               "delegating, update at meaningful stage changes, wait when only the user can continue, and complete or "
               "fail exactly once.\n"
               "Pass its activity_id to every ask_editor and approval notification in the job.\n"
               "Give `stages` at start and the `stage` you are on as the job moves: that is what the person sees as \"3 "
               "of 6\" (up to 12 stages). This is the user-visible lifecycle, not a private planning checklist.\n"
               "Budget: start with authorize_generation true sets up this task's credit budget from estimated_credits. "
               "Within the person's per-job setting it simply runs; above it they get one question on the card and the "
               "result carries needs_approval: end your turn there. When the estimate exceeds their balance nothing is "
               "set up and you ask one question instead. Every paid step of the task, by you or any editor, is checked "
               "against that budget; it never covers publishing.\n"
               "Always pass media_kind \"video\" when the outcome is a video. A video's one question (\"Make it\" / \"Step "
               "by step\") is asked with `video` (the script beats, length, shape, music): the card shows them with the "
               "price the server works out, and either answer approves exactly those words at that price.\n"
               "stop stops the card, every editor job under it and any retry; say it is stopped only when the result "
               "says stopped: true.");
}

// Puts a single question on the task card when the next step depends on the answer. Permission to
// spend does not go through here but through the budget that activity_run sets up.
ToolSpec requestDecisionSpec() {
    // All three fields are required, and options needs at least two entries, so a lone "OK" does
    // not fit the schema. The wait options of activity_run set a maximum of four but no such
    // minimum.
    return row("request_decision", kNone, ownTool(route_tag::kWebsite),
               _obj({{"question", _str("The exact short question shown everywhere.")},
                     {"kind", _enum({"approval", "question"}, "Approves saved work, or chooses direction.")},
                     {"options", _array(_type("string"), {{"minItems", 2}, {"maxItems", 4}},
                                        "Two to four short answer labels.")}},
                    {"question", "kind", "options"}),
               "Ask the person ONE real question on the task card (approve saved work, or choose a direction) when the "
               "next step needs their answer. Not for spending: the credit budget of the task handles that.");
}

// Writes research into one document that grows over several calls. The board is chosen by the
// chat: later calls go to the board the chat already has, unless board_id points at an earlier one
// or new_board asks for a separate one. Only markdown is required.
ToolSpec researchBoardSpec() {
    // The "## " heading is the key for merging. If the board holds Question, Findings and Sources,
    // sending Findings and Costs replaces Findings, adds Costs and leaves Question alone. Sources
    // is the exception: its lines join the list already there. A section sent again must therefore
    // be complete, because its old text is replaced.
    return row("research_board", kNone, ownTool(route_tag::kWebsite),
               _obj({{"title", _str("What the research is about, in a few words (\"O-1 visa options\"). Names the board "
                                    "the first time. Never its type.")},
                     {"question", _str("The person's question, in their own words.")},
                     {"markdown", _str("First time: the whole document, starting at \"## Question\". Later: only the "
                                       "sections that are new or changed, each starting with its \"## \" heading. A "
                                       "heading already on the board is replaced, a new one is added, \"## Sources\" lines "
                                       "join the list. Links as [title](https://…), copied from tool results.")},
                     {"board_id", _str("Only when the person pointed at an earlier research board: its id from "
                                       "recall_recent_work.")},
                     {"new_board", _bool("True only when the person asked for a separate board.")}},
                    {"markdown"}),
               "Keep a research job on a board the person can come back to. Writes ONE clean document on the board. "
               "Opens no window and costs no credits. In the same chat it always writes to the board this chat already "
               "has.");
}

// Reading goes in two steps. A call with just boardId shows what is on the board, and the ids in
// that answer then go into noteId or sheetId. tabId has a meaning only together with sheetId.
ToolSpec readBoardSpec() {
    // The id is spelled boardId here but board_id in research_board, so an argument object cannot
    // be passed from one tool to the other unchanged. `documents` is a switch on the way in and a
    // list in the answer. When budget is left out, documents get 40000 characters and sheets
    // 20000.
    return row("read_board", kReadOnly, ownTool(route_tag::kWebsite),
               _obj({{"boardId", _str("From recall_recent_work.")},
                     {"noteId", _str("One document to read in full, from this tool's `documents` list.")},
                     {"documents", _bool("Read the full text of every document on the board.")},
                     {"budget", _int("Max characters of document or sheet text. Default 40000 (sheets 20000).")},
                     {"sheets", _bool("Read the cells of every sheet (table) on the board.")},
                     {"sheetId", _str("One sheet to read, from this tool's `sheets` list.")},
                     {"tabId", _str("With sheetId: one tab of that sheet.")},
                     {"full", _bool("Sheets: do not cut long cells.")}},
                    {"boardId"}),
               "Read one of the person's boards: its outline, its shots, the full text of its documents, or the cells of "
               "its sheets. Call once with just boardId to see what is on it, then with noteId for one document or "
               "documents: true for all of them. Never open_editor to read a board.");
}

// Turns a name or a remembered detail into an id that other tools need: doc_id for ask_editor and
// open_editor, boardId for read_board. Without a query it lists recent work instead of searching.
// Finding a document does not permit changing it.
ToolSpec recallRecentWorkSpec() {
    // Each query word has to match, so extra words narrow the result and can empty it. Ignored
    // words do no harm: "my course board" searches for "course" alone. `named` holds the one clear
    // title match, and the other results are candidates to choose from.
    return row("recall_recent_work", kReadOnly, ownTool(route_tag::kWebsite),
               _obj({{"query", _str("Words from its name or from what is on it (\"course\", \"posting plan\"). Every word "
                                    "must match; \"my\", \"the\", \"board\" are ignored. Omit to list recent work.")},
                     {"kind", _enum({"video", "board", "image"}, "Only one editor's work. Omit for everything.")},
                     {"limit", _int("At most this many (1-30, default 12).")}}),
               "Find work the person already has across the editors — boards, video projects, image compositions, open "
               "or not. With `query` it searches the whole archive by name and content; without one it lists what they "
               "touched most recently. Free and read-only. Pass the id you find as `doc_id` to `ask_editor` or "
               "`open_editor`; `named` in the result is the one clear title match. Finding it is not permission to write "
               "into it: change an existing document only when they named it or clearly meant it; a new request gets a "
               "new document.");
}

// Normally used in two calls: list shows the names, and get with one of them returns the method to
// follow.
ToolSpec playbookSpec() {
    // name matters only for get, and the schema does not require it, as list goes without. A full
    // call is action "get" with name "music-video". The names written into the text are literals,
    // so a renamed playbook has to be changed here as well.
    return row("playbook", kReadOnly, ownTool(route_tag::kWebsite),
               _obj({{"action", _enum({"list", "get"}, "`list` the menu, or `get` one.")},
                     {"name", _str("For get: the playbook name.")}},
                    {"action"}),
               "Quarnhold's own methods for recurring content jobs. For a video: `video-end-to-end` (brief to "
               "publish-ready cut), `music-video` (song-led), `effort-and-budget` (how much to spend); the editors follow "
               "`shot-craft` and `cut-to-the-music` themselves. Also carousels, decks, shorts from a long video, "
               "characters and scenarios. `list` the menu; `get` one when the job matches, and follow it.");
}

} // namespace qh::tool_rows
