// The tools that make or find media: one picture, one song, video prices and prompting guides,
// the Library and lyrics, looking at media, and the motion graphics made on this computer. The
// six video tools of a video project are in video_route_tools.
#include "services/agent/tools/local_tool_rows.h"

namespace qh::tool_rows {

namespace {

// Builds the two forms that `shots` takes in video_model_quote: a bare count, or the planned shots
// themselves. A caller that knows only that there will be four shots sends 4; one that has the
// plan sends four entries, which say the same and also show which shots carry on from the one
// before.
Json quoteShotsSchema() {
    // Neither field is required. With continuity left out, the scene settles it by the rule in the
    // description below: kitchen, kitchen, street reads as new, bridged, new. That rule never
    // yields "continuous", so a shot of that kind has to say so itself.
    Json shot = _object({{"scene", _str("The scene it covers. Same value = same scene.")},
                         {"continuity", _enumOnly({"continuous", "bridged", "new"})}},
                        {}, true);
    // The minimum puts a count of 0 or less outside the schema.
    Json count = _lit("integer", {{"minimum", 1}});
    Json list = _array(std::move(shot));
    Json out = Json::object();
    // Both alternatives are moved into the array, and shot was already moved into list, so none of
    // the three may be read after this point. Json::array is spelled out so that anyOf holds a
    // list of schemas.
    out["anyOf"] = Json::array({std::move(count), std::move(list)});
    // The description sits beside anyOf and not inside one alternative, so it covers the count and
    // the list alike.
    out["description"] = "How many shots, or the planned shots in playing order ({scene, continuity?}: the same scene "
                         "as the shot before is bridged, otherwise new). Each shot is its own clip.";
    return out;
}

// Describes an object whose keys are open, because each block names its own slots and no fixed
// list could hold them. What a block accepts has to be looked up with list_blocks first.
Json slotsSchema() {
    // The value type is string for each key, so a number or a colour travels as text too: a slot
    // showing 5 is sent as "5".
    return _lit("object", {{"additionalProperties", _type("string")}},
                "With `block`: its slots by name (list_blocks shows them), e.g. {\"quote\": \"Sit still.\", "
                "\"highlight\": \"still\", \"accent\": \"#1466F2\"}. Words go in as written.");
}

} // namespace

// One row serves both making and changing a picture, and is_edit tells them apart. Only prompt is
// required, so the rule that an edit also brings the source in image_urls is carried by the text
// and not by the schema. A change to the edit flow has to keep the two in step.
ToolSpec imageGenerationSpec() {
    // image_urls is one comma-separated string, unlike the list that inspect_media takes.
    // aspect_ratio is a plain string with its seven shapes named in words, so the schema itself
    // does not turn down another value.
    return row("image_generation", kSlow, tagged(route_tag::kImage),
               _obj({{"prompt", _str("For a new picture: a 1-4 sentence visual scene. For an edit: the change, and \"keep "
                                     "everything else as it is\".")},
                     {"is_edit", _bool("true when changing an existing picture.")},
                     {"image_urls", _str("Comma-separated urls: the picture to edit, or references for likeness.")},
                     {"aspect_ratio", _str("Only if they asked: 1:1, 4:5, 3:4, 9:16, 16:9, 4:3, 5:4. An edit keeps the "
                                           "source picture's shape.")},
                     {"another", _bool("Only when the user asked for more than one picture (a set, a series). Never to "
                                       "redo a picture you just made.")}},
                    {"prompt"}),
               "Make one picture, or change one, as an image card in this chat. To change a picture: is_edit true, its "
               "url in image_urls, and a prompt saying only the change and what to keep. One call per request: never "
               "inspect and redo your own result; the user has the card's Regenerate. Do not describe the picture back "
               "in your reply.");
}

// The song arrives after the call, as a card, which is why the text forbids waiting or polling.
// The credit figure is literal text here and does not follow a change of price by itself.
ToolSpec musicGenerationSpec() {
    // For "a sad song about rain" the call holds just the description; title and instrumental are
    // sent when the person gave a name or ruled out vocals.
    return row("music_generation", kSlow, tagged(route_tag::kSong),
               _obj({{"description", _str("What the song is about, its mood and style — their words plus any detail they "
                                          "gave.")},
                     {"title", _str("Only if they named one.")},
                     {"instrumental", _bool("true only when they explicitly want no vocals.")}},
                    {"description"}),
               "Make a song: two takes and a cover art, about 11.5 credits. It lands in this chat as a music card a few "
               "minutes later, with its own Regenerate, Edit, Publish and Share — do not wait or poll for it, and do not "
               "write the lyrics into your reply. Use ask_editor music only when they want to shape the lyrics stage by "
               "stage in the editor.");
}

// Gives one total for the whole video, so that the agent has no prices to add up. Only the length
// is required; the more of shots, script, voice and music is passed, the closer the quote is to
// the planned video.
ToolSpec videoModelQuoteSpec() {
    // voice and music are described by their false case: a silent video sends false for both.
    // needsAudioSync and budgetCredits belong to compare and have no described use without it.
    return row("video_model_quote", kReadOnly, ownTool(route_tag::kWebsite),
               _obj({{"durationSec", _typed("number", "Length of the finished video, seconds.")},
                     {"shots", quoteShotsSchema()},
                     {"script", _str("The words that are spoken, to price the voice.")},
                     {"voice", _bool("false when nothing is spoken.")},
                     {"music", _bool("false when it has no music.")},
                     {"resolution", _enum({"480p", "720p"}, "Default 480p.")},
                     {"compare", _bool("Also every video model side by side.")},
                     {"needsAudioSync", _bool("With compare: the picture must follow a song or recording.")},
                     {"budgetCredits", _typed("number", "With compare: the most the user will spend on video clips.")}},
                    {"durationSec"}),
               "Price one video in one call with this account's own models: the clips, the first frames, the voice, the "
               "music, a line for your own work, and one total. Free. Call it before quoting a video: pass the finished "
               "length, the number of shots (or the shots in order) and the spoken script. Give the person the total "
               "(`say` is its line in plain words); never add prices yourself.\n"
               "compare also lists every video model side by side and which to use within budgetCredits. needsAudioSync: "
               "true for a music video or anything whose motion must follow audio: only Seedance hears audio, at 10-20x "
               "the price of Grok; without the budget, a cheaper model plus beat-sync cuts.");
}

// Meant to be called before motion prompts are written, since the answer decides their order,
// wording and length. The model id must be exact, while image_model adds a second model to the
// same answer.
ToolSpec modelGuideSpec() {
    return row("model_guide", kReadOnly, ownTool(route_tag::kWebsite),
               _obj({{"model", _str("Exact model id, e.g. \"grok-imagine/image-to-video\".")},
                     {"image_model", _str("Optional: an image model id to describe too.")}},
                    {"model"}),
               "How ONE model wants to be prompted: duration cap, prompt order, words that help or hurt, reference "
               "limits. Free. Read it before writing motion prompts for a shot, and put what it says in the brief.");
}

// Nothing is required, so an empty call is a plain listing: newest first, 20 items. Filters are
// separate fields that can be combined, and a longer result is walked by passing the returned
// nextOffset back as offset.
ToolSpec searchLibrarySpec() {
    // until runs to the end of its date, so since and until set to the same date cover that whole
    // day. The zone matters for hours: "14-18" without a timezone is 14:00 to 18:00 UTC, which is
    // 19:30 to 23:30 in Asia/Kolkata.
    return row("search_library", kReadOnly, ownTool(route_tag::kWebsite),
               _obj({{"query", _str("Words matched against title, prompt, artist, filename.")},
                     {"type", _enum({"all", "image", "video", "music", "sfx", "voice", "document"}, "\"music\" = songs.")},
                     {"since", _str("Created on/after: a date or \"today\", \"last week\", \"last 3 days\".")},
                     {"until", _str("Created before the end of this date.")},
                     {"date", _str("Within one period: \"today\", \"yesterday\", \"2026-10-06\".")},
                     {"hours", _str("Local time of day: \"morning\", \"evening\", \"14-18\".")},
                     {"timezone", _str("IANA zone, e.g. \"Asia/Kolkata\". Default UTC.")},
                     {"source", _enum({"generated", "uploaded", "board", "project", "library"}, "Where it came from.")},
                     {"project", _str("Only this project id.")},
                     {"avatar", _str("Only items for this avatar (id or name).")},
                     {"name", _str("Title contains this text.")},
                     {"musicId", _str("Exactly this song.")},
                     {"minDurationSec", _type("number")},
                     {"maxDurationSec", _type("number")},
                     {"orientation", _enum({"portrait", "landscape", "square"}, "Aspect.")},
                     {"sort", _enum({"newest", "oldest", "relevance", "longest", "shortest"},
                                    "Default: relevance with a query, else newest.")},
                     {"limit", _int("Default 20, max 60.")},
                     {"offset", _int("Next page (nextOffset).")}}),
               "List and filter the user's Quarnhold Library (everything generated, uploaded or saved: images, videos, "
               "songs, documents). Filter by type, date (since/until/date: \"today\", \"last week\", \"2026-10-06\"), "
               "hours, source, project, avatar, name, musicId, duration, orientation; sort "
               "newest/oldest/relevance/longest. Songs return musicId + title + artist.");
}

// The song can be named by id or by title, so the schema requires neither and the text asks for
// one of them. A title that matches badly yields found:false with candidates, so a caller has to
// look at found before using any lines.
ToolSpec getSongLyricsSpec() {
    // fromSec and toSec select by overlap, not by start time. With fromSec 12 and toSec 20, a line
    // running from 10 to 14 seconds is included because it ends after 12, while a line that ends
    // exactly at 12 is not.
    return row("get_song_lyrics", kReadOnly, ownTool(route_tag::kWebsite),
               _obj({{"musicId", _str("Exact song id from search_library.")},
                     {"query", _str("Song title as the person named it.")},
                     {"words", _bool("Include per-word timing. Default false.")},
                     {"fromSec", _typed("number", "Lines ending after this time.")},
                     {"toSec", _typed("number", "Lines starting before this time.")},
                     {"maxLines", _int("Default 80, max 150.")}}),
               "A song's lyric lines with start/end seconds, its duration and audio url. Pass musicId (from "
               "search_library) or the title as query; a title that does not really match returns found:false with "
               "candidates. words:true adds per-word timing.");
}

// The limit of three URLs stands in the text and in the field's description, so a new limit has to
// be written in both. The question is optional and narrows what the description should answer.
ToolSpec inspectMediaSpec() {
    return row("inspect_media", kReadOnly, tagged(route_tag::kInspect),
               _obj({{"urls", _strings("1-3 media URLs.")},
                     {"question", _str("What you want to know about it, in one line.")}},
                    {"urls"}),
               "Look at an image, a video or an audio clip and get a faithful description: subjects, composition, "
               "visible text; for audio, what is heard. 1 to 3 URLs per call. This is how you see an attachment: never "
               "download or open media with shell or Python.");
}

// Brings a linked file onto this computer, where later tools can use it without the network.
// Putting it in the cloud is a separate step through library_promote, so a fetched item must not
// be taken for one that others can open.
ToolSpec fetchToLibrarySpec() {
    // kind is for cases the file cannot settle: a spoken sound file could be music, sfx or
    // narration, so it is sent with kind "narration". For an ordinary picture it can be left out.
    return row("fetch_to_library", kSlow, device(device_tool::kFetchToLibrary),
               _obj({{"url", _str("The http(s) link of the video, picture or sound.")},
                     {"title", _str("The item's title in the library. Made from the link when left out.")},
                     {"kind", _enum({"video", "image", "music", "sfx", "render", "recording", "narration"},
                                    "What the item is for, when the file alone does not say (a sound as narration, a "
                                    "clip as a recording). Optional.")}},
                    {"url"}),
               "Download a video, picture or sound from an http(s) link onto this computer and file it in the person's "
               "local media library, so later tools use it without the network: a file they sent, a link to a clip. "
               "It does not put anything in the cloud (library_promote does), and a file already on this computer is "
               "local_files' job. Up to 8GB.");
}

// One row covers the whole player, and action decides which other fields count. Because status
// only reads while the other actions change playback or its settings, the row as a whole is not
// marked kReadOnly.
ToolSpec musicControlSpec() {
    // play can start from trackId, a queue in ids, or url. title, artist and artworkUrl go with
    // url, since such a song has no library entry to take them from. positionMs is in
    // milliseconds, unlike the seconds used elsewhere in these tools: 1:30 is 90000.
    return row("music_control", kNone, device(device_tool::kMusicControl),
               _obj({{"action", _enum({"play", "pause", "resume", "toggle", "next", "prev", "seek", "mode", "status"},
                                      "What to do. status only reads what is playing.")},
                     {"trackId", _str("For play: the id of the song in the person's library.")},
                     {"positionMs", _int("For play and seek: where to start, in milliseconds.")},
                     {"ids", _strings("For play: the songs to queue, in order, by id.")},
                     {"shuffle", _bool("For play and mode: shuffle on or off.")},
                     {"repeat", _enum({"none", "single", "all"}, "For play and mode: the repeat mode.")},
                     {"url", _str("For play, a song not in the library: its audio address.")},
                     {"title", _str("For play with url: the song's title.")},
                     {"artist", _str("For play with url: the artist.")},
                     {"artworkUrl", _str("For play with url: its cover picture.")}},
                    {"action"}),
               "Drive this computer's music player: play a song of the person's library (with a queue), pause, resume, "
               "toggle, skip to the next or previous song, seek, set shuffle and repeat, or read what is playing. Only "
               "when the person asks for it.");
}

// Takes no arguments, hence the empty object. Its result feeds render_composition: the name goes
// into `block`, and the variables listed for that block become the keys of `slots`.
ToolSpec listBlocksSpec() {
    return row("list_blocks", kReadOnly, device(device_tool::kListBlocks), _obj(Json::object()),
               "List the reusable HyperFrames blocks on this machine — the HTML templates a motion composition is built "
               "from. Metadata only: name, description, tags, the variables each takes and the aspect ratios it was "
               "built for, never the HTML (a block is a couple of hundred lines and you are choosing between candidates, "
               "not rendering them yet). Call it before writing a composition from scratch. The user's own saved blocks "
               "come first and outrank anything shipped; then Quarnhold's default set, tagged `quarnhold-default`, with "
               "names beginning `zq-`.");
}

// A saved block can be changed per render only through the variables it declares. Without them the
// slots of a later render have nothing to fill, and the same content comes out each time.
ToolSpec saveBlockSpec() {
    return row("save_block", kNone, device(device_tool::kSaveBlock),
               _obj({{"name", _str("What the user will ask for it by.")},
                     {"html", _str("The complete composition HTML.")},
                     {"description", _str("One line on what it is for.")}},
                    {"name", "html"}),
               "Save a HyperFrames composition into the user's own block library under a name they can ask for later — "
               "once they have said they like what was built, not on every render. A block is reusable through its "
               "declared `data-composition-variables`; one saved without them always renders the content baked into "
               "it.");
}

// Takes either authored html or a saved block, so the schema requires neither and the text states
// the choice. slots goes with block, and a slot that is left out is simply not drawn, which makes
// a missing key look like a design choice in the finished clip.
ToolSpec renderCompositionSpec() {
    // The frame is settled in steps: 16:9 by default, then aspect, with width and height
    // overriding aspect. A composition that declares data-width keeps it, so aspect 9:16 does not
    // turn such a composition vertical. Only with upload does the result carry a `url`, which
    // later steps outside this computer need.
    return row("render_composition", kSlow, device(device_tool::kRenderComposition),
               _obj({{"html", _str("The composition HTML. Omit if using `block`.")},
                     {"block", _str("Render this saved block by name instead. See list_blocks.")},
                     {"slots", slotsSchema()},
                     {"durationSec", _typed("number", "How long the clip lasts, in seconds. Defaults to the block's own "
                                                      "length.")},
                     {"format", _str("Output format, e.g. mp4.")},
                     {"aspect", _str("Frame shape when the composition does not declare its own: 16:9, 9:16 or 1:1. "
                                     "Defaults to 16:9. An explicit data-width on the composition always wins.")},
                     {"width", _int("Exact frame width, overriding aspect.")},
                     {"height", _int("Exact frame height, overriding aspect.")},
                     {"upload", _bool("Also put the render in the user's cloud Library and return its `url`. Needed for "
                                      "anything that leaves this computer: publishing it, or placing it in an editor "
                                      "someone opens elsewhere. Without it the render stays only in this computer's "
                                      "Quarnhold folder.")}}),
               "Render a HyperFrames composition to a video file on this machine, with the user's own GPU and CPU: no "
               "credits, no queue — prefer it over a cloud render whenever the composition is local. Renders are slow. "
               "Consider running one through `task` so the user is not left watching a frozen chat.\n"
               "Give either authored `html`, or a saved `block` by name with `slots` for the user's words and colours (a "
               "slot you leave out is not drawn). The frame is 16:9 unless the composition or `aspect` says otherwise; "
               "an explicit data-width on the composition always wins. Without `upload` the render stays only in this "
               "computer's Quarnhold folder.");
}

// Works on a whole editor project, where render_composition works on one composition. The result
// goes to the cloud Library without an upload flag, so its `url` comes back from a plain call.
ToolSpec exportProjectSpec() {
    // resolution sets the size and not the shape: 1080p on a vertical project stays vertical. Left
    // out, the project's own setting applies.
    return row("export_project", kSlow, device(device_tool::kExportProject),
               _obj({{"projectId", _str("The video project id.")},
                     {"name", _str("The file's title, e.g. \"What you can build with Quarnhold\".")},
                     {"resolution", _str("720p, 1080p or 4k. Defaults to the project's own setting; a vertical project "
                                         "exports vertical at that size.")}},
                    {"projectId"}),
               "Export a whole video-editor project to an MP4 on this machine, in the background, with the editor's own "
               "export engine and no window. The file is saved to the user's Quarnhold folder and their cloud Library "
               "(its `url` comes back); they can follow progress on the Activity card. No credits. The project id comes "
               "from `editors` or from the editor job that built the cut.");
}

// The item must be installed before render_composition is called with html that mounts it, because
// the composition finds it in this machine's render project. This is the registry, not the block
// library that list_blocks and save_block work with.
ToolSpec hyperframesAddSpec() {
    return row("hyperframes_add", kNone, device(device_tool::kHyperframesAdd),
               _obj({{"name", _str("The registry item's name.")}}, {"name"}),
               "Install a HyperFrames REGISTRY item (a block or component: charts, maps, transitions, effects, with its "
               "fonts and assets) into this machine's render project, so a composition rendered here can mount it. "
               "Search the registry first and install only what the composition uses.");
}

// The schema says only that steps is a list of objects. The actions and the fields each one takes
// are described in the text alone, so a new action or a renamed field has to be written there for
// the agent to know of it.
ToolSpec recordAppDemoSpec() {
    // An example of steps: click with target "Create", type with target "Prompt" and text "a cat",
    // then wait with ms 1000. With pauseAfterMs left out the default of 700 applies to each, so
    // these three add 2100 ms of pauses to the recording.
    return row("record_app_demo", kSlow, device(device_tool::kRecordAppDemo),
               _obj({{"url", _str("The page to open: a path such as \"/ai/video\", or a full address on the Quarnhold "
                                  "website.")},
                     {"title", _str("Name for the recording in the library.")},
                     {"aspect", _enum({"16:9", "9:16", "1:1"}, "Frame shape. 9:16 lays the app out at phone width.")},
                     {"steps", _array(_type("object"), Json::object(), "The interaction, in order.")}},
                    {"url", "steps"}),
               "Record the real Quarnhold web app being used, for a launch video or a tutorial. It opens a Quarnhold "
               "page in your signed-in Chrome, performs the steps, and saves a clean 30fps MP4 to the library plus a log "
               "of when and where every click happened (the website turns that log into zooms, a drawn cursor and "
               "captions). Only Quarnhold's own pages can be recorded.\n"
               "Each step is an object with an `action`: click, hover, type, press, scroll, wait, waitFor, navigate. "
               "click, hover, type and waitFor take `target` (visible text, aria-label or placeholder) or a CSS "
               "`selector`; type takes `text` (and `submit`, `clear`); press takes `key`; scroll takes `dy`; wait takes "
               "`ms`. Any step may carry `caption`, `pauseAfterMs` (default 700) and `optional`.");
}

} // namespace qh::tool_rows
