#pragma once
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/device/browser/browser_handoff_cookie.h"

namespace qh {

// Opens the website's editors (board, image, video studio, music) on a document: in the
// agent's own browser tab for that document, signed in through a hand-off, else in the
// person's default browser. Also builds editor paths, button labels and plan board addresses.
// Static only; UI thread. Nothing here throws: every failure becomes a fallback or false.
class EditorLauncher {
public:
    EditorLauncher() = delete;

    struct EditorDoc {
        QString editor;  // "board", "image" or "studio"
        QString id;
        bool operator==(const EditorDoc &) const = default;
    };

    // What the agent's browser is asked to show.
    struct EditorTab {
        QString url;
        QString avatarName;
        std::optional<BrowserHandoff> handoff;
        // Which tab is reused: one per editor document, or per website page.
        QString identity;
        bool activate = true;
    };

    // The ways out to the rest of the system; an empty member keeps the built-in one.
    struct Hooks {
        // The signed-in person's uid, "" when nobody is signed in.
        std::function<QString()> userId;
        // A one-time sign-in hand-off for the agent's browser; none on any failure.
        std::function<QCoro::Task<std::optional<BrowserHandoff>>()> handoff;
        // This computer's id in the presence roster.
        std::function<QString()> deviceId;
        // The name of the avatar whose tab group the editor joins ("" = the current avatar).
        std::function<QCoro::Task<QString>(QString avatarId)> avatarName;
        // Shows the tab; true when the agent's browser reports ok. Built in: no agent browser.
        std::function<QCoro::Task<bool>(EditorTab tab)> showTab;
        // The platform's URL opener (the default browser).
        std::function<bool(const QUrl &url)> openExternally;
    };
    static void setHooks(Hooks hooks);

    static constexpr const char *HandoffKey = "zq_auth";
    static constexpr const char *DeviceKey = "zq_device";

    // A website path ("/…", not "//…") or an https address; else, for an image to edit, the
    // image editor on that picture; else none.
    static std::optional<QUrl> urlFor(const std::optional<QString> &link, const std::optional<QString> &mediaType = {},
                                      const QString &mediaUrl = {});
    static std::optional<EditorDoc> editorDocOf(const QUrl &address);
    static QCoro::Task<bool> open(std::optional<QString> link, std::optional<QString> avatarId = {},
                                  std::optional<QString> mediaType = {}, QString mediaUrl = {});
    static QString openLabel(const QString &editor);
    static QString docPath(const QString &editor, const QString &docId);
    static std::optional<QUrl> planUrl(const QString &boardId, const QString &itemId);
    static QCoro::Task<bool> openPlan(QString boardId, QString itemId);

    // The tab identity of an address for a person.
    static QString tabIdentity(const QUrl &address, const QString &userId);
    // Whether the address is on the website's own host: only there may a sign-in hand-off go.
    static bool onWebsite(const QUrl &address);

private:
    static QCoro::Task<bool> openInAgentBrowser(QUrl address, std::optional<QString> avatarId);
    static bool openOutside(const QUrl &address);
};

} // namespace qh
