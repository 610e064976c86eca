/*
 * Builds the system note for the turn after an interrupted one, in a fixed order: who stopped it,
 * the old request in quotes, the open steps if there are any, then the instruction to answer only
 * the new message.
 */
#include "services/agent/loop/unfinished_note.h"
#include "platform/text/ecma_regex.h"
#include "platform/text/text_forms.h"

namespace qh {

QString unfinishedNote(const QString &request, const QStringList &openSteps, bool stoppedByPerson) {
    static const platform::text::EcmaRegex space(QStringLiteral("\\s+"), platform::text::EcmaRegex::Global);
    // Runs of whitespace, line breaks included, become one space, so a multi-line request sits on
    // one line inside the quotes.
    QString asked = space.replace(request, QStringLiteral(" ")).trimmed();
    // A request of 200 UTF-16 units stays whole; one of 201 is cut at 199, leaving room for the
    // ellipsis.
    if (asked.size() > 200) asked = platform::text::cutUtf16(asked, 199) + QStringLiteral("…");

    QString steps;
    if (!openSteps.isEmpty()) {
        QStringList quoted;
        for (const QString &title : openSteps) quoted << QLatin1Char('"') + title + QLatin1Char('"');
        steps = QStringLiteral(" Steps left open: ") + quoted.join(QStringLiteral(", ")) + QLatin1Char('.');
    }

    QString note = stoppedByPerson ? QStringLiteral("The person stopped your previous turn before it finished.")
                                   : QStringLiteral("Your previous turn was stopped before it finished.");
    note += QStringLiteral(" It had been asked: \"") + asked + QStringLiteral("\".");
    note += steps;
    note += QStringLiteral(" The message you have now is a NEW request: answer it, and only it. Do NOT carry on with "
                           "the unfinished work unless this message asks you to.");
    // A person who pressed stop already knows the turn ended, so only other interruptions are
    // reported.
    if (!stoppedByPerson)
        note += QStringLiteral(" Tell the person ONCE, in one line at the end of your reply, that you stopped before "
                               "finishing it and that they can ask you to carry on.");
    return note;
}

} // namespace qh
