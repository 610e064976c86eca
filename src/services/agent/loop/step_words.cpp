/*
 * Turns the raw title of an agent step into text a person can read. stepWords() passes a title on
 * to toolWords() only when it looks like a lower-case identifier; toolWords() tries a fixed table
 * first and otherwise spells the name out. An empty name gives "Working", while an empty title
 * stays empty.
 */
#include "services/agent/loop/step_words.h"
#include <QHash>
#include "platform/text/ecma_regex.h"
#include "services/device/dispatcher/device_tool_names.h"

namespace qh {

QString toolWords(const QString &name) {
    // Built once, on the first call. Keys match exactly, including case.
    static const QHash<QString, QString> table = {
        {device_tool::kRunCommand, "Running a command"},
        {device_tool::kRunPython, "Running Python"},
        {"image_generation", "Generating image"},
        {"music_generation", "Generating music"},
        {"video_generation", "Generating video"},
        {"carousel_generation", "Building carousel"},
        {"web_search", "Searching the web"},
        {"read_page", "Reading page"},
        {"journal_search", "Searching your journal"},
        {"social_media_upload", "Publishing"},
        {"social_scraper", "Reading social profile"},
        {"content_plan", "Planning content"},
        {"recordings", "Reading recordings"},
        {"reminders", "Checking reminders"},
        {"analyze_video", "Analysing video"},
        {device_tool::kBrowserUse, "Using your browser"},
        {device_tool::kLocalFiles, "Reading local files"},
        {device_tool::kRenderComposition, "Rendering on your device"},
        {device_tool::kExportProject, "Exporting on your device"},
        {device_tool::kRecordAppDemo, "Recording the app"},
        {"video_project", "Making the video project"},
        {"video_make_shots", "Making the shots"},
        {"video_make_sound", "Adding the sound"},
        {"video_review", "Asking for your review"},
        {"video_wait", "Making the video"},
        {"video_render", "Putting it together"},
    };
    if (const auto it = table.constFind(name); it != table.constEnd()) return *it;
    if (name.isEmpty()) return QStringLiteral("Working");
    // Works on a copy, since replace() changes the string in place. "send_invoice" becomes "send
    // invoice", while "__" trims to nothing and falls back to "Working" below.
    QString words = QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')).trimmed();
    if (words.isEmpty()) return QStringLiteral("Working");
    // Upper-case the first character, a whole surrogate pair when it is one.
    const qsizetype first = words.at(0).isHighSurrogate() && words.size() > 1 ? 2 : 1;
    return words.left(first).toUpper() + words.mid(first);
}

QString stepWords(const QString &title) {
    const QString t = title.trimmed();
    if (t.isEmpty()) return QString();
    static const platform::text::EcmaRegex toolLike(QStringLiteral("^[a-z][a-z0-9_]*$"));
    // "web_search" becomes "Searching the web", and a single lower-case word such as "draft"
    // counts as a name too and becomes "Draft". A space, a hyphen or a capital leaves the title as
    // written.
    return toolLike.hasMatch(t) ? toolWords(t) : t;
}

} // namespace qh
