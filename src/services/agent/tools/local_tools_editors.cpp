// The editor hand-off tools: which editors are open, opening and closing one, and handing an
// editor's own agent a job and following it.
#include "services/agent/tools/local_tool_rows.h"

namespace qh::tool_rows {

// Starts an editor job. The job_id it promises is what check_editor and stop_editor take, and the
// three share editorOp with a different verb each. The texts name other tools (open_editor,
// check_editor, image_generation, music_generation, activity_run), so renaming one of those means
// changing the wording here as well, or the model is sent to a tool that does not exist.
ToolSpec askEditorSpec() {
    // Six of the arguments are required. doc_id is among them even for a new document, so the
    // model has to choose openly: {"doc_id": "", "new_document": true} asks for a separate
    // project, while a real id targets an existing one. parent_activity_id and avatar_id are
    // required too, which is why a coordinator has to be started with activity_run before the
    // hand-off. The review stages are stops in a sequence: a three-shot video can go screenplay,
    // pilot, shot_board, final_cut, while a one-shot video has no pilot, since that stop is for
    // more than one shot. Each hand-off carries one stage.
    return row("ask_editor", kNone, editorOp("ask"),
               _obj({{"editor", _enum({"board", "image", "studio", "music"}, "Which editor should do it.")},
                     {"message", _str("The outcome you want, as you would say it to a colleague.")},
                     {"doc_id", _str("Exact document id to act on. Put it in this field, not only in message. Use an "
                                     "empty string only with new_document:true.")},
                     {"new_document", _bool("True when the user asked for a separate new project. Its Activity "
                                            "coordinator owns the tab, so retries reuse it and parallel jobs stay "
                                            "separate.")},
                     {"title", _str("Short Activity task title including the content name, at most 120 characters. Also "
                                    "names the document when new_document:true. Keep full instructions in message.")},
                     {"context", _contentContext("Content metadata: known content title, series, season, episode and all "
                                                 "concerned avatars. Copy factual metadata; omit unknown fields.")},
                     {"avatar_id", _str("Which avatar this is FOR, as the person names it (\"Maya\", \"Studio Kai\"). "
                                        "Required, including the selected avatar. Must be one of the user's own; anything "
                                        "else is refused — do not retry, ask which avatar they meant.")},
                     {"parent_activity_id", _str("The coordinator id returned by activity_run(start). Pass it so this "
                                                 "editor card appears as part of that production on Activity.")},
                     {"aspect", _str("When this creates a new document: \"16:9\", \"9:16\" or \"1:1\", from the request. "
                                     "It locks a video project and chooses the matching image canvas; 9:16 image work "
                                     "uses the story preset.")},
                     {"authorize_generation", _bool("Optional; has no effect. Every paid step the editor takes is checked "
                                                    "against the task's credit budget, which the person approves once on "
                                                    "the task card. Never ask them to approve a paid step yourself.")},
                     {"review_stage",
                      _enum({"script", "screenplay", "pilot", "shot_board", "final_cut"},
                            "A stop on a video the person reviews step by step: this hand-off ends on their review, and "
                            "the editor's question goes to them. screenplay = the screenplay and shot list from the "
                            "approved script, nothing generated; pilot = with more than one shot, shot 1 only: its first "
                            "frame, then its one clip; shot_board = every shot has its model and first frame or "
                            "references, no clip; final_cut = the cut in the video editor; script = the script on a "
                            "board, only when they asked for it there. One stop per hand-off, after their yes to the one "
                            "before. Leave it out for a video they handed over, and for ideas, notes, a plan, research, a "
                            "picture or a post.")},
                     {"effort", _enum({"low", "medium", "high", "xhigh", "max"},
                                      "Optional: how hard the editor thinks on this job only. \"low\" when the person "
                                      "asked for a quick draft, \"high\" when they asked for the best it can do; otherwise "
                                      "leave it out and it thinks as this chat does.")},
                     {"approved_words", _str("The words the person approved in this chat that this step builds on (a "
                                             "script, lines, a caption), copied exactly from the chat, one line per line. "
                                             "Checked against what the person read here (your earlier replies and their "
                                             "own messages) and refused if a line is not there; words you write in this "
                                             "turn are not approved yet. Handed to the editor unchanged.")},
                     {"post_draft_id", _str("The post draft this work is about (keep it as a sample, put it on a board). "
                                            "Its words and picture links are copied into the brief from the draft itself, "
                                            "word for word; do not retype its caption in message.")}},
                    {"editor", "message", "doc_id", "parent_activity_id", "avatar_id", "context"}),
               "Tell one of the Quarnhold editors what to do, in plain English, and let its own agent do it: board for "
               "the ideation canvas and sheets (content calendars, season plans, trackers, Excel/CSV); image for decks, "
               "multi-page carousels and layered compositions; studio for the video timeline; music for songs shaped "
               "stage by stage.\n"
               "NOT for one picture or a change to one (attached or in the chat): that is image_generation, answered in "
               "this chat. NOT for one song: music_generation. Handing those to an editor opens a window the user did not "
               "ask for.\n"
               "Say the outcome, not the steps: the editor's agent has the document open and knows its own tools. It "
               "does NOT have your conversation, so include anything it needs to know.\n"
               "Nothing needs to be open first: the editor is opened if it is not already. Use `open_editor` beforehand "
               "only when the user should SEE it happen.\n"
               "Returns a job_id and ends this turn; the result resumes you. Do not poll `check_editor`.\n"
               "APPROVED WORDS GO ACROSS AS THEMSELVES. Words the person approved in this chat go in approved_words, "
               "copied exactly; they are checked against what the person read here and refused if a line is not there. "
               "Only approved_words may call words approved; never write \"approved\" about words in message.\n"
               "WHOSE work: always pass the verified avatar_id. A shared planning board uses the speaking avatar's id "
               "with every concerned avatar listed in context.avatars; separate avatar deliverables get separate "
               "document hand-offs.");
}

// Looks at jobs started by ask_editor without changing them. The wording holds the model back from
// polling because a finished hand-off resumes the turn by itself; a loop of checks would add calls
// and bring the result no sooner.
ToolSpec checkEditorSpec() {
    // No required list is passed, so an empty call is valid and means something different from a
    // call with an id: {} asks for all jobs still running, {"job_id": "..."} for that one. Making
    // job_id required would remove the way to find a job whose id has been lost.
    return row("check_editor", kReadOnly, editorOp("check"),
               _obj({{"job_id", _str("The id ask_editor returned. Omit to list all of them.")}}),
               "How an editor job is going: with job_id one job, without it every job of yours still running — whether "
               "it is still working, what it answered, or how it failed. A handoff's result resumes you on its own, so "
               "check only when the user asks for status or a later step needs it. A job that has been running a long "
               "time with nothing to show is reported as abandoned rather than pretending.");
}

// Ends a job by the id ask_editor gave. The text limits what the model may claim: edits the editor
// has already made stay in the document, so a stop must not be reported to the user as an undo.
ToolSpec stopEditorSpec() {
    // Here job_id is required, unlike in check_editor. Leaving it out there widens the question to
    // all running jobs, which is harmless for a read; a stop without an id would have no clear
    // target. The row is marked kNone rather than kReadOnly because the call changes the state of
    // a job.
    return row("stop_editor", kNone, editorOp("stop"),
               _obj({{"job_id", _str("The id ask_editor gave you.")}}, {"job_id"}),
               "Call off a delegation you started with ask_editor.\nBe honest about what this does: it stops us issuing "
               "or accepting further work on that job. It does NOT undo what the editor has already done — say that "
               "rather than implying the change was reverted.");
}

// Reports the user's open editor windows and their unsaved contents. It is meant to run before
// ask_editor: the list tells which document a phrase such as "that deck" refers to, so that the
// hand-off can carry an exact doc_id.
ToolSpec editorsSpec() {
    // Only `action` is required, since `list` needs nothing else. The rule for `read` lives in the
    // text: tab_id may be left out when exactly one readable editor is open. With two open, the
    // calls go {"action": "list"} first, then {"action": "read", "tab_id": "...", "want":
    // "timeline"} with an id from that answer. The route is the website tag, not the editorOp used
    // by the job tools, because this reads windows and not jobs.
    return row("editors", kReadOnly, ownTool(route_tag::kWebsite),
               _obj({{"action", _enum({"list", "read"}, "`list` all open editors, or `read` one.")},
                     {"tab_id", _str("For read: the tab_id from list. Omit only when exactly one readable editor is "
                                     "open.")},
                     {"want", _str("For read: \"script\", \"layers\" or \"timeline\". Omit for an overview.")}},
                    {"action"}),
               "The user's open editor windows: which editor, what document each holds, and a tab_id. `list` is "
               "instant. `read` returns one tab's LIVE, unsaved state — want \"script\" (board), \"layers\" (image), "
               "\"timeline\" (studio). Call it before briefing an editor about \"the board\" or \"that deck\": never guess "
               "which window has what.");
}

// Brings an editor window up for the user to see. The hand-off does not depend on it, as
// ask_editor opens the editor itself when needed; the work inside the window still goes through
// ask_editor.
ToolSpec openEditorSpec() {
    // Several arguments belong to one editor, and the schema does not tie them together, so their
    // texts say which: src is for image, aspect for studio, preset for a new image document. The
    // preset sizes match the aspects used elsewhere: story at 1080x1920 is 9:16, the preset
    // ask_editor names for 9:16 image work, and thumbnail at 1280x720 is 16:9. The four editor
    // names are repeated in ask_editor and close_editor, so a new editor has to be added to all
    // three lists.
    return row("open_editor", kSlow, device(device_tool::kOpenEditor),
               _obj({{"editor", _enum({"studio", "board", "image", "music"}, "Which editor to open.")},
                     {"doc_id", _str("Open this existing document instead of a new one.")},
                     {"src", _str("Image editor only: import this image URL.")},
                     {"preset", _enum({"post", "presentation", "presentation-4-3", "carousel", "story", "thumbnail",
                                       "poster"},
                                      "Format for a new image document: post is a 1080x1080 square feed post, story is "
                                      "1080x1920 for reels, stories and vertical video first frames, thumbnail is "
                                      "1280x720. Omit it for a square post.")},
                     {"aspect", _str("Studio only, with new_document: the video format — \"16:9\", \"9:16\" or \"1:1\". "
                                     "Locked for the whole project, so take it from the request (Reel / TikTok / Shorts → "
                                     "9:16, YouTube / landscape → 16:9).")},
                     {"new_document", _bool("Only true when the user wants a separate new document. Default reuses the "
                                            "remembered document and window.")},
                     {"title", _str("Name for a newly created document. Use the user-provided title.")}},
                    {"editor"}),
               "Open or focus one Quarnhold editor. It is placed in the right browser for you; work in it through "
               "`ask_editor`, never `browse` or BrowserOS tools. `doc_id` opens an existing document rather than a blank "
               "one. Open the editor when the user should SEE the work; do not open one just to change a file you could "
               "edit directly.");
}

// The counterpart of open_editor. Closing loses no track of the work, since the last document
// stays remembered and a later open brings it back. The ban on closing a loading or timed-out
// editor keeps the tab that a retry would reuse.
ToolSpec closeEditorSpec() {
    // The target is an editor kind, not a tab or a document, so one call covers all of that
    // editor's tabs in the agent's browser. Closing just one of two board tabs cannot be expressed
    // with these arguments.
    return row("close_editor", kNone, device(device_tool::kCloseEditor),
               _obj({{"editor", _enum({"studio", "board", "image", "music"}, "Which editor surface to close.")}},
                    {"editor"}),
               "Close the selected editor's tabs in the agent-controlled browser. Its last document stays remembered, so "
               "`open_editor` restores it later. Use this only when the user asks to close an editor or when its visible "
               "work is complete. Never close an editor because it is loading, timed out, or needs a retry; open_editor "
               "reuses the retained tab.");
}

} // namespace qh::tool_rows
