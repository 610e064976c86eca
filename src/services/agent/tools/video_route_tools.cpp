// The six tools that make a video without an editor window: four website tools and the two
// driven on this computer, where the video is made.
#include "services/agent/tools/local_tool_rows.h"

namespace qh::tool_rows {

namespace {

// Built from the inside out: one shot first, then the list that holds it, then the whole argument
// object. The texts are what the model reads, so they also carry the defaults. In `lines`, an
// empty list and a missing one differ: [] is a shot with no words, while leaving it out means one
// line a shot.
Json videoProjectSchema() {
    Json shot = _object(
        {{"lines", _array(_type("number"), Json::object(),
                          "Which lines of the card's script this shot carries (1-based); [] for a shot with no words. "
                          "Default: one line a shot.")},
         {"seconds", _typed("number", "How long the clip is: one of the video model's lengths.")},
         {"picture", _str("The first frame, as a picture: who and what is seen, where, the light. Never words to show "
                          "on screen.")},
         {"motion", _str("How it moves: the camera and the action, in one or two sentences.")},
         {"continues", _enum({"new", "bridged", "continuous"},
                             "new = a cut (default); bridged = same scene, new angle (its first frame is made from the "
                             "shot before's last frame); continuous = no cut (it opens on that last frame).")},
         {"shows_avatar", _bool("The person (their avatar) is on screen: their pictures guide this frame.")}},
        {"seconds", "picture", "motion"}, true);
    // `shots` takes 1 to 40 entries, so an empty list falls outside the schema. `shot` is moved
    // into the array and must not be read after this. `activity_id` is not in the name list at the
    // end, because its text names the fallback, this turn's card.
    return _object({{"activity_id", _str("The video's card (lp_...). Default: this turn's card.")},
                    {"title", _str("The video's name.")},
                    {"shots", _array(std::move(shot), {{"minItems", 1}, {"maxItems", 40}})}},
                   {"title", "shots"}, true);
}

// Two lists tied together by shot number: `shots` picks what gets made and `change` carries
// corrections. With shots [2, 3] and change [{shot: 2, motion: "slow pan"}], both shots are asked
// for and the new motion belongs to shot 2.
Json videoMakeShotsSchema() {
    // Just `shot` is in the name list, so an entry can carry the one field that differs. The field
    // names match those of a shot in videoProjectSchema, apart from `shot` itself; keep the two in
    // step when renaming.
    Json change = _object({{"shot", _type("number")},
                           {"picture", _type("string")},
                           {"motion", _type("string")},
                           {"seconds", _type("number")},
                           {"shows_avatar", _type("boolean")}},
                          {"shot"}, true);
    // `retake_reason` and `keep_frame` stand beside the list, not inside it, so one value covers
    // the whole call: shots [2, 5] with one reason gives that reason for both.
    return _object({{"project_id", _type("string")},
                    {"shots", _array(_type("number"), {{"minItems", 1}}, "Shot numbers to make.")},
                    {"change", _array(std::move(change))},
                    {"retake_reason", _str("For a shot that already has a take: the failure you saw.")},
                    {"keep_frame", _bool("A retake of the clip only, on the frame the shot has.")}},
                   {"project_id", "shots"}, true);
}

// Voice, music and cover can be asked for separately or together, as `project_id` alone is in the
// name list. The voice is a plain flag because its words come from the card; music and cover are
// objects because each needs a prompt of its own.
Json videoMakeSoundSchema() {
    return _object({{"project_id", _type("string")},
                    {"voice", _bool("Speak the card's words for every shot that has some.")},
                    {"music", _object({{"prompt", _type("string")}, {"volume", _type("number")}}, {"prompt"}, true)},
                    {"cover", _object({{"prompt", _type("string")}}, {"prompt"}, true)}},
                   {"project_id"}, true);
}

// Shared by video_wait (false) and video_render (true), which differ in one property. True gives
// project_id, after and deliver; false gives project_id, after and wait_sec.
Json videoFollowSchema(bool render) {
    // Filled key by key, since the last key depends on the flag.
    Json properties = Json::object();
    properties["project_id"] = _type("string");
    properties["after"] = _str("Optional; not needed.");
    if (render)
        properties["deliver"] = _bool("After you looked at the finished file: give it to the person (the chat and the "
                                      "card show it with its cost).");
    else
        properties["wait_sec"] = _typed("number", "Optional; not needed.");
    return _object(std::move(properties), {"project_id"}, true);
}

} // namespace

// The guidance entries are joined with line breaks in the order given, and one sentence may run
// over several of them: here "its" ends the first and "length" opens the second. Insert new
// guidance at the end of a sentence, not simply between two entries.
ToolSpec videoProjectSpec() {
    return row("video_project", kNone, ownTool(route_tag::kWebsite), videoProjectSchema(),
               _withGuidance(
                   text("Start making the video the person answered on its card (\"Make it\" or \"Step by step\"), "
                        "with no editor window: a video project from the card's own script and your shot list. "
                        "Free. The words come from the card; you give each shot its lines, length, picture and "
                        "motion. The project opens in the video editor if they want it."),
                   {text("Call it after the person answered the card. Your shot list says, per shot, which card "
                         "lines it carries, its"),
                    text("length (the video model's own lengths), its first frame as a picture, how it moves, and "
                         "whether it continues"),
                    text("the shot before. The script itself is never yours to pass: it is the card's."),
                    text("Called again before any shot was made, it replaces the shot list of the same project.")}));
}

// The text promises an answer at once, with video_wait following the work, so a change to that
// flow has to be made in both descriptions. The argument names quoted in the guidance
// (`retake_reason`, `change`, `keep_frame`) must match the keys in videoMakeShotsSchema.
ToolSpec videoMakeShotsSpec() {
    return row("video_make_shots", kNone, ownTool(route_tag::kWebsite), videoMakeShotsSchema(),
               _withGuidance(
                   text("Make shots of a video_project video: each shot's first frame, then its clip, through the "
                        "same generation the editor uses (billed the same way). Answers at once; video_wait follows "
                        "them while the person's own device makes them. A shot that continues or bridges from the "
                        "one before starts when that clip exists. Paid: a frame and a clip per shot."),
                   {text("Shot 1 first; look at its frame and clip; then the others in one call (they run "
                         "together)."),
                    text("A shot that already has a take is made again only for a failure you name in retake_reason "
                         "(\"the clip came back"),
                    text("landscape\", \"a brand logo on the laptop\"), once; more takes only when the person asks. "
                         "`change` corrects that"),
                    text("shot's picture, motion or seconds first; keep_frame makes only a new clip on the frame it "
                         "has.")}));
}

// Guidance on order lives in the text alone: the schema accepts a cover request at any time, while
// the last line asks for it after shot 1 has its frame.
ToolSpec videoMakeSoundSpec() {
    return row("video_make_sound", kNone, ownTool(route_tag::kWebsite), videoMakeSoundSchema(),
               _withGuidance(
                   text("The voice, the music and the cover of a video_project video. The voice speaks the card's "
                        "own words, shot by shot, in the avatar's narration voice, timed word by word for the "
                        "captions; the music runs under the whole video; the cover is made from your words with "
                        "shot 1's frame. Answers at once; video_wait follows them while the person's own device "
                        "makes them. Paid."),
                   {text("The voice can come early: its measured length per shot shows whether a clip is long "
                         "enough for its words."),
                    text("Music only when the card says music. The cover after shot 1 has its frame.")}));
}

// The schema is written in place because it has one property. No step can be passed: the server
// picks the next review, which is why the guidance tells the model not to name one.
ToolSpec videoReviewSpec() {
    return row("video_review", kNone, ownTool(route_tag::kWebsite),
               _object({{"project_id", _type("string")}}, {"project_id"}, true),
               _withGuidance(
                   text("On a \"Step by step\" video, ask the person for the next review: the server knows which one "
                        "is next (the shot list, then shot 1, then all the shots) and puts it on the card with its "
                        "pictures and clips. Free. Their answer comes back on the card."),
                   {text("Call it when a step is ready for them; it says what is still to be made if it is too "
                         "early. Never name the step."),
                    text("After they asked for changes, make them, then call it again. \"Just finish it\" from them "
                         "hands the rest over.")}));
}

// Routed to the video driver and marked kSlow, unlike the four website rows, as a call may follow
// the video until there is something to report. The description goes in without _withGuidance, so
// it gets no guidance heading.
ToolSpec videoWaitSpec() {
    return row("video_wait", kSlow, ownTool(route_tag::kVideoDriver), videoFollowSchema(false),
               text("Where a video_project video is: each shot, the voice, music and cover, in plain words. The "
                    "video is made on the person's own device: from their desktop app or this computer it follows "
                    "the video there and answers when there is something for you (a clip to look at, a failure, a "
                    "stop, nothing left running); anywhere else it answers at once and the video moves on while "
                    "their open Quarnhold chat or desktop app follows it. Free."));
}

// Meant to be called twice for one video: first without `deliver` to make the file, then with
// deliver: true once the file has been looked at. That key exists because videoFollowSchema is
// asked for its render form here.
ToolSpec videoRenderSpec() {
    return row("video_render", kSlow, ownTool(route_tag::kVideoDriver), videoFollowSchema(true),
               text("Put a video_project video together and save the file to the person's Library. It is rendered "
                    "on the person's own device, never on our server: from their desktop app or this computer it is "
                    "put together there with no window and answers with the file when it is saved; anywhere else it "
                    "answers at once with the file once their open Quarnhold chat has made it. Free. Then look at "
                    "the file, and call it once more with deliver: true to hand it over."));
}

} // namespace qh::tool_rows
