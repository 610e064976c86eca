#pragma once
#include <QString>
#include <optional>
#include "platform/json.h"

namespace qh {

// The LinkedIn sponsoring steps (find, request, approve, attach) run in the posting browser:
// their vocabulary, argument checks, the check against the person's approved card, the
// routine's arguments, progress words, the tool's answers with the one thing the agent does
// next, the rules for finishing a stuck step by hand and the guards that keep the agent from
// launching a campaign or changing what it spends. Pure functions, UI thread.
class LinkedInSponsorBrowser {
public:
    LinkedInSponsorBrowser() = delete;

    // The routine of a step (trimmed, lower-cased), or none.
    static std::optional<QString> routineFor(const QString &step);
    // False only for "find".
    static bool changesSomething(const QString &step);
    // A refusal of the tool's arguments, or none; the step is already trimmed and lower-cased.
    static std::optional<QString> checkArgs(const QString &step, const Json &arguments);
    static Json routineArgs(const Json &arguments);
    // None when the person's approved card covers this call, else why nothing was done.
    static std::optional<QString> grantRefusal(const Json &card, const Json &arguments);
    static bool isConsentUrl(const QString &text);
    // Progress words for a step id of a running routine.
    static QString stepWords(const QString &stepId);
    // The live run's subject for a tool step; "" for another.
    static QString stepSubject(const QString &step);

    // The tool's result from the routine run's answer.
    static Json answer(const QString &step, const Json &run, const Json &arguments);
    // How to finish a stuck step by hand on the page the run left open.
    static QString takeoverRules(const QString &step, const Json &arguments, const Json &run);
    // What the agent does and says when a stuck step cannot be finished: the give-up call
    // (with the campaign when known) and the sentence for the person built from the error.
    static QString giveUpWords(const QString &campaignId, const QString &error);

    // A refusal for an MCP call that would launch a campaign or change a budget or bid in
    // Campaign Manager, or none.
    static std::optional<QString> spendControlRefusal(const QString &tool, const Json &arguments, const QString &pageUrl,
                                                      const QString &targetText);
    // A refusal for a page script in BrowserOS while a stuck step is finished by hand, or none.
    static std::optional<QString> takeoverScriptRefusal(const QString &app, const QString &tool, bool takingOver);

    // The post's own address ("https://www.linkedin.com/posts/…" or "https://lnkd.in/p/…"), or
    // none for anything else (a feed/update link, an activity URN).
    static std::optional<QString> normalizePostUrl(const QString &link);

    // The digits of an id: its trimmed text form, or the part after its last ":" (a URN); the
    // empty text unless that is all decimal digits.
    static QString digits(const Json &value);
    // "needsUser" → "needs_user".
    static QString _snake(const QString &key);
};

} // namespace qh
