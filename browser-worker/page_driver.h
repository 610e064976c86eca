#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"

namespace qh::platform::browser {
class DevToolsSocket;
}

namespace qh::browserworker {

// What the model sees of a page: its address, title, visible text and the interactive
// elements, numbered in document order (the number is kept on the element for the actions).
struct PageSnapshot {
    QString url;
    QString title;
    QString text;
    Json elements = Json::array();
    bool password = false;  // a visible password field
    bool captcha = false;
    bool payment = false;   // card number, CVV or expiry fields

    static PageSnapshot fromJson(const Json &value);
    // The compact text form handed to the model.
    QString describe() const;
};

// One page of a Chromium-family browser driven over DevTools: opened on one browser-level
// connection (the app's relay, which wants the token the app gave this worker), snapshotted,
// acted on, closed. Every page command goes through the page's flat session.
class PageDriver {
public:
    // The browser-level DevTools WebSocket address on this computer (the app's relay).
    PageDriver(QString cdpUrl, QByteArray token);
    ~PageDriver();

    // Opens a new page on the address (about:blank when empty); false when the browser did
    // not answer. Waits until the page has loaded.
    QCoro::Task<bool> open(QString url);
    QCoro::Task<> close();
    QCoro::Task<> bringToFront();
    bool isOpen() const { return !_page.isEmpty(); }
    // One command on the page; throws a DevTools error.
    QCoro::Task<Json> command(QString method, Json params = Json::object());

    QCoro::Task<PageSnapshot> snapshot();
    // A base64 PNG of the viewport, empty when it could not be taken.
    QCoro::Task<QString> screenshot();
    // One bare Runtime.evaluate round trip (the benchmark's yardstick).
    QCoro::Task<Json> evaluate(QString expression);

    // The actions: each answers an error text, empty when it worked.
    QCoro::Task<QString> navigate(QString url);
    QCoro::Task<QString> click(int index);
    QCoro::Task<QString> type(int index, QString text, bool submit);
    QCoro::Task<QString> select(int index, QString option);
    QCoro::Task<QString> scroll(bool down);
    // The page's visible text, longer than the snapshot's.
    QCoro::Task<QString> extract();

    // Whether the element with that number is a password field (never typed into).
    QCoro::Task<bool> isPasswordField(int index);

    static int portOf(const QString &cdpUrl);
    static const char *snapshotScript();

private:
    // The value of an expression (awaiting a promise), or none when the page refused it.
    QCoro::Task<std::optional<Json>> _value(QString expression);
    // After an action that may load a new document: waits until the page settles.
    QCoro::Task<> _settle(bool expectLoad);

    QString _cdpUrl;
    QByteArray _token;
    std::unique_ptr<platform::browser::DevToolsSocket> _browser;
    QString _target;
    QString _page;  // the page's target id while it is open
};

} // namespace qh::browserworker
