/*
 * Compiles two JSON documents into the program as plain text and hands each out as a parsed,
 * read-only object. The first document sorts agent tools into classes and gives each class a
 * decision per mode; the second holds the groups, statuses, wording and limits of the Activity
 * board. An accessor passes its text to one shared parsing helper on its first call, keeps the
 * result in its own static and returns that same object from then on. The accessors can be called
 * in either order, because neither parse depends on the other. The documents are still linked by
 * content: the activity text sends readers to the permissions document for card labels it lacks.
 * Nothing is read from disk here, so a changed word needs a rebuild.
 */
#include "services/agent/runs/contract_tables.h"
#include <QDebug>

// The two shared documents. Key order is kept as written: the server and the website carry the
// same documents, and diffs between the copies stay readable that way.

namespace qh {

namespace {

// The json delimiter matters: the connectors pattern ends in tweet)" and a plain raw string would
// stop right there. Backslashes reach the JSON parser untouched, so the doubled one in that
// pattern becomes a single one after parsing. Names link the sections: a tool's class has to be a
// key of classes, and its card a key of cards. No name stands in both tools and reviewedFree. By
// the title of A0, a tool not listed belongs to the class that runs without a question, so a new
// tool that sends, deletes or publishes needs an entry under tools.
const char *const kPermissions = R"json(
{
  "version": 1,
  "modes": ["careful", "auto"],
  "defaultMode": "careful",
  "defaultJobCredits": 100,
  "settings": {
    "document": "agent_settings/approvals",
    "modeField": "mode",
    "saveEndpoint": "/api/studio/approval-policy",
    "section": "When should it ask you?",
    "careful": {
      "label": "Ask me first",
      "description": "It asks before it changes things on your computer, and before it sends or posts anything."
    },
    "auto": {
      "label": "Run automatically",
      "description": "It asks only to spend above your credits per job, or to send or post something you did not ask for."
    }
  },
  "decisions": ["run", "ask", "covered", "refuse", "device"],
  "decisionNotes": {
    "run": "Runs with no question.",
    "ask": "One card; the person's tap (or typed yes) carries it out.",
    "covered": "The intent check decides: the person asked for it in their own messages = run, anything else = ask.",
    "refuse": "Stays with the person. Refused with the reason, no card.",
    "device": "Decided on the person's computer by the desktop app's own rules."
  },
  "classes": {
    "A0": {"title": "Everything not listed: reads, drafts, reminders, boards, documents, avatar settings", "careful": "run", "auto": "run", "carefulTainted": "run", "autoTainted": "run"},
    "A1": {"title": "Spend credits, job total within the allowance", "careful": "run", "auto": "run", "carefulTainted": "covered", "autoTainted": "covered"},
    "A2": {"title": "Spend credits, job total above the allowance (or allowance switched off)", "careful": "ask", "auto": "ask", "carefulTainted": "ask", "autoTainted": "ask"},
    "A3": {"title": "Real money: ads create, budget change, turn a version on", "careful": "ask", "auto": "ask", "carefulTainted": "ask", "autoTainted": "ask"},
    "A4": {"title": "Starting or deleting an ad campaign, changing the ads spend limit, buying credits or a plan", "careful": "refuse", "auto": "refuse", "carefulTainted": "refuse", "autoTainted": "refuse"},
    "A5": {"title": "Content that goes out in the person's name", "careful": "ask", "auto": "covered", "carefulTainted": "ask", "autoTainted": "covered"},
    "A6": {"title": "Light gestures: like, follow", "careful": "covered", "auto": "covered", "carefulTainted": "covered", "autoTainted": "covered"},
    "A7": {"title": "Making something public, putting it on sale, changing a price", "careful": "ask", "auto": "covered", "carefulTainted": "ask", "autoTainted": "covered"},
    "A8": {"title": "Deleting one of the person's things, cancelling or rescheduling an approved post", "careful": "ask", "auto": "covered", "carefulTainted": "ask", "autoTainted": "covered"},
    "A9": {"title": "Deleting something large and permanent: an avatar, a series, a course", "careful": "ask", "auto": "ask", "carefulTainted": "ask", "autoTainted": "ask"},
    "A10": {"title": "Opening or handing work to an editor, or starting work on the person's own computer", "careful": "run", "auto": "run", "carefulTainted": "covered", "autoTainted": "covered"},
    "C": {"title": "Commands, files and control of the person's computer", "careful": "device", "auto": "device", "carefulTainted": "device", "autoTainted": "device"}
  },
  "spend": {
    "withinAllowance": "A1",
    "overAllowance": "A2",
    "estimateRule": "A call whose cost estimate for these arguments is above zero is a spend, whatever its name.",
    "paidByEstimate": ["manage_project", "inspect_media"],
    "pricedRule": "A named spend has a price estimate before it runs, or is listed under unpriced with the reason its price is only known when it runs; a job question never offers less than the default job allowance for a step with no price.",
    "unpriced": {
      "img_separate_layers": "Billed per layer found, which is only known after the picture is split.",
      "board_generate_media": "Billed per item the board makes, which depends on the rows it fills.",
      "start_music_video": "Billed by the song's length and the scenes cut from it, which are only known once it starts.",
      "build_scenes_from_recording": "Billed per scene found in the recording, which is only known after it is read.",
      "compile_to_video": "Billed by the length of the finished video, which is only known when it is put together.",
      "app_demo": "Billed by the length of the recorded demo, which is only known when the recording ends.",
      "video_generation": "Billed by the model and length the run settles on, which are only known when it runs."
    }
  },
  "preauthorized": "A call whose tool entry names a destination runs with no question when the person's saved policy pre-authorises that destination; the settings box that lets the agent post to the product's own feed without asking names quarnhold for feed_post.",
  "tools": {
    "create_media": {"class": "A1"},
    "video_make_shots": {"class": "A1"},
    "video_make_sound": {"class": "A1"},
    "image_generation": {"class": "A1"},
    "img_generate": {"class": "A1"},
    "img_separate_layers": {"class": "A1"},
    "transform_audio": {"class": "A1"},
    "board_generate_media": {"class": "A1"},
    "board_generate_shot": {"class": "A1"},
    "board_bridge_frame": {"class": "A1"},
    "gen_scene_audio": {"class": "A1"},
    "start_music_video": {"class": "A1"},
    "regenerate_cover": {"class": "A1"},
    "build_scenes_from_recording": {"class": "A1"},
    "compile_to_video": {"class": "A1"},
    "video_generation": {"class": "A1"},
    "music_generation": {"class": "A1"},
    "meditation_generation": {"class": "A1"},
    "carousel_generation": {"class": "A1"},
    "app_demo": {"class": "A1"},
    "story_create": {"class": "A1"},
    "story_redraw_picture": {"class": "A1"},
    "feed_comment": {"class": "A5", "card": "comment"},
    "feed_repost": {"class": "A5", "card": "repost"},
    "feed_share": {"class": "A5", "card": "share"},
    "feed_like": {"class": "A6", "card": "like"},
    "feed_follow": {"class": "A6", "card": "follow"},
    "set_track_cover": {"class": "A7", "card": "change_cover"},
    "story_publish": {"class": "A7", "card": "make_public"},
    "episode_delete": {"class": "A8", "card": "delete"},
    "delete_block": {"class": "A8", "card": "delete"},
    "avatar_delete": {"class": "A9", "card": "delete"},
    "ask_editor": {"class": "A10", "card": "editor"},
    "ask_linked_editor": {"class": "A10", "card": "editor"},
    "open_editor": {"class": "A10", "card": "editor"},
    "gen_start": {"class": "A10", "card": "local_generation"},
    "render_composition": {"class": "A10", "card": "local_generation"},
    "render_hyperframes": {"class": "A10", "card": "local_generation"},
    "run_command": {"class": "C"},
    "run_python": {"class": "C"},
    "local_files": {"class": "C"},
    "computer_use": {"class": "C"},
    "gen_adopt": {"class": "C"},
    "gen_install": {"class": "C"},
    "gen_restart": {"class": "C"},
    "android_create": {"class": "C"},
    "android_destroy": {"class": "C"},
    "ads_management": {
      "class": "A3", "card": "ads_change", "by": "action",
      "when": {
        "search_ad_library": {"class": "A0"},
        "pause_campaign": {"class": "A0"},
        "create_campaign": {"class": "A3", "card": "ads_create"},
        "create_adset": {"class": "A3", "card": "ads_create"},
        "create_ad": {"class": "A3", "card": "ads_create"},
        "promote_media": {"class": "A3", "card": "ads_create"},
        "create_search_campaign": {"class": "A3", "card": "ads_create"},
        "set_budget": {"class": "A3", "card": "ads_change"},
        "update_campaign": {"class": "A3", "card": "ads_change"},
        "update_ad_status": {"class": "A3", "card": "ads_turn_on"},
        "activate_campaign": {"class": "A4"},
        "delete_campaign": {"class": "A4"},
        "update_settings": {"class": "A4"}
      },
      "reads": ["status", "account", "list_campaigns", "list_adsets", "list_ads", "get_report", "preview_ad", "suggest_audience", "search_locations", "instagram_insights", "list_conversion_actions", "connect", "results"],
      "owner": "app_server", "strictActions": true
    },
    "feed_post": {"class": "A5", "card": "post", "destination": "quarnhold", "bridge": "app_server", "carriedOut": true, "label": "Post to the Quarnhold feed"},
    "publish": {
      "class": "A5", "card": "post", "by": "action",
      "when": {
        "draft": {"class": "A0"},
        "schedule": {"class": "A0"},
        "accounts": {"class": "A0"},
        "publish_now": {"class": "A5", "card": "post", "bridge": "app_server"},
        "publish_video": {"class": "A5", "card": "publish", "bridge": "app_server"},
        "reschedule": {"class": "A8", "card": "move_post"},
        "cancel_post": {"class": "A8", "card": "cancel_post"}
      },
      "reads": ["list_pending", "best_times", "status"],
      "destination": "platforms", "carriedOut": true, "label": "Publish"
    },
    "social_media_upload": {"class": "A5", "card": "post", "destination": "platforms", "owner": "review_card"},
    "manage_scheduled_posts": {
      "class": "A5", "card": "post", "by": "action",
      "when": {
        "reschedule": {"class": "A8", "card": "move_post"},
        "cancel": {"class": "A8", "card": "cancel_post"}
      },
      "reads": ["list"]
    },
    "draft_social_interaction": {"class": "A5", "card": "send", "owner": "review_card"},
    "whatsapp_send": {"class": "A5", "card": "send", "owner": "app_server"},
    "blog_post": {
      "class": "A5", "card": "publish", "by": "action",
      "when": {"delete": {"class": "A8", "card": "delete"}},
      "reads": ["list"]
    },
    "connectors": {
      "class": "A0", "by": "action",
      "when": {
        "call": {
          "class": "A5", "card": "send",
          "onlyWhenFieldMatches": {"field": "tool", "pattern": "(^|[_.\\-])(send|reply|forward|invite|share|post|publish|comment|message|email|dm|tweet)"}
        }
      },
      "reads": ["list", "tools"]
    },
    "collection_publish": {"class": "A7", "card": "make_public", "by": "isPublished", "when": {"false": {"class": "A7", "card": "make_private"}}},
    "series_pricing": {"class": "A7", "card": "set_price", "by": "mode", "when": {"free": {"class": "A7", "card": "make_free"}}},
    "publish_item": {"class": "A7", "card": "publish", "by": "action", "when": {"unpublish": {"class": "A8", "card": "unpublish"}}},
    "course_publish": {"class": "A7", "card": "put_on_sale", "by": "action", "when": {"unpublish": {"class": "A7", "card": "take_off_sale"}}},
    "course_emails": {"class": "A5", "card": "emails_on", "by": "action", "when": {"stop": {"class": "A7", "card": "emails_off"}}},
    "publish_block": {"class": "A7", "card": "share", "by": "visibility", "when": {"private": {"class": "A0"}}, "bridge": "app_server"},
    "publish_project_assets": {"class": "A7", "card": "make_public", "by": "visibility", "when": {"private": {"class": "A0"}}},
    "feed_delete": {"class": "A8", "card": "delete", "bridge": "app_server", "carriedOut": true, "label": "Delete a Quarnhold feed post"},
    "whatsapp_unlink": {"class": "A8", "card": "unlink", "owner": "app_server"},
    "whatsapp_settings": {"class": "A8", "card": "turn_off", "owner": "app_server"},
    "collections": {
      "class": "A0", "by": "action",
      "when": {"delete": {"class": "A9", "card": "delete"}},
      "reads": ["list", "get", "stats", "candidates"]
    },
    "editors": {
      "class": "A0", "by": "action",
      "when": {
        "reload": {"class": "A10", "card": "editor_tab"},
        "close": {"class": "A10", "card": "editor_tab"}
      }
    }
  },
  "reviewedFree": {
    "research_board": "Writes what it found on web pages into the person's own board; nothing leaves their account.",
    "read_board": "Reads the person's own board. A board that holds research from web pages is outside words (taint.boardMarks).",
    "sheet_post": "Adds a row to the person's own sheet; nothing is posted anywhere.",
    "social_scraper": "Only reads public posts; its results count as outside words.",
    "sync_social_analytics": "Reads the person's own numbers from their connected accounts.",
    "get_post_comments": "Only reads comments; they count as outside words.",
    "feed_comments": "Only reads comments on the feed.",
    "feed_timeline": "Only reads the feed.",
    "get_recent_posts": "Only reads the person's recent posts.",
    "manage_tasks": "Keeps the agent's own plan; nobody else sees it.",
    "notify_user": "A notification to the person themselves.",
    "request_decision": "Asks the person a question; the question is the card.",
    "whatsapp_sales": "Reads the sales the person's own number recorded.",
    "whatsapp_link": "Starts linking the person's own number; the person finishes it on their phone.",
    "whatsapp_connect": "Shows the person how to connect their own number; nothing is sent.",
    "whatsapp_leads": "Reads the leads the person's own number collected.",
    "use_shared_block": "Copies a block someone shared into the person's own space.",
    "save_block": "Saves a block in the person's own space; it stays private.",
    "import_web_media": "Copies a file from the web into the person's private library; its content counts as outside words.",
    "fetch_to_library": "Copies a file into the person's private library; its content counts as outside words.",
    "export_video": "Writes a file the person can download; nothing is published.",
    "export_project": "Writes a file the person can download; nothing is published.",
    "render_video": "Renders into the person's private library.",
    "video_render": "Renders into the person's private library.",
    "img_export": "Writes a picture file into the person's private library.",
    "img_render_pages": "Renders pages into the person's private library.",
    "sheet_export": "Writes a file the person can download.",
    "create_render": "Renders into the person's private library.",
    "remove_clip": "Removes a clip from a timeline; the editor can undo it.",
    "remove_range": "Cuts a range from a timeline; the editor can undo it.",
    "board_delete_shot": "Removes a shot from a board; the board keeps its history.",
    "board_remove_media": "Takes a file off a board; the file stays in the library.",
    "board_remove_take": "Takes a take off a shot; the board keeps its history.",
    "board_remove_graphic": "Takes a graphic off a board; the board keeps its history.",
    "img_remove_background": "Makes a new copy without the background; the original stays.",
    "android_screen_open": "Opens a screen on the person's own phone to read it; what it shows counts as outside words.",
    "story_update": "Changes a story that is still private.",
    "record_on_phone": "Records the person's own phone screen into their library.",
    "record_app_demo": "Records an app into the person's private library.",
    "recordings": "Lists and reads the person's own recordings.",
    "library_promote": "Moves an item within the person's own library.",
    "content_schedule": "Plans dates in the person's own calendar; posting asks on its own.",
    "content_ideas": "Writes ideas for the person to read.",
    "content_plan": "Writes a plan for the person to read; nothing is posted.",
    "list_open_tabs": "Lists the editor tabs the person has open.",
    "read_open_tab": "Reads an open tab; what it shows counts as outside words.",
    "close_editor": "Closes an editor window; its work is saved first.",
    "check_editor": "Asks an editor how its work is going.",
    "stop_editor": "Stops work the agent itself handed to an editor.",
    "document_open": "Opens one of the person's own documents to show it.",
    "board_record_shot": "Records a shot onto the person's own board."
  },
  "personOnlyCardKinds": ["ads_change", "whatsapp_sale"],
  "cards": {
    "credits": {"yes": "Allow {n} more credits", "no": "Not now"},
    "credits_job": {"yes": "Allow up to {n} credits", "no": "Not now"},
    "spend_step": {"yes": "Allow {n} credits", "no": "Not now"},
    "send": {"yes": "Send", "no": "Don't send"},
    "post": {"yes": "Post", "no": "Not now"},
    "comment": {"yes": "Comment", "no": "Not now"},
    "repost": {"yes": "Repost", "no": "Not now"},
    "share": {"yes": "Share", "no": "Not now"},
    "publish": {"yes": "Publish", "no": "Not now"},
    "unpublish": {"yes": "Unpublish", "no": "Keep it"},
    "like": {"yes": "Like", "no": "Not now"},
    "follow": {"yes": "Follow", "no": "Not now"},
    "make_public": {"yes": "Make public", "no": "Not now"},
    "make_private": {"yes": "Make private", "no": "Not now"},
    "make_free": {"yes": "Make free", "no": "Not now"},
    "set_price": {"yes": "Set price", "no": "Not now"},
    "put_on_sale": {"yes": "Put on sale", "no": "Not now"},
    "take_off_sale": {"yes": "Take off sale", "no": "Not now"},
    "emails_on": {"yes": "Turn on emails", "no": "Not now"},
    "emails_off": {"yes": "Stop emails", "no": "Not now"},
    "change_cover": {"yes": "Change cover", "no": "Not now"},
    "move_post": {"yes": "Move it", "no": "Not now"},
    "cancel_post": {"yes": "Cancel post", "no": "Keep it"},
    "delete": {"yes": "Delete", "no": "Keep it"},
    "unlink": {"yes": "Unlink", "no": "Keep it"},
    "turn_off": {"yes": "Turn off", "no": "Keep it on"},
    "ads_create": {"yes": "Create", "no": "Not now"},
    "ads_change": {"yes": "Change it", "no": "Not now"},
    "ads_turn_on": {"yes": "Turn on", "no": "Not now"},
    "editor": {"yes": "Start it", "no": "Not now"},
    "local_generation": {"yes": "Start it", "no": "Not now"},
    "editor_tab": {"yes": "Do it", "no": "Not now"},
    "generic": {"yes": "Do it", "no": "Not now"}
  },
  "reasons": {
    "careful": "You chose \"Ask me first\", so this waits for your OK.",
    "not_asked": "You did not ask for this in your messages, so it waits for your OK.",
    "outside_words": "Asked after reading someone else's words (a message, a form or a page), so it waits for your OK.",
    "over_allowance": "This would take the task over its credits per job.",
    "allowance_off": "Spending without asking is switched off, so this waits for your OK.",
    "real_money": "This spends real money, so it always waits for your OK.",
    "permanent": "This cannot be undone, so it always waits for your OK.",
    "stays_with_person": "This stays with you: it is never done by an agent.",
    "via_key": "Asked by your Claude or Codex over MCP, so it waits for your OK.",
    "late": "This video was finished after its day, so it waits for your OK before it posts.",
    "declined": "They said no to that step."
  },
  "taint": {
    "tools": ["web_search", "read_page", "browser_use", "social_scraper", "fetch_inspiration_tone", "get_post_comments", "get_social_activity", "draft_social_interaction", "mcp_call", "mcp_tools", "analyze_video", "fetch_to_library", "android_screen_open", "android_screen_answer", "android_screen_sources", "read_board", "read_open_tab", "find_web_media", "import_web_media", "connectors", "plugins"],
    "nameFragments": ["feed", "comment", "document", "web", "page", "import", "scrape", "inbox", "email", "whatsapp", "sheet"],
    "resultFlag": "untrusted",
    "boardMarks": ["research"],
    "boardMarksRule": "A board whose row carries one of these marks holds text taken from web pages, written by research_board; reading such a board is an outside-words source like reading the page, and a board agent's turn on it starts tainted.",
    "rememberSeconds": 3600
  },
  "intent": {
    "endpoint": "/api/agent/intent-check",
    "replyEndpoint": "/api/agent/approval-reply",
    "maxMessages": 12,
    "maxMessageChars": 2000,
    "maxActionTextChars": 200,
    "timeoutSeconds": 6,
    "maxOutputTokens": 150
  }
}
)json";

// Review id prefixes overlap, so their order counts: story-reminder-7 fits both story-reminder-
// (none) and story- (review), and trying the longest first, as the note says, gives none. Card
// labels may come from either document: a comment_reply uses the card reply, found here, while a
// dm uses send, which only the permissions document has, so renaming a card there can break a
// lookup that starts here. The placement sentences name limits by key; with staleBeatSeconds at
// 240, a running run whose last beat is 300 seconds old counts as paused. With countMax at 9, a
// count of 10 shows as 9+.
const char *const kActivity = R"json(
{
  "version": 1,
  "groups": [
    {"key": "waiting", "title": "Waiting on you", "empty": "Nothing needs you."},
    {"key": "working", "title": "Working now", "empty": "Nothing is running."},
    {"key": "upnext", "title": "Up next", "empty": "Nothing is planned."},
    {"key": "done", "title": "Done", "empty": "Nothing is finished yet."}
  ],
  "tones": {
    "accent": "Your move, and work in motion: the theme's own accent.",
    "danger": "Could not finish, and delete.",
    "neutral": "Everything else.",
    "success": "Only the finished tick."
  },
  "statuses": {
    "yours": {"label": "Waiting on you", "tone": "accent", "icon": "dot"},
    "working": {"label": "Working", "tone": "accent", "icon": "spinner"},
    "starting": {"label": "Starting on {device}", "tone": "accent", "icon": "spinner"},
    "needs_computer": {"label": "Waiting for your computer", "tone": "neutral", "icon": "none"},
    "retrying": {"label": "Trying again in {n} min", "tone": "neutral", "icon": "none"},
    "paused": {"label": "Paused", "tone": "neutral", "icon": "none"},
    "scheduled": {"label": "{due}", "tone": "neutral", "icon": "none", "lateTone": "danger"},
    "done": {"label": "Done", "tone": "neutral", "icon": "tick"},
    "stopped": {"label": "Stopped", "tone": "neutral", "icon": "none"},
    "declined": {"label": "You said no", "tone": "neutral", "icon": "none"},
    "stopping": {"label": "Stopping…", "tone": "neutral", "icon": "none"}
  },
  "inTurn": {
    "approval": "Waiting for your OK",
    "question": "Waiting for your answer",
    "review": "Waiting for your review"
  },
  "requestKinds": {
    "approval": {"label": "Needs your OK", "icon": "shield"},
    "question": {"label": "Has a question", "icon": "question"},
    "review": {"label": "Ready to review", "icon": "eye"},
    "problem": {"label": "Could not finish", "icon": "alert"}
  },
  "eventKinds": {
    "note": "An action-required event (users/{uid}/action_required_events) is read by suggestion, then approvalKind and gatePrefix, then widgetType, then reviewIdPrefix (longest prefix first), then default. A run on a card is read by interrupted, then reviewFlow, needsKind, then runStatus.",
    "suggestion": {"widgetType": "content_suggestion", "requestStages": ["review", "storyboarding"], "workingStages": ["generating"]},
    "approvalKind": "approval",
    "gatePrefix": "gate-",
    "reviewIdPrefix": {"intr-": "approval", "draft-": "review", "story-reminder-": "none", "story-": "review", "jou-": "review", "idea-": "suggestion"},
    "widgetType": {"buttons": "question", "mcq": "question", "textinput": "question", "rating": "question", "info": "question", "interaction_approval": "approval", "journal_approval": "review"},
    "default": "review",
    "openEventStatuses": ["pending", "generating"],
    "needsKind": {"interrupted": "problem", "approval": "approval", "question": "question", "": "question"},
    "reviewFlow": {"screenplay": "review", "generation": "review", "pipeline": "review"},
    "runStatus": {"failed": "problem", "abandoned": "problem"},
    "editorWindow": {
      "status": "waiting_for_editor",
      "phase": "waiting_for_user",
      "kind": "problem",
      "note": "The editor is named by the run's editor_agent_id; any other value means the video editor.",
      "nouns": {"board": "board", "image": "image editor", "music": "music editor", "video": "video editor"}
    },
    "deviceAsk": {"kind": "approval", "openStatus": "pending_approval", "readOnlyOn": ["web"]},
    "interactionCards": {"dm": "send", "comment": "comment", "comment_reply": "reply", "reply": "reply", "like": "like", "repost": "repost", "follow": "follow"},
    "gateAnswerValues": ["once", "no"]
  },
  "placement": [
    "A card that is archived (filed) with no open request, or dropped, is not on the board.",
    "A card whose state is done is in 'done' with the status done.",
    "An open card whose run the person stopped or cancelled is in 'done' with the status stopped.",
    "A run that needs input is in 'waiting' with the status yours. Its kind: problem when it was interrupted, else review when it carries a review, else approval or question by needs_kind.",
    "A request's title is its question, first letter capital. A question: what the run asks. An approval, a review, a failed run: what the run asks when that ends in a question mark, else the template for it (questions.approval.job, questions.review, questions.problem). An editor window: questions.editorWindow by the editor.",
    "A run that failed or was abandoned, with no retry ahead, is in 'waiting' as a problem. So is a run that waits for its editor window to be opened.",
    "A queued run with a retry time ahead is in 'working' with the status retrying.",
    "Any other queued run is in 'working': starting when a computer that can take it is online, else needs_computer.",
    "A running run is in 'working': paused when its last beat is older than limits.staleBeatSeconds, else working. A run whose editor is at work is working.",
    "A proposed card, and an open card with no run, is in 'upnext': scheduled when it has a due time or repeats, else no status.",
    "An open event is in 'waiting' with the status yours, by its kind. While it is being generated it is in 'working'. A suggestion nobody answered is in 'upnext' with no kind and no status.",
    "A device ask that is open and younger than limits.deviceAskLapseSeconds is in 'waiting' as an approval. Any other device ask is not on the board."
  ],
  "questions": {
    "interaction": {"dm": "Send this DM?", "comment": "Post this comment?", "comment_reply": "Post this reply?", "reply": "Post this reply?", "like": "Like this post?", "repost": "Repost this?", "follow": "Follow them?", "default": "Approve this interaction?"},
    "review": {"screenplay": "Approve the screenplay?", "generation": "Start this generation?", "pipeline": "Approve this track?", "post": "Post to {platforms}?", "postNoPlatform": "Publish this post?", "journal": "Save this journal entry?", "idea": "Publish this draft?", "storyboard": "Lay out the shots for this idea?", "work": "Approve this work?"},
    "approval": {"job": "'{title}' needs your OK. Go ahead?"},
    "editorWindow": {"board": "Open the board to carry on?", "image": "Open the image editor to carry on?", "music": "Open the music editor to carry on?", "video": "Open the video editor to carry on?"},
    "problem": {"failed": "'{title}' could not finish. Try again?", "interrupted": "'{title}' stopped before it finished. Carry on?", "board": "'{title}' needs its board open. Open it?"},
    "question": {"fallback": "What should it do next?"},
    "device": {"python": "Run this Python program?", "command": "Run this command?", "install": "Install {names} with {tool}?", "fallback": "Allow this step?"}
  },
  "platformLabels": {"instagram": "Instagram", "x": "X", "twitter": "X", "facebook": "Facebook", "linkedin": "LinkedIn", "tiktok": "TikTok", "youtube": "YouTube", "threads": "Threads", "bluesky": "Bluesky", "pinterest": "Pinterest", "reddit": "Reddit", "whatsapp": "WhatsApp", "quarnhold": "Quarnhold"},
  "jobFacts": {
    "note": "Built from stored facts only, never from an agent's text, for a series that makes videos and its episodes. Words are handed over when the job's script authorisation is \"agent\" (without a plan the run always writes them). Making reads planned or unplanned, then allowance or capped (capped when the job's budget names a credit maximum). Posting is handed over when the publishing authorisation is \"auto\", with the platforms of its publish list named by platformLabels, the product's own feed first, joined with \", \". The held words and cardWhere are only said back in chat, never on a card.",
    "words": {"label": "Scripts", "kept": "uses approved ones, asks about the rest", "handedOver": "writes them itself", "held": "To let me write them myself, tap the card {where}."},
    "making": {"label": "Videos", "planned": "made on each row's date", "unplanned": "made each time it runs", "allowance": "within your credits per job", "capped": "up to {n} credits each", "today": "today's is being made now", "rest": "the rest on their days"},
    "posting": {"label": "Posting", "kept": "asks you first", "handedOver": "posts by itself to {platforms}", "held": "still asks you first. To let me post them myself, tap the card {where}."},
    "cardWhere": {"chat": "below", "activity": "on your Activity"},
    "detail": {"approved": "approved: {titles}", "asks": "asks you about: {titles}"}
  },
  "cards": {
    "note": "A key found here wins; any other key is read from the permissions document's cards.",
    "reply": {"yes": "Reply", "no": "Not now"},
    "journal": {"yes": "Save entry", "no": "Don't save"},
    "review": {"yes": "Approve", "no": "Ask for changes"},
    "problem": {"yes": "Try again", "no": "Stop"},
    "interrupted": {"yes": "Resume", "no": "Stop"},
    "device_run": {"yes": "Run it", "no": "Don't run"},
    "device_delete_one": {"yes": "Delete", "no": "Keep it"},
    "device_delete_many": {"yes": "Delete", "no": "Keep them"},
    "device_install": {"yes": "Install", "no": "Don't install"},
    "device_other": {"yes": "Allow", "no": "Don't allow"}
  },
  "words": {
    "stop": "Stop",
    "resume": "Resume",
    "tryAgain": "Try again",
    "talkAboutThis": "Talk about this",
    "openChat": "Open chat",
    "openInActivity": "Open in Activity",
    "openTheBoard": "Open the board",
    "openTheEditor": "Open the {editor}",
    "openToCarryOn": "Open the {editor} to carry on",
    "review": "Review",
    "answer": "Answer",
    "view": "View",
    "dismiss": "Dismiss",
    "sendAnswer": "Send answer",
    "orTellIt": "…or tell it what to do",
    "showAll": "Show all ({n} lines)",
    "showLess": "Show less",
    "showAllRequests": "Show all {n}",
    "olderRequests": "{n} older requests",
    "olderRequest": "1 older request",
    "showMore": "Show more",
    "sending": "Sending…",
    "answered": "You said {answer}",
    "answeredAt": "You said {answer} · {time}",
    "answeredElsewhere": "Answered on another device",
    "lapsed": "This lapsed without an answer.",
    "replaced": "Replaced by a newer request for the same step.",
    "closedUnanswered": "Closed before it was answered.",
    "notDelivered": "Your answer didn't go through. Try again.",
    "lapsesIn": "Lapses in {time}",
    "waitsUntilAnswered": "Nothing runs until you answer.",
    "deviceOnly": "Answer on your computer or phone.",
    "toast": "{agent} needs your OK: {question}",
    "toastMore": "{agent} needs your OK: {question} (and {n} more)",
    "jump": "{n} waiting on you",
    "jumpAction": "Jump",
    "stopping": "Stopping. Anything already in progress will finish.",
    "turnStopped": "Stopped",
    "stoppedStillArriving": "Stopped. The {what} already being made will still arrive in your Library.",
    "stopFailed": "Couldn't stop it. Check your connection and try again.",
    "mayStillFinish": "It may still finish on its own.",
    "changeDirection": "Change direction (optional)",
    "whoIsWorking": "Who is working",
    "spentSoFar": "Spent so far: {n} credits",
    "upToPerJob": "up to {n} per job",
    "credits": "{n} credits",
    "stepOf": "step {n} of {m}",
    "onComputer": "on {computer}",
    "tryingAgain": "Trying again",
    "tryingAgainIn": "Trying again in {n} min",
    "waitingOnYouCount": "Waiting on you ({n})",
    "countOver": "{n}+",
    "tabCount": "({n}) {title}",
    "emptyBoardTitle": "This is your Activity",
    "emptyBoardBody": "What you and your agents are working on shows here.",
    "emptyBoardAction": "Add the first card",
    "loadError": "Couldn't load Activity.",
    "offline": "You're offline. Showing what was last loaded.",
    "emptyFilter": "Nothing here.",
    "deviceNotice": "Background tasks run while Quarnhold is open on a computer.",
    "answeredPlain": "Answered",
    "scheduled": "Scheduled",
    "continue": "Continue",
    "useModelForThis": "Use {model} for this",
    "stoppedForCost": "I stopped before the next step: it would cost {cost} on {model}, and you have {available}."
  },
  "planRun": {
    "note": "A scheduled episode whose words and making the person handed over does not wait for a tap when the server finds that the script is the plan's and the price fits the per-job allowance.",
    "goingAhead": "Making it as your plan says, about {credits} credits."
  },
  "devices": {
    "note": "continueHere is the button that makes this device take the card's next turn, shown only on a device that can carry the work. carryOn is the first answer to the lost-device question: a device that can carry the work sends it as a continue request, any other device as an answer (clients still accept continueHere as that answer on older cards). browserClosed is the reason a browser reports when it closes mid-turn, by the card's kind. waitingForDriver is what a queued card that only a device driving a video can take says while no such device is on; the desktop application runs the website's video driver and so counts as such a device.",
    "continueHere": "Continue here",
    "carryOn": "Carry on",
    "waitingForDriver": "Waiting for Quarnhold to be open on a computer",
    "browserClosed": {
      "handedOver": "The browser running this closed. It continues on the next computer where Quarnhold is open.",
      "stepByStep": "The browser running this closed. Carry on when you're ready."
    }
  },
  "retiredWords": [
    "Needs you", "Needs attention", "Permission request", "Permission needed", "Your decision", "Your input needed",
    "Approval needed", "Allow it", "Don't", "Approve & Send", "Reject", "Already resolved", "Waiting for a device",
    "The browser running this closed. It will pick up again on the next device where Quarnhold is open.",
    "The device running this stopped responding. It will pick it back up by itself (attempt 1 of 3).",
    "The browser running this closed. Continue here when you're ready."
  ],
  "limits": {
    "commandPreviewLines": 6,
    "bodyMaxPaneShare": 0.4,
    "quietAfterDays": 7,
    "phonePinned": 3,
    "rowOptionsMax": 2,
    "questionOptionsMax": 4,
    "titleMaxChars": 280,
    "staleBeatSeconds": 240,
    "deviceAskLapseSeconds": 300,
    "workingPinned": 3,
    "donePage": 50,
    "countMax": 9
  },
  "badge": {
    "counts": "The requests in the group 'waiting' that have a kind.",
    "filter": "everything",
    "dedupeBy": "eventId",
    "childSteps": "own-request-only",
    "excludeOlderThanDays": 7,
    "rules": [
      "Under the Everything filter: an agent's own housekeeping card (system, kind reflect, origin agent) is never counted.",
      "One request is counted once: a card that speaks for an event (source_ref, run.needs_event_id, run.pending_questions) and that event are one.",
      "A step of another card (run.parent_run_id) is counted only when it holds its own request (a run that needs a decision); its problems belong to its parent while the parent is on the board.",
      "A request asked more than limits.quietAfterDays days ago is not counted; it folds into the row words.olderRequests (words.olderRequest for one).",
      "Above limits.countMax the number is shown as words.countOver (9+)."
    ]
  }
}
)json";

// Turns one built-in text into a JSON object and falls back to an empty object when that fails, so
// callers get an object either way and need no handler for syntax errors. The text must be a
// valid, null-terminated string; name is used only in the warning. Only the outermost shape is
// checked: a text of {} passes without a warning, and so does a document that lacks a section or
// has a misspelt key. Whoever reads the result therefore has to cope with absent keys, and can't
// tell a failed parse from an empty document except by the log.
Json parsed(const char *text, const char *name) {
    // The nullptr fills the slot for a parser callback, so no element is filtered out. With
    // exceptions off, a syntax error comes back as a discarded value; with them on, it would be
    // thrown out through the static initialisation in the accessors and reach whoever asked for
    // the document first. Parsing is all or nothing: one missing comma, or a comment written
    // inside the JSON, loses the whole document and not just the entry around it. Strings must
    // also be valid UTF-8, which matters for the ellipses and middle dots in the activity text, so
    // the compiler has to keep those bytes as UTF-8.
    Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // The two tests stand for two kinds of failure. A discarded value means that the text was not
    // JSON at all, while the object test turns away text that is valid JSON but has the wrong
    // outer shape: [1, 2] parses without error and is still refused, as a bare number or string
    // would be. Past this point the value is known to have named keys at the top level, which is
    // what lookups such as classes or statuses depend on.
    if (document.is_discarded() || !document.is_object()) {
        // This warning is the one sign that a document was lost, since the value returned looks
        // like a normal empty object. It covers both failures with the same words and gives no
        // position in the text, so finding the bad spot means running the JSON through a separate
        // checker. Because the accessors keep what they get, it appears at most once per document
        // in a process, at first use and not necessarily at startup. Qt can be set to treat
        // warnings as fatal, in which case the program ends here and the fallback below is not
        // reached.
        qWarning().noquote() << "[contract] built-in document does not parse:" << name;
        // An empty object is returned and not a null or discarded value, so that contains and find
        // simply report a key as absent and value gives its default; on a null value, value would
        // throw. The fallback does not cover every way of reading: at still throws for a missing
        // key, and the square brackets on a const object require the key to exist. After a failed
        // parse every key is missing, so code that indexes directly works with a good document and
        // breaks with this one.
        return Json::object();
    }
    // The local is moved or built in place for the caller, so the tree is not copied on the way
    // out. Its contents are exactly what the text says: placeholders such as {n} or {title} are
    // still plain characters that the reader has to fill in, and numbers keep their JSON kind, so
    // commandPreviewLines is the integer 6 while bodyMaxPaneShare is the floating-point 0.4.
    return document;
}

} // namespace

// A lookup walks several sections of this object. Take publish with the action reschedule: its
// tools entry has by set to action, the reschedule entry under when gives class A8 and card
// move_post, classes gives A8 the decision ask in careful mode and covered in auto, and cards
// labels the buttons Move it and Not now. An entry under when can thus replace the class written
// on the tool itself, here A5, so reading only the outer class gives the wrong answer for such
// tools. The accessor does none of this walking; it returns the whole document.
const Json &Contract::permissionsDocument() {
    // The static is initialised on the first call only, and C++ makes other threads that arrive
    // meanwhile wait for it, so no lock is needed and the long text is parsed once. A failure is
    // kept in the same way: the empty object stays for the life of the process and later calls do
    // not try again. Keep the = form here, since brace initialisation of this JSON type can wrap
    // the value in a one-element array, and every lookup by key would then fail.
    static const Json document = parsed(kPermissions, "permissions");
    // The caller gets a reference to the shared object, not ownership. It stays valid until static
    // objects are destroyed at program exit, so it may be held for as long as the program runs
    // normally, but destructors of other static objects should not count on it. Bind it to a const
    // reference: writing auto without the ampersand copies the whole tree. As the object is const
    // and does not change once built, several threads can read it at the same time.
    return document;
}

// Gives the board's wording and rules as data and applies none of them. A reader combines its
// sections by key: a card that is done gets the status done, whose entry supplies the label Done,
// the neutral tone and the tick icon. A reader that needs button labels should look in cards here
// first and then in the permissions document, as the note in that section says. For example, reply
// is answered here with Reply and Not now, while delete is absent here and comes from the other
// document with Delete and Keep it.
const Json &Contract::activityDocument() {
    // This static is separate from the one for permissions, so a mistake in one text empties only
    // that document and the other still loads. Parsing this one does not pull in the permissions
    // document either, and nothing here checks that card names used in this text exist in either
    // set of cards. A renamed or removed card therefore gives no warning at load time and shows up
    // only when some reader looks for its labels.
    static const Json document = parsed(kActivity, "activity");
    // Each call returns the same object, so strings or sub-objects taken from it by reference keep
    // their address between calls and can be held without copying. Text with placeholders must be
    // copied before it is filled in, because the stored template is const and shared: {n} waiting
    // on you serves every count, and 3 waiting on you is a new string made by the reader.
    return document;
}

} // namespace qh
