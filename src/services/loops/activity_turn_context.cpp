/*
 * Builds the text an agent reads about its card, and pulls the person's answer back out of a
 * prompt. activityTurnContext writes a heading, one line of JSON about the task, an optional
 * hand-over paragraph and the standing instructions with the card id filled in.
 * videoEpisodeParagraph gives a further paragraph that changes some of those instructions, so it
 * has to follow them. personAnswerOf works on the prompt alone, and the two tests at the end read
 * the card's JSON. Nothing here keeps state between calls.
 */
#include "services/loops/activity_turn_context.h"

#include <QRegularExpression>
#include <QStringList>

#include "platform/json_fields.h"

namespace qh::run_context {

namespace {

const QString kHandedOver = QString::fromUtf16(
        u"This task was handed over (authorization.generation = true: the person said \"Make it\", or a series runs on its own): make it straight through as MAKING A VIDEO says for \"Make it\", then report. Its only questions are the review its brief asks for and publishing (authorization.publish = \"ask\" means ask first).\n");

// {id} stands for the card id.
const QString kAfterJson = QString::fromUtf16(
        u"Continue this task using its saved plan and the latest user answer or editor result below.\n"
        u"If the message below begins \"You asked me:\", it is the person's ANSWER to a question you already asked: that question is settled. Act on the answer and never ask it — or a rephrasing of it — again, even if original_brief says to ask it; asking was already done.\n"
        u"Use activity_run with activity_id=\"{id}\" to update this card. Do not create another coordinator or search loops/sessions to rediscover it.\n"
        u"When the requested draft is ready and the user requested review, call activity_run(action=\"wait\", activity_id=\"{id}\", needs=<specific review question>, options=<short choices>). Include the saved editor link in the question. This saves the decision on Activity and ends the turn until the user answers.\n"
        u"In a video brief, a shot boundary is NEW SHOT (it blends in with a short crossfade) or CONTINUOUS. Never write \"hard cut\" or \"cut\" in a brief unless the person used those words — the editor removes the blend for it, and the person asked for blends.\n"
        u"A finished VIDEO asks for publish only once it has its cover: for one made with the video_* tools, video_make_sound's cover; for one made in the video editor, its own cover step (manage_project make_cover). Publishing refuses a video without one.\n"
        u"PUBLISHING A FINISHED VIDEO: once it is rendered and has its cover, call publish(action=\"publish_video\", activity_id=\"{id}\", project_id=<the video project>, title=<title>, caption=<audience-facing caption>). With authorization.publish = \"preauthorized\" it publishes at once; then complete the card with the link. With \"ask\" (or no authorization) it returns awaiting_approval: Publish / Not now is on this card and in a notification, and their answer publishes or closes the card — say so in one sentence and end your turn; do not complete, fail or wait on the card. Never use activity_run wait for a publish decision. A new or regenerated cover (\"redo the cover\", \"show the avatar from their own photos\") is the same step: for a video made with the video_* tools, video_make_sound with cover again; for one made in the video editor, ask_editor(editor: \"studio\") on the VIDEO project's own doc_id asking for make_cover with force — never the image editor, which cannot open a video project.\n"
        u"If more authorized work remains, delegate only that next step. If the requested outcome is complete and no review is pending, call activity_run(action=\"complete\", activity_id=\"{id}\", detail=<one or two plain sentences for the user: the answer they asked for, or what was done>). That sentence is the reply they read, so never leave it out.\n"
        u"Editor completion receipts are evidence of saved work. Do not rediscover plugins, editors or documents just to acknowledge a receipt; inspect further only for a concrete missing requirement. Never publish or schedule without the user's authorization.\n");

// Refers to "the editor and cover lines above", meaning those in kAfterJson, so it makes sense
// only after that text. Its {id} marks are filled in by videoEpisodeParagraph.
const QString kEpisode = QString::fromUtf16(
        u"THIS CARD IS AN EPISODE OF A JOB THE PERSON SET UP. Its brief (original_brief, or the message below on its first run) is the method: the video is made with the video_* tools as MAKING A VIDEO says, with no board and no editor, and the brief alone decides when to ask the person; the guided video's stops, the review step and the editor and cover lines above do not apply to it. Never open a board or an editor for it and never call ask_editor. Its one question about the script and the price is the video's own card (activity_run wait with video, activity_id=\"{id}\"); when that answers chosen \"make_it\" (the job's standing yes), carry on at once with no question. Anything else the brief says to ask goes on this card too: activity_run(action=\"wait\", activity_id=\"{id}\", needs=<the question, with the words it is about in it>, options=<short choices>). The brief's publish step ends the run: the Publish card it raises (or the post itself, when the job posts by itself) is the one request, so never also ask for a review of the finished video; once it is done or waiting on that card, end the turn as the brief says.\n");

// The start of the heading above words the person added during a run. personAnswerOf finds
// additions by this exact text, so it must agree with the heading in the prompt.
const QString kAdded = QStringLiteral("THE PERSON ADDED, while this task");

} // namespace

QString activityTurnContext(const Json &authorization, const Json &context, const QString &cardId,
                            const QString &prompt, const Json &run, const QString &title) {
    // A run that is not an object becomes an empty one, so the lookups below fall to their
    // defaults and need no further tests.
    const Json runMap = run.is_object() ? run : Json::object();
    const QString brief = json::scalarText(runMap, "prompt").trimmed();
    const bool hasAuth = authorization.is_object();
    const bool handedOver = hasAuth && json::isTrue(authorization, "generation");
    Json task = Json::object();
    task["activity_id"] = cardId.toStdString();
    task["title"] = title.toStdString();
    // The brief is left out when it equals the prompt apart from outer white space, as the agent
    // would otherwise read the same text twice. When a later prompt is an answer such as "blue",
    // the brief differs and is included.
    if (!brief.isEmpty() && brief != prompt.trimmed()) task["original_brief"] = brief.toStdString();
    const Json *stages = json::member(runMap, "stages");
    // The keys stages, stage and executor_device are present in the JSON even when the run lacks
    // them, with [], 0 and "" as their defaults.
    task["stages"] = stages ? *stages : Json::array();
    const Json *stage = json::member(runMap, "stage");
    task["stage"] = stage ? *stage : Json(0);
    task["context"] = context;
    // Without an authorization object the key is absent, which the instructions treat as "no
    // authorization": publishing then asks first.
    if (hasAuth) task["authorization"] = authorization;
    const Json *executor = json::member(runMap, "executor_device");
    task["executor_device"] = executor ? *executor : Json("");
    QString out = QStringLiteral("CURRENT ACTIVITY TASK\n");
    // The dump has no indentation and escapes line breaks inside strings, so the task takes
    // exactly one line of the text.
    out += QString::fromStdString(task.dump()) + u'\n';
    if (handedOver) out += kHandedOver;
    // Replaces the marks in a copy, because the constant is shared by later calls for other cards.
    out += QString(kAfterJson).replace(QStringLiteral("{id}"), cardId);
    return out;
}

QString videoEpisodeParagraph(const QString &cardId) { return QString(kEpisode).replace(QStringLiteral("{id}"), cardId); }

// Looks for a "My answer: " line first and falls back to the words added during the task. Returns
// an empty string when the prompt holds neither.
QString personAnswerOf(const QString &prompt) {
    // A notification turn carries no answer to the card, so it is skipped unless the person also
    // added something.
    if (prompt.contains(QStringLiteral("This turn is a NOTIFICATION: the person is driving this chat")) && !prompt.contains(kAdded))
        return {};
    // The label must begin the prompt or a line. The capture runs to the end of the prompt, line
    // breaks included, so an answer of several paragraphs is kept whole.
    static const QRegularExpression mark(QStringLiteral("(?:^|\n)My answer: ([\\s\\S]+)$"));
    QString answer;
    if (const QRegularExpressionMatch m = mark.match(prompt); m.hasMatch()) {
        answer = m.captured(1);
        // Additions after the answer are cut off: "My answer: yes", a blank line and "THE PERSON
        // ADDED, while this task..." gives "yes".
        const qsizetype cut = answer.indexOf(QStringLiteral("\n\n") + kAdded);
        if (cut >= 0) answer = answer.left(cut);
        answer = answer.trimmed();
    }
    // Also reached when the label was found but only white space was left after the cut and trim.
    if (answer.isEmpty()) {
        const qsizetype at = prompt.indexOf(kAdded);
        if (at < 0) return {};
        // The heading's own line is skipped. When it is the last line of the prompt, nothing
        // follows and the answer stays empty.
        const qsizetype lineEnd = prompt.indexOf(u'\n', at);
        QStringList kept;
        if (lineEnd >= 0) {
            for (QString line : prompt.mid(lineEnd + 1).split(u'\n')) {
                line = line.trimmed();
                // Takes off one list dash: the lines "- use blue" and "- shorter" become "use
                // blue" and "shorter", joined by a line break. Blank lines are dropped.
                if (line.startsWith(u'-')) line = line.mid(1).trimmed();
                if (!line.isEmpty()) kept << line;
            }
        }
        answer = kept.join(u'\n');
    }
    // Bounds the result to 2000 UTF-16 units, whichever way it was found.
    return answer.size() > 2000 ? answer.left(2000) : answer;
}

// A card belongs to a series when series_loop_id is not blank. It then counts as a video episode
// unless its context says plan_kind "posts", so a card without a context is one too.
bool isVideoEpisode(const Json &cardMap) {
    if (!cardMap.is_object()) return false;
    if (json::scalarText(cardMap, "series_loop_id").trimmed().isEmpty()) return false;
    const Json *context = json::object(json::member(cardMap, "context"));
    return !(context && json::scalarText(*context, "plan_kind") == QLatin1String("posts"));
}

// True when agent_task.requires lists "video_driver". A missing or wrongly typed level on the way
// there gives false.
bool drivesVideo(const Json &cardMap) {
    const Json *task = cardMap.is_object() ? json::object(json::member(cardMap, "agent_task")) : nullptr;
    // The trailing underscore is needed because requires is a keyword since C++20.
    const Json *requires_ = task ? json::array(json::member(*task, "requires")) : nullptr;
    if (!requires_) return false;
    for (const Json &entry : *requires_)
        if (json::scalarText(&entry) == QLatin1String("video_driver")) return true;
    return false;
}

} // namespace qh::run_context
