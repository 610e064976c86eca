#pragma once
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/json.h"

namespace qh::platform::text { class EcmaRegex; }

namespace qh {

// Keeps the agent from typing the person's card numbers, passwords and codes into a browser.
// A browser call names its target only by page number and element ref (e12) from an earlier
// snapshot, so the guard remembers, from the results of earlier browser calls, which address
// each page shows and what label each ref had.
// Card numbers, CVV, expiry dates, PINs, passwords and sign-in codes are the person's to type:
// check refuses a call that would type them, use saved cards or passwords, or type on a
// payment page, with a text for the model that hands the page to the person.
class BrowserSecretGuard {
public:
    // What a call would type, and into which fields.
    struct Typing {
        QStringList values;
        // Names, labels, selectors, placeholders and page labels of the fields typed into.
        QStringList targets;
    };

    // One remembered page.
    struct Page {
        // The address the page was last seen showing.
        QString url;
        // The ref the last click, focus, fill, type or double-click on this page addressed;
        // forgotten when the page is navigated.
        std::optional<QString> lastRef;

        // The text shown for each ref of the page's last snapshots, oldest first.
        int refCount() const { return int(_refOrder.size()); }
        const QList<QString> &refs() const { return _refOrder; }
        QString refText(const QString &ref) const { return _refText.value(ref); }
        bool hasRef(const QString &ref) const { return _refText.contains(ref); }

    private:
        friend class BrowserSecretGuard;
        // A known ref gets the new text and keeps its place.
        void putRef(const QString &ref, const QString &text);
        void dropOldestRef();
        void clearRefs();
        QList<QString> _refOrder;
        QHash<QString, QString> _refText;
    };

    static constexpr int kMaxPages = 60;
    static constexpr int kMaxRefs = 3000;

    // The process's guard.
    static BrowserSecretGuard &instance();

    // Remembers what a finished MCP call showed: tab lists, the page it opened or addressed,
    // that page's address and its element refs. Calls of apps that are not browsers, and
    // results without text or page, leave the memory as it was.
    void observe(const QString &app, const QString &tool, const Json &arguments, const Json &result);

    // None when the MCP call may run, else the refusal for the model. Also remembers the ref a
    // click, focus, fill or type on a known page addressed.
    std::optional<QString> check(const QString &app, const QString &tool, const Json &arguments);
    // None when a browser-use task may start with this goal, else the refusal.
    static std::optional<QString> checkTask(const QString &goal);
    // A run of 13 to 19 digits (single blanks or hyphens between them allowed; with
    // formattedOnly only the usual 4-4-4-x and 4-6-5 groupings) with a card prefix that passes
    // the Luhn checksum.
    static bool containsCardNumber(const QString &text, bool formattedOnly = false);
    static bool luhnValid(const QString &digits);

    // The remembered address of the page a call addresses; empty when none is remembered.
    QString pageUrl(const QString &app, const Json &arguments) const;
    // The labels a call's target is known by: its element, name, label and selector arguments,
    // then the remembered texts of the refs it addresses, joined by " | ".
    QString targetText(const QString &app, const Json &arguments) const;
    // The remembered page a call addresses, without creating or touching it.
    Page *pageOf(const QString &app, const Json &arguments);
    const Page *pageOf(const QString &app, const Json &arguments) const;

    // Page keys, least recently touched first.
    const QList<QString> &pageKeys() const { return _order; }

    // Any name holding browser, playwright, puppeteer or chromedevtools, ignoring case and
    // everything but letters and digits.
    static bool isBrowserApp(const QString &app);
    // The page a call addresses: the first of "page", "pageId", "tabId" that is present; a
    // number by its integer part, a text only when it is all digits.
    static std::optional<QString> _pageId(const Json &arguments);
    static QString _urlOf(const Json &arguments);
    // The text of a call result: its content texts and structured content, one per line.
    static QString _textOf(const Json &result);
    // Every pattern of the checks by its name (for the test against Node's RegExp).
    static QList<std::pair<QString, const platform::text::EcmaRegex *>> _patterns();
    // What the call types; none when it types nothing. Records the page's last ref.
    std::optional<Typing> _typing(const QString &app, const QString &tool, const Json &arguments);
    // The refs a call addresses: its "ref", the refs of its "fields", else the page's last ref.
    static QStringList _refsOf(const Json &arguments, const Page *page);
    // The first non-blank of "code", "script", "function", "expression", "js", "source".
    static std::optional<QString> _scriptOf(const Json &arguments);
    // In double quotes, cut to 80 characters and "…".
    static QString _quote(const QString &text);
    // The address's host, or the whole address without one.
    static QString _host(const QString &url);
    // The page under the app and id, made when missing and moved to the most recent end.
    Page &_page(const QString &app, const QString &id);

private:
    static QString keyOf(const QString &app, const QString &id) { return app.toLower() + u'#' + id; }

    QHash<QString, Page> _pages;
    QList<QString> _order;
};

} // namespace qh
