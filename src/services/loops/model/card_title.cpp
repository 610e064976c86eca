/*
 * Rewrites two kinds of machine text for the person who has to decide: the title of a tool request
 * and the reason a step was held. Both functions match known English wordings and hand back text
 * they do not recognise, so a wording changed at its source simply shows up raw. Neither keeps
 * state beyond the tables and patterns built on first use.
 */
#include "services/loops/model/card_title.h"

#include <QHash>
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

// Keys must be in lower case, since permissionTitle lowers the tool name before looking it up.
const QHash<QString, QString> &toolTitles() {
    static const QHash<QString, QString> titles = {
        {QStringLiteral("gen_scene_audio"), QStringLiteral("Generate scene dialogue and audio")},
        {QStringLiteral("board_generate_media"), QStringLiteral("Generate storyboard media")},
        {QStringLiteral("img_generate"), QStringLiteral("Generate an image")},
        {QStringLiteral("image_generation"), QStringLiteral("Generate an image")},
        {QStringLiteral("create_media"), QStringLiteral("Generate media")},
        {QStringLiteral("video_generation"), QStringLiteral("Generate a video")},
        {QStringLiteral("music_generation"), QStringLiteral("Generate music")},
        {QStringLiteral("carousel_generation"), QStringLiteral("Generate the carousel")},
        {QStringLiteral("inspect_media"), QStringLiteral("Inspect reference media")},
        {QStringLiteral("render_composition"), QStringLiteral("Render the video")},
        {QStringLiteral("export_video"), QStringLiteral("Export the video")},
        {QStringLiteral("export_project"), QStringLiteral("Export the video")},
        {QStringLiteral("record_app_demo"), QStringLiteral("Record the app")},
    };
    return titles;
}

bool startsWithNoCase(const QString &text, QLatin1String prefix) {
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

QString permissionTitle(const QString &text) {
    // The tool name must be followed by its arguments or end the text as a question.
    static const EcmaRegex runTool(QStringLiteral(R"(^Run ([a-z][a-z0-9_]+)(?=\s*\(|\?\s*$))"), EcmaRegex::IgnoreCase);
    // The lookahead leaves the arguments or question mark out of the match, so they survive the
    // rewrite. "Run the tests" does not match, because neither follows "the".
    const EcmaRegex::Match m = runTool.match(text);
    if (!m.hasMatch()) return text;
    const QString tool = m.captured(1);
    const QString friendly = toolTitles().value(tool.toLower());
    // A tool without an entry keeps its name with blanks for underscores: "Run fetch_page(x)"
    // becomes "Run fetch page(x)". The copy is needed because replace changes the string in place.
    const QString words = friendly.isEmpty() ? QStringLiteral("Run ") + QString(tool).replace(QLatin1Char('_'), QLatin1Char(' '))
                                             : friendly;
    // Puts back what followed the name: "Run export_video?" becomes "Export the video?".
    return words + text.mid(m.capturedEnd(0));
}

QString plainReason(const QString &reason) {
    const QString t = reason.trimmed();
    // Only the beginning is compared, so any detail after these words is dropped from the sentence
    // shown.
    if (startsWithNoCase(t, QLatin1String("paid generation needs approval")))
        return QStringLiteral("This step uses credits, so it waits for your OK.");
    if (startsWithNoCase(t, QLatin1String("publishing needs approval")))
        return QStringLiteral("Publishing always waits for your OK.");
    if (startsWithNoCase(t, QLatin1String("this method is draft-only")))
        return QStringLiteral("Your settings keep publishing in your hands.");

    // Both amounts are carried over as written: "to 120 credits, past the 100" becomes "to 120
    // credits, over its 100-credit limit".
    static const EcmaRegex overBudget(
        QStringLiteral(R"(^This would take the run to ([0-9.]+) credits, past the ([0-9.]+) this method allows\.?$)"),
        EcmaRegex::IgnoreCase);
    if (const EcmaRegex::Match m = overBudget.match(t); m.hasMatch())
        return QStringLiteral("This would bring the task to ") + m.captured(1) + QStringLiteral(" credits, over its ")
               + m.captured(2) + QStringLiteral("-credit limit.");

    // The lazy part stops at the first " — not ", and what follows up to the final full stop is
    // taken as the destination. This pattern is case-sensitive, unlike the other checks.
    static const EcmaRegex notPreauthorized(QStringLiteral(R"(^This method preauthorizes [\s\S]*? — not ([\s\S]+)\.$)"));
    if (const EcmaRegex::Match m = notPreauthorized.match(t); m.hasMatch())
        return QStringLiteral("Publishing to ") + m.captured(1) + QStringLiteral(" is not pre-approved in your settings.");

    // Has to follow the pattern above, which shares its opening words: a reason that names the
    // refused destination should be answered with that name.
    if (startsWithNoCase(t, QLatin1String("this method preauthorizes specific destinations")))
        return QStringLiteral("Publishing without a named destination waits for your OK.");
    return t;
}

} // namespace qh
