#include "services/device/browser/sponsor_takeover.h"
#include "platform/json_fields.h"
#include "services/device/browser/linkedin_sponsor_browser.h"

namespace qh {

bool SponsorTakeover::isBrowserTool(const QString &tool) {
    return tool == QLatin1String("mcp_call") || tool == QLatin1String("browser_use") || tool == QLatin1String("browse");
}

void SponsorTakeover::note(const QString &tool, const Json &arguments, const Json &result) {
    if (tool == QLatin1String("linkedin_sponsor_browser")) {
        if (json::isTrue(result, "stuck")) {
            const QString campaign =
                LinkedInSponsorBrowser::digits(arguments.is_object() ? arguments.value("campaign_id", Json()) : Json());
            // Another stuck result for the same campaign keeps the count: the allowance is per step.
            if (!_engaged || campaign != _campaignId) _tries = 0;
            _engaged = true;
            _campaignId = campaign;
            _lastError = json::jsonText(result, "error").trimmed();
        } else if (json::isTrue(result, "ok")) {
            _engaged = false;
        }
        return;
    }
    if (tool == QLatin1String("ads_management") && json::jsonText(arguments, "action") == QLatin1String("confirm_personal_post")) {
        _engaged = false;
        return;
    }
    // A refused call did not reach the page, so it uses none of the allowance.
    if (_engaged && isBrowserTool(tool) && !json::isTrue(result, "not_run")) ++_tries;
}

std::optional<Json> SponsorTakeover::refusal(const QString &tool) const {
    if (!_engaged || _tries < AllowedTries || !isBrowserTool(tool)) return std::nullopt;
    const QString error = QStringLiteral("Not run: the stuck LinkedIn step has had its tries on the page. Now ")
                          + LinkedInSponsorBrowser::giveUpWords(_campaignId, _lastError);
    return Json{{"success", false}, {"not_run", true}, {"error", toStd(error)}};
}

} // namespace qh
