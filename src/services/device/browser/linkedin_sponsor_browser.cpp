#include "services/device/browser/linkedin_sponsor_browser.h"
#include "platform/json_fields.h"

namespace qh {

namespace {

bool sponsorAllDigits(const QString &text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

} // namespace

QString LinkedInSponsorBrowser::giveUpWords(const QString &campaignId, const QString &error) {
    const QString idPart =
        campaignId.isEmpty() ? QString() : QStringLiteral("\"campaign_id\": \"") + campaignId + QStringLiteral("\", ");
    QString stated = error.trimmed();
    if (!stated.isEmpty() && !stated.endsWith(QLatin1Char('.')) && !stated.endsWith(QLatin1Char('!'))
        && !stated.endsWith(QLatin1Char('?')))
        stated += QLatin1Char('.');
    const QString words =
        stated.isEmpty()
            ? QStringLiteral("LinkedIn's page didn't show what was needed, so I couldn't add your post to the ad. "
                             "I removed the empty campaign, so nothing was spent.")
            : stated + QStringLiteral(" So I couldn't add your post to the ad; I removed the empty campaign, and nothing was spent.");
    return QStringLiteral("call ads_management confirm_personal_post {") + idPart
           + QStringLiteral("\"give_up\": true} (the empty paused campaign is removed, nothing was spent). Then tell the "
                            "person in at most two short sentences, in plain words, close to: \"")
           + words + QStringLiteral("\" Nothing else: no ids, no links, no code, no guesses about why.");
}

QString LinkedInSponsorBrowser::digits(const Json &value) {
    QString text = json::jsonText(&value).trimmed();
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) text = text.mid(colon + 1);
    return sponsorAllDigits(text) ? text : QString();
}

} // namespace qh
