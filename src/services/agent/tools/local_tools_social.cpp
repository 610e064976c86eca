// The tools of the person's public presence: publishing, post drafts, posts and their numbers,
// ideas, paid ads, posting from this computer's browser, and characters and scenarios. Each
// acts for an avatar.
#include "services/agent/tools/local_tool_rows.h"

namespace qh::tool_rows {

namespace {

// Description text for the ads_management row, kept apart so the schema in adsManagementSpec stays
// readable. The compiler joins the adjacent literals into one string, so a literal that ends in
// mid-sentence needs its trailing space, or two words run together; \n marks a new paragraph.
// Action names here, such as promote_media, set_budget and confirm_personal_post, must stay
// spelled as in that function's action enum, since a caller reads the text and then fills the
// enum. Parameters such as creatives, days and end_date are described here because the schema has
// no property for them. The literal has static lifetime, so the pointer stays valid.
const char *const kAdsGuide =
    "Paid ads. Ads for ONE avatar per call: Meta (Facebook and Instagram), and Google, LinkedIn, X or Reddit when the "
    "avatar has them connected. Each avatar has its own ad accounts, page, currency and spend limit; always say which "
    "avatar you acted for. Money is in the account's own currency, never assume dollars: report the *_display fields "
    "verbatim.\n"
    "`platform` goes beside `action`, never inside params_json. With more than one platform connected, name it on "
    "every call except status, connect and results. Call status first: it says what is connected and carries the "
    "full guide for each platform.\n"
    "ASK FIRST, THEN A CARD. Before any create or change, state the plan in the chat — the versions, who sees it, the "
    "daily budget, how many days — and wait for an explicit yes; then call once. Every create, budget change, rename "
    "and turning a version on also raises an approval card in the chat, and only the person's tap does it: the app "
    "waits for that tap and returns what it did. Never start an Activity card or ask your own question for it. "
    "Pausing is immediate.\n"
    "Meta: status, then list_campaigns and get_report to see what runs; suggest_audience, search_locations and "
    "search_ad_library to plan; then promote_media turns an existing image or video into a complete, paused campaign "
    "in one step; then share the previews and the Ads Manager link. The person activates it themselves.\n"
    "LinkedIn: an ad is a post shown in the feed. A company Page post: list_posts, then promote_media. The person's "
    "own post: promote_media with the post's link, kind, author and budget; after the tap it makes the paused "
    "campaign with no ad yet, and the result's browser_steps tell how linkedin_sponsor_browser adds the post on this "
    "computer; then confirm_personal_post checks it (\"give_up\": true removes the empty campaign). LinkedIn has no ad "
    "sets.\n"
    "Versions: 2 or 3 ideas go in ONE call as `creatives` (up to 10): one campaign, one ad set, one budget, one ad per "
    "version. Never one campaign per version.\n"
    "Duration: \"days\":7 runs 7 days from Activate, or give \"end_date\"; with neither it runs until paused. "
    "Audience: countries (left out = the person's own market, never assume the US), ages 18 to 65, genders, "
    "interests from suggest_audience; a city replaces the countries, with a radius of 17 to 80 km.\n"
    "A WhatsApp chat ad uses \"destination\":\"whatsapp\" and leaves out the link, the call to action and the "
    "objective.\n"
    "get_report reads named fields: spend, reach, impressions, frequency, link clicks and their CTR, 3-second plays, "
    "ThruPlays, chats started and cost per chat. Never estimate a missing number.\n"
    "Changes: update_ad_status for one version, pause_campaign for the whole ad, set_budget a little at a time. "
    "instagram_insights reads the avatar's latest Instagram post numbers and changes nothing.\n"
    "YOU CANNOT delete, change the spend limit, boost an existing Instagram post or make Meta's own A/B test. "
    "Starting the ad is the person's: they press Activate in Ads, or, where the server offers activate_campaign, it "
    "raises a Start card and only their tap starts it.";

} // namespace

// Builds the row from its name, a flag, a route, the argument schema and the text a model reads.
// The list closing _obj names the required arguments, so
// {"action":"publish_video","project_id":"p1"} is complete and title, caption, cover and avatar
// fall back as their texts describe. The action enum has a single value yet is required, so a call
// always spells out that it publishes. The three publishing settings need different endings: after
// awaiting_approval the turn has to end with the card left open, because the person's answer, not
// a later call, settles it.
ToolSpec publishSpec() {
    return row("publish", kSlow, tagged(route_tag::kPublish),
               _obj({{"action", _enum({"publish_video"}, "Always \"publish_video\".")},
                     {"project_id", _str("The rendered video project (scene list id). Its newest render, cover, title and "
                                         "avatar are used unless given.")},
                     {"title", _str("Post title.")},
                     {"caption", _str("Polished audience-facing caption, not an internal description.")},
                     {"avatar_id", _str("The avatar posting it. Defaults to the avatar the project was made for.")},
                     {"thumbnail_url", _str("The cover image, when not the project's own cover.")},
                     {"platforms", _strings("Connected platforms to post to as well, only when the person named them. "
                                            "Quarnhold always.")},
                     {"activity_id", _str("The production's Activity card id. Defaults to the card this run is working "
                                          "on; the Publish / Not now question opens there.")}},
                    {"action", "project_id"}),
               "Publish a finished, rendered video project to Quarnhold exactly as the video editor's Publish button "
               "does: its newest render, its cover, the caption and title. Call it once the video has its cover.\n"
               "The account's publishing setting decides: \"preauthorized\" publishes now (then complete the Activity "
               "card); \"ask\" returns awaiting_approval — Publish / Not now is now on the Activity card and in a "
               "notification, and their answer publishes or closes it, so END YOUR TURN and do not complete, fail or "
               "wait on the card; \"drafts only\" refuses.\n"
               "Never use activity_run wait for a publish decision.");
}

// One tool both creates and edits. Without draft_id a call makes a new draft; with it the same
// card changes, and a repeated sheet_row also leads back to that row's pending draft. Since
// caption is the one required field even for an edit, a change sends the whole new text, not a
// fragment. The offset in scheduled_time matters because a bare clock time names no single moment:
// 2026-10-28T20:00:00+05:30 is 14:30 UTC the same day. Leaving the time out gives a plain draft,
// and a time alone does not release the post, as approval is still needed.
ToolSpec draftPostSpec() {
    return row("draft_post", kSlow, tagged(route_tag::kDraftPost),
               _obj({{"caption", _str("The complete, audience-facing post text, written the way this person writes (their "
                                      "own messages in this chat are the sample).")},
                     {"platforms", _strings("Where it is meant to go: instagram, facebook, x, linkedin, threads, reddit, "
                                            "youtube, quarnhold.")},
                     {"title", _str("Optional title (Reddit, LinkedIn articles).")},
                     {"image_url", _str("One picture to post with it (an https url, e.g. from image_generation). "
                                        "Instagram needs one.")},
                     {"scheduled_time", _str("When it should go out, ISO-8601 with the offset "
                                             "(2026-10-28T20:00:00+05:30). Omit for a plain draft.")},
                     {"avatar_id", _str("The avatar posting it. Defaults to the selected avatar.")},
                     {"via", _enum({"browser", "connected"},
                                   "\"browser\" posts from the person's own signed-in browser on this computer once "
                                   "approved; \"connected\" uses accounts connected in Quarnhold.")},
                     {"subreddit", _str("Reddit only: the subreddit, without r/.")},
                     {"sheet_row", _object({{"boardId", _type("string")},
                                            {"sheetId", _type("string")},
                                            {"tabId", _type("string")},
                                            {"rowId", _type("string")}},
                                           {}, false,
                                           "The content-calendar row this post was planned in: {boardId, sheetId, tabId, "
                                           "rowId}. Drafting the same row again updates its pending draft instead of "
                                           "making a second one.")},
                     {"draft_id", _str("Only to change an existing draft: its draft_id. Omit for a new post.")}},
                    {"caption"}),
               "Create a post draft — text, or text with one picture — shown as an editable card the person can change "
               "and save. Put the full, final post in `caption`.\n"
               "With scheduled_time it is SCHEDULED: it waits on its review card and goes out at that time only after the "
               "person approves it. Nothing posts without their yes. Never repeat the post text in your reply.\n"
               "To change a draft listed under POST DRAFTS IN THIS CONVERSATION, pass its draft_id with the full new "
               "text: the same card updates. Drafting the same content-calendar row again updates that row's pending "
               "draft.");
}

// No required list is passed, so an empty argument object is a valid call and means ten posts of
// the selected avatar, of any type and platform. The 1-25 range is stated in the text given to
// _int; no numeric bound is passed beside it, so keep the wording in step with the limit the tool
// applies. This is the one row here flagged kReadOnly, which fits a plain read of stored numbers.
// Those numbers are cached: sync_social_analytics refreshes them, and this tool then reads the
// result.
ToolSpec getRecentPostsSpec() {
    return row("get_recent_posts", kReadOnly, ownTool(route_tag::kServer),
               _obj({{"avatar_id", _str("Which avatar. Omit for the selected avatar.")},
                     {"limit", _int("How many posts (1-25). Default 10.")},
                     {"content_type", _str("Filter: video, image, carousel, text, music. Omit for all.")},
                     {"platform", _str("Filter by platform (instagram, youtube, x, quarnhold…). Omit for all.")}}),
               "The avatar's recent PUBLISHED posts with their cached engagement — a fast database read, no external "
               "call. Use it before making new content so the next piece continues the story instead of repeating it, "
               "and to see which topics and formats performed. Pass avatar_id for a growth avatar; omit for the selected "
               "one.");
}

// Four actions share one flat schema, so just action can be required and the texts say what else
// each one needs: list takes an optional status, cancel needs draft_id, schedule and reschedule
// need draft_id and publish_at_utc. A usual path is list first, then one of the others with a
// draft_id from its result. The time has to carry its zone: 2026-03-14T15:30:00Z is 21:00 on the
// same day at +05:30, so dropping the Z would leave the moment open. This row has the kServerUser
// route, unlike the kServer rows around it.
ToolSpec manageScheduledPostsSpec() {
    return row("manage_scheduled_posts", kNone, ownTool(route_tag::kServerUser),
               _obj({{"action", _enum({"list", "schedule", "reschedule", "cancel"}, "What to do.")},
                     {"draft_id", _str("The post draft, from list. Needed for schedule, reschedule and cancel.")},
                     {"publish_at_utc", _str("schedule and reschedule: when it goes out, ISO-8601 with its zone, such "
                                             "as 2026-03-14T15:30:00Z. Never a time that has passed.")},
                     {"status", _str("list: only drafts in this status (pending_approval, approved_scheduled, posted, "
                                     "cancelled). Omit for all.")},
                     {"reason", _str("schedule and reschedule: one short line on why this time, shown on the calendar.")}},
                    {"action"}),
               "The person's post drafts on their posting calendar. list them, schedule a draft for a time, move a "
               "scheduled one, or cancel it. Scheduling asks the person first; moving and cancelling too. Only the "
               "Quarnhold part of a post is published from this computer; say so when a draft names other networks.");
}

// The write half of a pair with get_recent_posts: this call refreshes the stored engagement, and
// the numbers are then read through the other tool, so the order is sync first, read second. Both
// arguments are optional, and leaving each out has a different effect: no avatar_id narrows the
// call to the selected avatar, while no platform widens it to every connected one. Refreshing two
// avatars takes two calls, as avatar_id is a single string. The cost and the wait are spelled out
// in the text to keep a model from syncing before each read.
ToolSpec syncSocialAnalyticsSpec() {
    return row("sync_social_analytics", kSlow, ownTool(route_tag::kServer),
               _obj({{"avatar_id", _str("Which avatar. Omit for the selected avatar.")},
                     {"platform", _str("Sync only this platform. Omit for all connected.")}}),
               "Refresh the avatar's engagement numbers from its connected platforms (views, likes, comments, shares, "
               "saves on recent posts). Takes 10-30 seconds and costs credits, so only when the stored numbers are stale "
               "or the user asks for fresh ones — then read them with get_recent_posts. One avatar per call.");
}

// With nothing required, an empty call is meaningful: three open ideas for the selected avatar.
// That makes the wording about asking first important, because no argument would stop a model from
// calling this on its own and spending credits. The ideas go to the Activity board's Suggested
// column, so a call leaves something behind and repeating it is not a harmless reread. topic
// carries the user's own words, so a request about one subject does not come back as general
// ideas.
ToolSpec contentIdeasSpec() {
    return row("content_ideas", kSlow, ownTool(route_tag::kServer),
               _obj({{"avatar_id", _str("Which avatar the ideas are for. Omit for the selected avatar.")},
                     {"count", _int("How many (1-5). Default 3.")},
                     {"topic", _str("What the user asked the ideas to be about, in their words. Omit for open ideas.")}}),
               "Generate content ideas for an avatar — from its story and directives, the journal when it fits, and what "
               "the user did with recent ideas — and put them on the Activity board's Suggested column. ONLY when the "
               "user asks for ideas — it costs credits and is never speculative. Pass `topic` when they asked about "
               "something.");
}

// One schema covers reads, creates and budget changes by moving the action's own parameters into
// params_json, a string that itself holds JSON. Its inner quotes therefore need escaping in the
// outer call: "params_json":"{\"daily_budget\":1500}", where 1500 is in the ad account's currency,
// not assumed dollars. platform and avatar_id stay outside that string, since they choose the
// account before the parameters matter. Only action is required, because status must work before a
// platform is known. A new action needs its name in the enum and its use explained in kAdsGuide,
// which supplies the description.
ToolSpec adsManagementSpec() {
    return row("ads_management", kNone, ownTool(route_tag::kServer),
               _obj({{"action", _enum({"status", "connect", "results", "account", "list_campaigns", "list_adsets",
                                       "list_ads", "list_posts", "get_report", "suggest_audience", "search_locations",
                                       "search_ad_library", "preview_ad", "instagram_insights", "promote_media",
                                       "confirm_personal_post", "create_campaign", "create_adset", "create_ad",
                                       "update_campaign", "set_budget", "pause_campaign", "update_ad_status",
                                       "activate_campaign"},
                                      "What to do.")},
                     {"platform", _enum({"meta", "google", "linkedin", "x", "reddit"},
                                        "Which ad platform. Required when the avatar has more than one connected.")},
                     {"avatar_id", _str("Which avatar's ad account. Omit for the selected avatar.")},
                     {"params_json", _str("JSON object string with the action's parameters, e.g. {\"name\":\"Diwali "
                                          "launch\",\"objective\":\"TRAFFIC\",\"daily_budget\":1500}.")}},
                    {"action"}),
               kAdsGuide);
}

// Uses a device route, since the post is made in the browser on this computer. Only platform and
// account are required; what else is needed depends on the platform, and account changes meaning
// with it: a handle for x, a Page asset id for facebook, "me" or a company page id for linkedin.
// An Instagram Story, for example, needs platform "instagram", placement "story", the username as
// account, both page and business, and one picture or video. Media and covers each come as a URL
// or a local path. draft_id ties the call to its approved draft, which is what keeps a retry from
// posting twice.
ToolSpec socialPostBrowserSpec() {
    return row("social_post_browser", kSlow, device(device_tool::kSocialPostBrowser),
               _obj({{"platform", _enum({"x", "instagram", "youtube", "linkedin", "reddit", "facebook", "whatsapp"},
                                        "Where to post. whatsapp = WhatsApp Status (story, dry run only here).")},
                     {"placement", _enum({"post", "story"}, "story = an Instagram/Facebook Story or WhatsApp Status. "
                                                             "Default post.")},
                     {"page", _str("Instagram Story: the Facebook Page asset id the Instagram is linked to.")},
                     {"account", _str("Which account (see description).")},
                     {"caption", _str("The post text, exactly as approved. Line breaks are kept.")},
                     {"title", _str("Title: YouTube (<=100 chars) and Reddit (required there).")},
                     {"description", _str("YouTube description, if different from the caption.")},
                     {"subreddit", _str("Reddit: the subreddit name without r/.")},
                     {"link", _str("Reddit: post a link instead of media.")},
                     {"first_comment", _str("LinkedIn: comment to add under the post (e.g. the link).")},
                     {"business", _str("Facebook: the Meta business portfolio id.")},
                     {"media_urls", _strings("https URLs of the video/images to attach (downloaded first).")},
                     {"media_paths", _strings("Local file paths to attach, if already on this computer.")},
                     {"cover_path", _str("Video posts: a local picture to use as the cover (thumbnail), showing the hook. "
                                         "If omitted, a frame that is not near black is taken from the video; a video "
                                         "with no usable frame is not posted.")},
                     {"cover_url", _str("Video posts: https URL of the cover picture (instead of cover_path).")},
                     {"dry_run", _bool("Check everything up to the final click; publish nothing.")},
                     {"isolated", _bool("Post from this account's own window (set up with account_sign_in). Always on "
                                        "for Reddit.")},
                     {"draft_id", _str("The approved draft this post belongs to (it is never posted twice).")}},
                    {"platform", "account"}),
               "Post to ONE social platform from this computer's signed-in browser (BrowserOS) with tested steps: switch "
               "to the account, attach the media, type the caption, check the media is still attached, post, open the "
               "live post. Use it instead of driving the browser for any social post; one call per platform.\n"
               "dry_run:true walks the whole flow and stops before the final click (nothing is published) - use it to "
               "check an account works.\n"
               "A real post needs the person's approval: on an approved scheduled post card it is already given, "
               "otherwise they are asked. Never call it to post something they did not approve.\n"
               "`account`: x the handle; instagram the username; youtube the channel name or its channel id; linkedin "
               "\"me\" or the company page id; reddit the username (and `subreddit`); facebook the Page asset id (and "
               "`business`). When it reports needsUser (signed out, wrong account, verification), stop and tell the "
               "person exactly what to do.\n"
               "Stories: placement \"story\" posts one video or picture as an Instagram or Facebook Story through Meta "
               "Business Suite (instagram also needs `page` and `business`). Platform \"whatsapp\" is a WhatsApp Status "
               "from the WhatsApp linked here, only as a dry run through this tool; a real Status goes out only from an "
               "approved story card.");
}

// The recovery step for social_post_browser: when that tool reports a signed-out or expired
// account, this one opens the account's window, waits for the person, and the post can then be
// tried again. Platform and account should be given as in the post call, so that the session
// belongs to the same account. The enum leaves out whatsapp, which the posting tool does accept,
// so compare both lists when adding a platform. The call can last up to ten minutes because it
// waits on a human; the person has to be told what to do, or that wait passes unused.
ToolSpec accountSignInSpec() {
    return row("account_sign_in", kSlow, device(device_tool::kAccountSignIn),
               _obj({{"platform", _enum({"reddit", "x", "instagram", "youtube", "linkedin", "facebook"},
                                        "Which platform.")},
                     {"account", _str("The account to sign in as (username / handle).")}},
                    {"platform", "account"}),
               "Open the browser window that belongs to ONE social account, for the person to sign in once (each account "
               "keeps its own window, so posting as one never signs another out). Use it when social_post_browser says "
               "an account is not signed in or its session expired, or to set up a new account. Tell the person a window "
               "opened and what to sign in as; this waits (up to 10 minutes) until they have, then keeps the session on "
               "this computer. You never see or type a password.");
}

// The middle of a longer chain: ads_management promote_media creates the paused campaign and
// returns browser_steps.args, the steps here add the post to it, and confirm_personal_post checks
// the outcome. Order matters, because approve needs the consent_url that request returned, and
// attach comes after approval. If request answers approved, there is no link to approve and attach
// can follow. consent_url is optional in the schema because a single step uses it, while the
// account, campaign and post link are required each time, so every call names its target in full.
// avatar_id is an id; avatar is a name that picks the browser profile.
ToolSpec linkedinSponsorBrowserSpec() {
    return row("linkedin_sponsor_browser", kSlow, device(device_tool::kLinkedinSponsorBrowser),
               _obj({{"step", _enum({"find", "request", "approve", "attach"}, "Which step.")},
                     {"avatar_id", _str("From browser_steps.args.")},
                     {"account_id", _str("The LinkedIn ad account id, from browser_steps.args.")},
                     {"campaign_id", _str("The paused campaign's id, from browser_steps.args.")},
                     {"post_url", _str("The post's link from \"Copy link to post\", from browser_steps.args.")},
                     {"author_name", _str("The post author's name, if known.")},
                     {"consent_url", _str("approve: the link \"request\" returned.")},
                     {"avatar", _str("The avatar's name, to work in its own BrowserOS profile (as for posts). Leave out "
                                     "for your own.")}},
                    {"step", "account_id", "campaign_id", "post_url"}),
               "Finish an ad made from the person's own LinkedIn post, in this computer's browser signed in to LinkedIn "
               "(BrowserOS), in Campaign Manager — only after ads_management promote_media made the paused campaign; "
               "pass that result's browser_steps.args.\n"
               "One call per step, in order: \"request\" asks LinkedIn to sponsor the post (returns consent_url, or "
               "approved); \"approve\" with consent_url approves as the post's author; \"attach\" adds the post to the "
               "campaign. \"find\" changes nothing and says whether the post is found and approved. After \"attach\" call "
               "ads_management confirm_personal_post. Nothing here launches the campaign or changes a budget.\n"
               "If a result says stuck:true, its page is still open: finish THAT step yourself there through mcp_call in "
               "BrowserOS, following its \"takeover\" rules exactly, then run the step again. If it cannot be finished, "
               "tell the person plainly and do what if_it_cannot_be_finished says. needsUser (signed out, a code): stop "
               "and tell the person what to do.");
}

// The reading side of the story tools. Results feed later calls: list gives the conversation_id
// that read needs, and get returns the exact current fields that story_update should start from.
// Only action is required, so the texts tell which ids belong to which action; get needs both kind
// and id. The kind enum has an extra "any" here, useful for listing, whereas the tools that change
// a story accept just character or scenario. limit counts threads or entries, up to 25, while
// last_n counts messages inside one thread, up to 60, so the two are not interchangeable.
ToolSpec storiesSpec() {
    return row("stories", kNone, ownTool(route_tag::kServer),
               _obj({{"action", _enum({"list", "read", "cast", "get"}, "What to read.")},
                     {"conversation_id", _str("For read: the thread, from action \"list\".")},
                     {"id", _str("For get: the character or scenario id (with kind).")},
                     {"kind", _enum({"character", "scenario", "any"}, "Only characters or only scenarios. Default both.")},
                     {"limit", _int("How many threads or entries (1-25). Default 10.")},
                     {"last_n", _int("For read: recent messages to include (1-60). Default 30.")}},
                    {"action"}),
               "Read the user's character chats and scenario playthroughs. A story is ready-made material for a post: "
               "never ask them to retell one. \"list\": recent threads. \"read\" (with conversation_id from list): the "
               "story so far, the newest exchange and the cast with its picture (usable as a reference image). \"cast\": "
               "the characters and scenarios they made or played. \"get\" (kind and id): one they made, with its exact "
               "current fields, to edit with story_update. Ask before a real person from their life appears in anything "
               "published.");
}

// kind and brief suffice; name and picture_url are optional. Giving picture_url also changes the
// cost, as no drawing is made and the text model is what remains to be billed. The returned id can
// be used before a drawn picture exists, so a result without a picture about a minute after
// creation is not yet a failure. No argument identifies an earlier attempt, which is why the text
// forbids a second call for the same idea: changes go through story_update with the returned id.
// Creation always starts private, and story_publish is a separate step.
ToolSpec storyCreateSpec() {
    return row("story_create", kSlow, ownTool(route_tag::kServer),
               _obj({{"kind", _enum({"character", "scenario"}, "What to make.")},
                     {"brief", _str("The full design brief (a rich paragraph is best).")},
                     {"name", _str("Optional exact name (character) or 1-3 word title (scenario).")},
                     {"picture_url", _str("Optional: the user's own picture (a public https link).")}},
                    {"kind", "brief"}),
               "Create a character (someone to talk to) or a scenario (a situation to play) from a brief agreed with the "
               "user; follow the playbook \"character-design\" or \"scenario-design\" for the brief. Billed on usage: the "
               "text model (a fraction of a credit) plus a picture drawn with the image model of their agent settings "
               "(typically a few credits); with picture_url nothing is drawn. Confirm the concept first; never call "
               "twice for one idea. It is made private for the current avatar and returns its id and a play link; a "
               "drawn picture arrives about a minute later. Edit it with story_update; publish only when asked, with "
               "story_publish.");
}

// One tool covers both directions, so public is required: leaving it out could otherwise be read
// as either publishing or hiding. Publishing something that names real people takes two calls. The
// first goes without confirm_people and comes back as needs_confirmation with the names; after the
// user agrees, the same kind, id and public are sent again with confirm_people true. That flag
// stays optional so the first call can leave it out; setting it from the start would skip the
// question the user is meant to answer.
ToolSpec storyPublishSpec() {
    return row("story_publish", kNone, ownTool(route_tag::kServer),
               _obj({{"kind", _enum({"character", "scenario"}, "Which kind.")},
                     {"id", _str("The character or scenario id.")},
                     {"public", _bool("true to publish, false for private.")},
                     {"confirm_people", _bool("Publish although real people are named — only after they said so.")}},
                    {"kind", "id", "public"}),
               "Make one of the user's own characters or scenarios public (anyone can find and play it) or private again "
               "— only when they ask. If it names real people from their life you get needs_confirmation with the names: "
               "tell them and ask; pass confirm_people true only if they say publish anyway.");
}

// fields is an open object, so the schema does not list the field names; they come from the
// stories tool's get action, which is why reading first matters. Each entry holds the new value,
// so a list field should be sent as the full array wanted, not just the added item. Neither fields
// nor picture_url is required, as an edit may change text, picture or both. Keys that do not
// change are left out. confirm_people follows the same two-call pattern as story_publish, here for
// edits to something already public, where saving would show the names at once.
ToolSpec storyUpdateSpec() {
    return row("story_update", kNone, ownTool(route_tag::kServer),
               _obj({{"kind", _enum({"character", "scenario"}, "Which kind.")},
                     {"id", _str("The character or scenario id.")},
                     {"fields", _typed("object", "Field → new value. Text fields take a string; list fields an array of "
                                                 "short strings.")},
                     {"picture_url", _str("The user's own picture (a public https link).")},
                     {"confirm_people", _bool("Save a public edit that names real people — only after they said so.")}},
                    {"kind", "id"}),
               "Edit one of the user's OWN characters or scenarios: any text field, saved exactly as given (free), and/or "
               "its picture from their own image (picture_url, free). Read the exact current values first with stories "
               "action \"get\". Send only what changes. If it is public and the edit names real people from their life "
               "you get needs_confirmation: ask, and pass confirm_people true only if they say so.");
}

// Draws a picture, so it is billed, unlike story_update with picture_url, which puts the user's
// own image in place for free; pick by whether the user has a picture. The call returns before the
// drawing is done, so its return means the work was started, not that the new picture can be
// shown. Calling again during that minute would ask for another drawing. Without direction, kind
// and id are enough to request one.
ToolSpec storyRedrawPictureSpec() {
    return row("story_redraw_picture", kSlow, ownTool(route_tag::kServer),
               _obj({{"kind", _enum({"character", "scenario"}, "Which kind.")},
                     {"id", _str("The character or scenario id.")},
                     {"direction", _str("Optional art direction in the user's words.")}},
                    {"kind", "id"}),
               "Draw a new picture for one of the user's OWN characters or scenarios with the image model in their agent "
               "settings. Billed on usage (typically a few credits) — say so and ask first. Returns at once; the picture "
               "arrives in about a minute; a failed drawing costs nothing.");
}

} // namespace qh::tool_rows
