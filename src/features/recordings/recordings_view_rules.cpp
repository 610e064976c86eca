/*
 * Turns a transcript status name into chip text, colour and icon, and supplies the footer sentence
 * and the language choices. It keeps no state. The three chip functions test the same three names
 * and end in a neutral fallback, so a new status has to be added to each of them or its chip will
 * mix the two.
 */
#include "features/recordings/recordings_view_rules.h"

#include <QVariantMap>
#include "services/recordings/model/recording_session.h"

namespace qh {

// "none" and any unknown name share the last answer.
QString RecordingsViewRules::chipText(const QString &status) {
    if (status == QLatin1String("processing")) return QStringLiteral("Transcribing…");
    if (status == QLatin1String("done")) return QStringLiteral("Transcribed");
    if (status == QLatin1String("failed")) return QStringLiteral("Failed");
    return QStringLiteral("Not transcribed");
}

QColor RecordingsViewRules::chipColor(const QString &status) {
    if (status == QLatin1String("processing")) return QColor(0xE0, 0xA1, 0x00);
    if (status == QLatin1String("done")) return QColor(0x13, 0x83, 0x4D);
    if (status == QLatin1String("failed")) return QColor(0xD6, 0x45, 0x45);
    return QColor(0x9B, 0x9B, 0x9B);
}

QString RecordingsViewRules::chipIcon(const QString &status) {
    if (status == QLatin1String("processing")) return QStringLiteral("autorenew");
    if (status == QLatin1String("done")) return QStringLiteral("check_circle");
    if (status == QLatin1String("failed")) return QStringLiteral("error");
    return QStringLiteral("notes");
}

QString RecordingsViewRules::footerText(int count) { return QStringLiteral("That's everything · ") + footerLabel(count); }

QVariantList RecordingsViewRules::languages() {
    QVariantList out;
    for (const RecordingLanguage &l : recordingLanguages())
        out.append(QVariantMap{{QStringLiteral("code"), QString::fromLatin1(l.code)}, {QStringLiteral("label"), QString::fromUtf8(l.label)}});
    return out;
}

// Walks the same table in the same order as languages(), so the result is a row of that list. The
// code is compared as well as the address, in case the lookup hands back an entry from outside the
// table. Without a match the first row is chosen.
int RecordingsViewRules::languageIndex(const QString &code) {
    const RecordingLanguage &wanted = recordingLanguageForCode(code);
    const auto &all = recordingLanguages();
    for (size_t i = 0; i < all.size(); ++i)
        if (&all[i] == &wanted || QLatin1String(all[i].code) == QLatin1String(wanted.code)) return int(i);
    return 0;
}

} // namespace qh
