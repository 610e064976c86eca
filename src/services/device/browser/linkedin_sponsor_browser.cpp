/*
 * Holds the rules and wording for sponsoring a LinkedIn post in four steps, without driving the
 * browser itself. Before a run, the arguments are checked, compared with the approved card and
 * reshaped for the routine; after it, the result becomes an answer that names the next call, or
 * instructions for finishing a stuck step by hand. Separate guards refuse tool calls that touch
 * launch or spending controls, and scripts during such a manual finish. Ids and post links are
 * reduced to one form before they are compared, so different spellings of the same thing agree.
 * Between calls only compiled patterns and fixed tables are kept.
 */
#include "services/device/browser/linkedin_sponsor_browser.h"
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <map>
#include "platform/json_fields.h"

namespace qh {

namespace {

// Accepts ASCII digits only, unlike QChar::isDigit, which also takes digits of other scripts. The
// empty text is refused, so a missing id cannot pass as a number.
bool sponsorAllDigits(const QString &text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Missing and null members both read as the empty text, so callers need a single isEmpty test. A
// value that is not a string, such as the number 42, comes back in its JSON text form.
QString sponsorText(const Json &map, std::string_view key) {
    const Json *v = json::member(map, key);
    if (!v || v->is_null()) return {};
    return v->is_string() ? json::text(v) : json::jsonText(v);
}

// The cache is keyed by the pointer, not by the characters, so pass one of the constants below and
// not a temporary buffer. The caseless flag counts only when a pointer is first seen; later calls
// get the pattern as it was compiled then. Each thread has its own map, so no lock is needed, and
// std::map keeps the returned reference valid when more patterns are added.
const QRegularExpression &sponsorPattern(const char *pattern, bool caseless = true) {
    // One compiled pattern per literal.
    static thread_local std::map<const char *, QRegularExpression> cache;
    auto found = cache.find(pattern);
    if (found == cache.end())
        found = cache
                    .emplace(pattern, QRegularExpression(QString::fromUtf8(pattern),
                                                         caseless ? QRegularExpression::CaseInsensitiveOption
                                                                  : QRegularExpression::NoPatternOption))
                    .first;
    return found->second;
}

const char *kSponsorCampaignManager = R"(linkedin\.com/campaignmanager)";
// Matched against a control's label from its start: "Launch", "Review & Launch", "Edit daily
// budget" and "Bidding" match, while "Relaunch" does not.
const char *kSponsorSpendControl =
    R"(^(review\s*&\s*)?launch\b|^((edit|set|change|update)\s+)?((daily|lifetime|total)\s+)?budget\b|^bid(ding|s)?\b|^bid strategy\b)";
// Searched anywhere in a script, so it is stricter about "launch": the word counts only after
// "review &" or directly between quote marks. "budget" and "bid" count wherever they stand as
// whole words.
const char *kSponsorSpendInScript = R"(review\s*&\s*launch|["'`]\s*launch(\s+campaign)?\s*["'`]|\bbudget\b|\bbid(ding)?\b)";
const char *kSponsorMemberPost = R"(^https://(www\.|[a-z]{2}\.)?linkedin\.com/posts/([^/\s?#]+)/?$)";
const char *kSponsorShortPost = R"(^https://lnkd\.in/p/([A-Za-z0-9_-]+)/?$)";
const char *kSponsorBareHost = R"(^((www\.|[a-z]{2}\.)?linkedin\.com|lnkd\.in)/)";
// Anchored at both ends: a further parameter, another host or a consentId that is not a number
// makes the link fail.
const char *kSponsorConsent = R"(^https://www\.linkedin\.com/sponsorship-permissions\?consentId=\d+$)";
// Stops at a quote or a backslash as well as at a blank, because it is applied to serialized JSON,
// where those characters end or escape the text around an address.
const char *kSponsorAddress = R"(https?://[^\s"\\]+)";

// A tool listed here skips the spending guard before its arguments are looked at, so nothing that
// can press, type or run a script belongs in it. Entries must be lower-case, since the tool name
// is lower-cased before the lookup.
const QStringList kSponsorReadOnlyTools = {"snapshot", "read",    "grep",           "screenshot",       "tabs",
                                    "wait",     "history", "diff",           "pdf",              "windows",
                                    "browser_target", "browser_profiles", "name_session", "navigate"};

const QString kSponsorSpendRefusal = QStringLiteral(
    "Refused: in LinkedIn Campaign Manager the agent never presses Launch or Review & Launch and never changes a "
    "budget or a bid. The campaign stays paused; the person starts it with Activate in Quarnhold. Do not try another "
    "way.");

// These words are set into the middle of a sentence in takeoverRules, so they start in lower case
// and have no full stop. An unknown step is returned as it is.
QString sponsorTaskWords(const QString &step) {
    if (step == QLatin1String("find")) return QStringLiteral("find the post in the campaign's content library");
    if (step == QLatin1String("request"))
        return QStringLiteral("ask LinkedIn to sponsor the post (LinkedIn members, search its link, \"Request approval\", "
                              "\"Send request\"), then read its approval link on the \"Requests\" tab (\"Copy request "
                              "link\")");
    if (step == QLatin1String("approve"))
        return QStringLiteral("approve the request on its approval page (\"Approve request\", then \"Approve\")");
    if (step == QLatin1String("attach"))
        return QStringLiteral("tick the approved post's row and press \"Add to ad set\", until the campaign's page says "
                              "it has the ad");
    return step;
}

} // namespace

// Lets a plain id and a URN compare as equal: 55 and "urn:li:sponsoredCampaign:55" both give "55".
// "55a" gives the empty text, which callers treat as no id.
QString LinkedInSponsorBrowser::digits(const Json &value) {
    QString text = json::jsonText(&value).trimmed();
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) text = text.mid(colon + 1);
    return sponsorAllDigits(text) ? text : QString();
}

// Each upper-case letter gets its own underscore, so a run of capitals is split too: "pageID"
// becomes "page_i_d".
QString LinkedInSponsorBrowser::_snake(const QString &key) {
    QString out;
    for (const QChar c : key) {
        if (c.isUpper()) out += QLatin1Char('_') + c.toLower();
        else out += c;
    }
    return out;
}

// Also serves as the test for a known step: " Find " gives "linkedin_sponsor_find", and a word
// outside the list gives none, so no routine name is built from free text.
std::optional<QString> LinkedInSponsorBrowser::routineFor(const QString &step) {
    const QString s = step.trimmed().toLower();
    for (const char *known : {"find", "request", "approve", "attach"})
        if (s == QLatin1String(known)) return QStringLiteral("linkedin_sponsor_") + s;
    return std::nullopt;
}

// An unknown step counts as changing something, which is the stricter answer.
bool LinkedInSponsorBrowser::changesSomething(const QString &step) { return step.trimmed().toLower() != QLatin1String("find"); }

bool LinkedInSponsorBrowser::isConsentUrl(const QString &text) {
    return sponsorPattern(kSponsorConsent, false).match(text.trimmed()).hasMatch();
}

std::optional<QString> LinkedInSponsorBrowser::normalizePostUrl(const QString &link) {
    QString url = link.trimmed();
    // This has to come before the query is cut off, because an activity URN may sit in the query.
    // The decoded copy catches the escaped form "urn%3Ali%3Aactivity".
    if (url.contains(QLatin1String("feed/update")) ||
        QString::fromUtf8(QByteArray::fromPercentEncoding(url.toUtf8())).contains(QLatin1String("urn:li:activity")))
        return std::nullopt;
    if (!url.contains(QLatin1String("://")) && sponsorPattern(kSponsorBareHost).match(url.toLower()).hasMatch())
        url = QStringLiteral("https://") + url;
    url = url.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0).trimmed();
    if (const QRegularExpressionMatch m = sponsorPattern(kSponsorMemberPost).match(url); m.hasMatch())
        return QStringLiteral("https://www.linkedin.com/posts/") + m.captured(2);
    if (const QRegularExpressionMatch m = sponsorPattern(kSponsorShortPost).match(url); m.hasMatch())
        return QStringLiteral("https://lnkd.in/p/") + m.captured(1);
    return std::nullopt;
}

// The checks run from the step to the ids, the post link, the avatar and the consent link, and the
// first failure is the one reported. Each text tells the agent where to get the right value, so it
// can correct the call itself.
std::optional<QString> LinkedInSponsorBrowser::checkArgs(const QString &step, const Json &arguments) {
    if (!routineFor(step)) return QStringLiteral("step must be one of: find, request, approve, attach.");
    if (digits(json::valueOf(arguments, "account_id")).isEmpty() || digits(json::valueOf(arguments, "campaign_id")).isEmpty())
        return QStringLiteral("account_id and campaign_id are needed: use browser_steps.args from ads_management "
                              "promote_media.");
    if (!normalizePostUrl(sponsorText(arguments, "post_url")))
        return QStringLiteral("post_url must be the post's own link from \"Copy link to post\" "
                              "(https://www.linkedin.com/posts/... or https://lnkd.in/p/...). A feed/update link does not "
                              "work.");
    // "find" only looks, so it may run without an avatar.
    if (changesSomething(step) && sponsorText(arguments, "avatar_id").trimmed().isEmpty())
        return QStringLiteral("avatar_id is needed for this step: use browser_steps.args from ads_management promote_media.");
    // Compared without trimming or lower-casing, so the caller must hand in the step already in
    // that form; otherwise "Approve" would skip the consent link check.
    if (step == QLatin1String("approve") && !isConsentUrl(sponsorText(arguments, "consent_url")))
        return QStringLiteral("approve needs consent_url: the link the \"request\" step returned "
                              "(https://www.linkedin.com/sponsorship-permissions?consentId=...).");
    return std::nullopt;
}

// Meant for arguments that checkArgs has accepted: an id or link that cannot be read is passed on
// as an empty text here, not refused.
Json LinkedInSponsorBrowser::routineArgs(const Json &arguments) {
    Json a = Json::object();
    a["account"] = toStd(digits(json::valueOf(arguments, "account_id")));
    a["campaign"] = toStd(digits(json::valueOf(arguments, "campaign_id")));
    a["postUrl"] = toStd(normalizePostUrl(sponsorText(arguments, "post_url")).value_or(QString()));
    // The optional members are added only when they hold text, so the routine sees an absent key
    // and not an empty value.
    const QString consent = sponsorText(arguments, "consent_url").trimmed();
    if (!consent.isEmpty()) a["consentUrl"] = toStd(consent);
    const QString author = sponsorText(arguments, "author_name").trimmed();
    if (!author.isEmpty()) a["authorName"] = toStd(author);
    return a;
}

// Approval is tied to the account, the campaign and the post together; a card that differs in one
// of them does not cover the call. The refusal says which part differs, or repeats the card's own
// message when it is not approved.
std::optional<QString> LinkedInSponsorBrowser::grantRefusal(const Json &card, const Json &arguments) {
    if (json::isTrue(card, "approved")) {
        // Both sides go through digits, so a card holding a URN matches a call holding the bare
        // number.
        const bool sameIds = digits(json::valueOf(card, "account_id")) == digits(json::valueOf(arguments, "account_id")) &&
                             digits(json::valueOf(card, "campaign_id")) == digits(json::valueOf(arguments, "campaign_id"));
        if (sameIds) {
            const std::optional<QString> mine = normalizePostUrl(sponsorText(arguments, "post_url"));
            const std::optional<QString> theirs = normalizePostUrl(sponsorText(card, "post_url"));
            // The test of mine is needed: two links that cannot be normalized are both empty
            // optionals and would compare as equal.
            if (mine && mine == theirs) return std::nullopt;
            const QString named = theirs.value_or(QStringLiteral("(none named)"));
            return QStringLiteral("Nothing was done on LinkedIn: the approved card is for the post ") + named +
                   QStringLiteral(", not this one.");
        }
        const QString account = sponsorText(card, "account_id"), campaign = sponsorText(card, "campaign_id");
        return QStringLiteral("Nothing was done on LinkedIn: the approved card is for ad account ") +
               (account.isEmpty() ? QStringLiteral("(none named)") : account) + QStringLiteral(", campaign ") +
               (campaign.isEmpty() ? QStringLiteral("(none named)") : campaign) + QStringLiteral(", not this one.");
    }
    // The card's message is preferred and its error is the fallback; with neither, the brackets
    // are left out of the sentence.
    QString said = sponsorText(card, "message").trimmed();
    if (said.isEmpty()) said = sponsorText(card, "error").trimmed();
    return QStringLiteral("Nothing was done on LinkedIn: no approved card names this campaign for your own post") +
           (said.isEmpty() ? QString() : QStringLiteral(" (") + said + QStringLiteral(")")) +
           QStringLiteral(". Make the ad with ads_management promote_media first; its card is the yes.");
}

// The ids are those of single actions inside a routine, not the four tool steps. Several share one
// text, so the progress line stays the same while a routine moves through them.
QString LinkedInSponsorBrowser::stepWords(const QString &id) {
    static const std::map<QString, QString> words{
        {"link", "Opening your post"},
        {"open", "Opening LinkedIn Campaign Manager"},
        {"members", "Finding your post"},
        {"search", "Finding your post"},
        {"report", "Finding your post"},
        {"request", "Asking LinkedIn to sponsor your post"},
        {"send", "Asking LinkedIn to sponsor your post"},
        {"copy", "Getting the approval link"},
        {"consent", "Approving it as you"},
        {"approve", "Approving it as you"},
        {"auto", "Approving it as you"},
        {"confirm", "Approving it as you"},
        {"select", "Adding your post to the campaign"},
        {"add", "Adding your post to the campaign"},
    };
    const auto found = words.find(id);
    return found == words.end() ? QStringLiteral("Working in LinkedIn") : found->second;
}

QString LinkedInSponsorBrowser::stepSubject(const QString &step) {
    const QString s = step.trimmed().toLower();
    if (s == QLatin1String("find")) return QStringLiteral("finding your post");
    if (s == QLatin1String("request")) return QStringLiteral("asking LinkedIn to sponsor your post");
    if (s == QLatin1String("approve")) return QStringLiteral("approving it as you");
    if (s == QLatin1String("attach")) return QStringLiteral("adding your post to the campaign");
    return {};
}

// Builds the instructions from the run's own report: where it stopped, what it saw and which page
// is still open. The limits name the campaign, account and post again, so they stand in the same
// text as the freedom to act by hand.
QString LinkedInSponsorBrowser::takeoverRules(const QString &step, const Json &arguments, const Json &run) {
    const QString account = digits(json::valueOf(arguments, "account_id"));
    const QString campaign = digits(json::valueOf(arguments, "campaign_id"));
    const QString given = sponsorText(arguments, "post_url");
    // A link that cannot be normalized is shown as given, so the rules still name the post.
    const QString post = normalizePostUrl(given).value_or(given);
    const Json *page = json::member(run, "pageId");
    const bool hasPage = page && !page->is_null();
    const QString pageId = hasPage ? json::jsonText(page) : QString();
    // "attach" is checked through ads_management, which looks at the campaign's ads; the other
    // steps are checked by running the same step again.
    const QString closing =
        step == QLatin1String("attach")
            ? QStringLiteral("Then call ads_management confirm_personal_post {\"campaign_id\": \"") + campaign +
                  QStringLiteral("\"} to check it.")
            : QStringLiteral("Then call linkedin_sponsor_browser step \"") + step +
                  QStringLiteral("\" again with the same arguments to check it (it does not repeat what is done).");
    // This is the action inside the routine, such as "send"; the tool step's name stands in when
    // the run gives none.
    const QString stoppedAt = sponsorText(run, "step");
    QStringList lines;
    lines << QStringLiteral("The \"") + step + QStringLiteral("\" step stopped at \"") +
                 (stoppedAt.isEmpty() ? step : stoppedAt) + QStringLiteral("\": ") + sponsorText(run, "error");
    if (const QString url = sponsorText(run, "url"); !url.isEmpty())
        lines << QStringLiteral("Its page is still open: ") + url +
                     (hasPage ? QStringLiteral(" (BrowserOS page ") + pageId + QStringLiteral(")") : QString()) +
                     QStringLiteral(".");
    if (const QString saw = sponsorText(run, "saw"); !saw.isEmpty()) lines << QStringLiteral("It saw: ") + saw + QStringLiteral(".");
    lines << QStringLiteral("Finish only this step yourself, now in this turn, on that page through mcp_call in BrowserOS: ") +
                 sponsorTaskWords(step) + QStringLiteral(". ") + closing;
    // Without a page id there is nothing to point the calls at, so both this line and the id in
    // the line about the open page are left out.
    if (hasPage)
        lines << QStringLiteral("Your browseros-neo calls reach that page as they are: start with snapshot on page ") + pageId +
                     QStringLiteral(". Do not switch profiles, open a window or open another tab.");
    lines << QStringLiteral("If this turn ends first (they stop it, or come back later and say carry on), that page is gone: "
                            "start again with linkedin_sponsor_browser (step \"find\", then the step it names), never by "
                            "hand.");
    lines << QStringLiteral("Look with snapshot, and press a control with act on its ref (a button LinkedIn shows as "
                            "disabled may still take focus and Enter). Do not run scripts in the page: each needs the "
                            "person's OK and shows them code.");
    lines << QStringLiteral("Never look for the post anywhere else (search, profile, feed, another link): this link is the "
                            "one they approved. If the page shows nothing to act on for it, give up. You have a few "
                            "browser calls for this.");
    lines << QStringLiteral("Limits: only campaign ") + campaign + QStringLiteral(" in ad account ") + account +
                 QStringLiteral(", only the post ") + post +
                 QStringLiteral(". Never press Launch or Review & Launch, never change a budget, a bid, the audience or "
                                "the schedule, never request, approve or add any other post. If a sign-in, a code or a "
                                "captcha appears, stop and tell the person what to do.");
    return lines.join(QLatin1Char('\n'));
}

// Turns a run into the tool's result. A failed run ends in one of three ways: stuck, with takeover
// rules; waiting for the person; or a plain failure with the give-up words. A successful run gets
// the fields of its step and, in "next", the one call to make.
Json LinkedInSponsorBrowser::answer(const QString &step, const Json &run, const Json &arguments) {
    const QString campaign = digits(json::valueOf(arguments, "campaign_id"));
    const bool ok = json::isTrue(run, "ok");
    Json out{{"ok", ok}, {"step", toStd(step)}};
    // Only members that are present and not null are copied, with names changed from "signIn" to
    // "sign_in", so the agent does not see empty fields.
    for (const char *key : {"error", "needsUser", "signIn", "refused", "steps"})
        if (const Json *v = json::member(run, key); v && !v->is_null()) out[toStd(_snake(QString::fromLatin1(key)))] = *v;
    const QString giveUp = QStringLiteral("If it cannot be finished: ") + giveUpWords(campaign, sponsorText(run, "error"));
    if (!ok) {
        // Tested before needsUser, so a run that reports both still gets the takeover rules.
        if (json::isTrue(run, "stuck")) {
            out["stuck"] = true;
            out["stopped_at"] = toStd(sponsorText(run, "step"));
            out["saw"] = toStd(sponsorText(run, "saw"));
            out["url"] = toStd(sponsorText(run, "url"));
            out["page_id"] = json::valueOf(run, "pageId");
            out["takeover"] = toStd(takeoverRules(step, arguments, run));
            out["if_it_cannot_be_finished"] = toStd(giveUp);
            return out;
        }
        // Here the person has to act first, so no give-up words are added; they would invite the
        // agent to remove the campaign.
        if (json::isTrue(run, "needsUser")) return out;
        out["if_it_cannot_be_finished"] = toStd(giveUp);
        return out;
    }
    if (step == QLatin1String("find")) {
        const bool approved = json::isTrue(run, "approved");
        out["found"] = json::isTrue(run, "found");
        out["approved"] = approved;
        out["rows"] = json::valueOf(run, "rows");
        out["next"] = approved ? "It is approved: run step \"attach\"." : "It is not approved yet: run step \"request\".";
    } else if (step == QLatin1String("request")) {
        // A request can find the post already approved; there is then no consent link to follow,
        // and "approve" is skipped.
        if (json::isTrue(run, "approved")) {
            out["approved"] = true;
            out["next"] = "It is already approved: run step \"attach\".";
        } else {
            const QString consent = sponsorText(run, "consentUrl");
            out["requested"] = true;
            out["already_requested"] = json::isTrue(run, "alreadyRequested");
            out["consent_url"] = toStd(consent);
            out["next"] = toStd(QStringLiteral("Run step \"approve\" with consent_url \"") + consent + QStringLiteral("\"."));
        }
    } else if (step == QLatin1String("approve")) {
        // The run can be ok although nothing was approved: the browser is signed in as someone
        // else, and the approval link has to go to the author.
        if (json::isTrue(run, "notAuthor")) {
            out["approved"] = false;
            out["not_author"] = true;
            out["signed_in_as"] = toStd(sponsorText(run, "signedInAs"));
            out["next"] = "This browser is signed in as someone other than the post's author, so nothing was approved. "
                          "Give the person the approval link (consent_url) to send to the author; once the author "
                          "approves, run step \"attach\".";
        } else {
            out["approved"] = true;
            out["auto_approve_future"] = json::isTrue(run, "autoApprove");
            out["next"] = "Run step \"attach\".";
        }
    } else if (step == QLatin1String("attach")) {
        // The routine's own view is passed on, but "next" still asks for a confirmation, because
        // LinkedIn's list of ads has the final word.
        out["attached"] = json::isTrue(run, "attached");
        out["ads_in_set"] = json::valueOf(run, "adsInSet");
        out["next"] = toStd(QStringLiteral("Now call ads_management confirm_personal_post {\"campaign_id\": \"") + campaign +
                            QStringLiteral("\"}: LinkedIn's own list of the campaign's ads decides whether it worked. "
                                           "Then they press Activate in Ads."));
    }
    return out;
}

// Joins the call that gives up with the sentence for the person. An empty campaign id leaves that
// member out, so the call text becomes {"give_up": true}.
QString LinkedInSponsorBrowser::giveUpWords(const QString &campaignId, const QString &error) {
    const QString idPart =
        campaignId.isEmpty() ? QString() : QStringLiteral("\"campaign_id\": \"") + campaignId + QStringLiteral("\", ");
    // The error is followed by another sentence, so it needs an end mark: "No row found" becomes
    // "No row found." while "Try again!" stays as it is.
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

// Works in three stages: let listed tools through, check that Campaign Manager is involved, then
// look at the labels of the targets and at any script text. A match in either place gives the same
// refusal.
std::optional<QString> LinkedInSponsorBrowser::spendControlRefusal(const QString &tool, const Json &arguments,
                                                                   const QString &pageUrl, const QString &targetText) {
    const QString name = tool.trimmed().toLower();
    if (kSponsorReadOnlyTools.contains(name)) return std::nullopt;
    QString encoded;
    // If serializing throws, another text form is used, so the checks below still have the
    // arguments to search.
    try {
        encoded = QString::fromUtf8(dumpJson(arguments));
    } catch (...) {
        encoded = json::jsonText(&arguments);
    }
    const QRegularExpression &manager = sponsorPattern(kSponsorCampaignManager);
    // Either the open page or an address inside the arguments is enough, so a call that carries
    // the address itself is covered even when pageUrl names another page.
    if (!manager.match(pageUrl).hasMatch() && !manager.match(encoded).hasMatch()) return std::nullopt;
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Each piece describes one target. In a piece such as button "Review  &  Launch" the first
    // quoted text is the label; a piece without quotes is taken whole.
    for (const QString &piece : targetText.split(QStringLiteral(" | "))) {
        const QRegularExpressionMatch m = quoted.match(piece);
        QString label = m.hasMatch() ? m.captured(1) : piece;
        // Runs of blanks and line breaks become one space, and trimming lets the pattern's start
        // anchor meet the first word.
        label = label.replace(blanks, QStringLiteral(" ")).trimmed();
        if (sponsorPattern(kSponsorSpendControl).match(label).hasMatch()) return kSponsorSpendRefusal;
    }
    // A script may come under another tool name, so the presence of a code, script or expression
    // argument counts as well as the name.
    const bool scriptLike = name == QLatin1String("run") || name.contains(QLatin1String("evaluate")) ||
                            json::member(arguments, "code") || json::member(arguments, "script") ||
                            json::member(arguments, "expression");
    if (scriptLike) {
        // Addresses are removed first, so a page path that contains "budget" does not get a
        // harmless script refused. This works on a copy made after the Campaign Manager test,
        // which needs those addresses.
        QString stripped = encoded;
        stripped.replace(sponsorPattern(kSponsorAddress), QStringLiteral(" "));
        if (sponsorPattern(kSponsorSpendInScript).match(stripped).hasMatch()) return kSponsorSpendRefusal;
    }
    return std::nullopt;
}

// Applies only while a stuck step is being finished by hand, and on any page of an app whose name
// contains "browseros". The refusal shows the act call to use instead, so the agent can go on
// without a script.
std::optional<QString> LinkedInSponsorBrowser::takeoverScriptRefusal(const QString &app, const QString &tool, bool takingOver) {
    const QString name = tool.trimmed().toLower();
    if (takingOver && app.toLower().contains(QLatin1String("browseros")) &&
        (name == QLatin1String("run") || name.contains(QLatin1String("evaluate"))))
        return QStringLiteral("Not run: no scripts while finishing this LinkedIn step. Look with snapshot and press a "
                              "control with act on its ref: mcp_call browseros-neo act {\"page\": <page id>, \"kind\": "
                              "\"click\", \"ref\": \"<ref>\"}.");
    return std::nullopt;
}

} // namespace qh
