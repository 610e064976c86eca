#pragma once
#include <QList>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>
#include <qcorotask.h>
#include "platform/registry/announcer.h"
#include "platform/registry/message_host.h"
#include "platform/registry/modal_host.h"
#include "platform/registry/page.h"
#include "platform/registry/route.h"

namespace qh::platform {

class PendingResult;
class Registry;

// Named-route navigation with a page stack that the root view's StackView follows, plus the
// overlay hosts (dialogs and sheets, the snackbar above the pages, the page messenger), all
// reachable from C++ with no view at hand. One per process with instance(); tests make
// their own and may install it with setInstance() before the root view is loaded.
//
// Each page has a registry scope: what its route binding registers, and what is first
// built while it opens, is removed with the page (permanent entries excepted).
class Navigator : public QObject {
    Q_OBJECT
public:
    explicit Navigator(Registry &registry, QObject *parent = nullptr);
    ~Navigator() override;

    static Navigator &instance();
    // nullptr puts the process navigator back.
    static void setInstance(Navigator *navigator);

    void setRoutes(QList<Route> routes);
    void addRoute(Route route);
    // The page `name` would open, or nullopt when no route matches. Literal routes win over
    // routes with parameters; then the first added wins. Query items join the parameters.
    std::optional<Page> resolve(const QString &name, const QVariant &arguments = {}) const;

    // Opens the page on top; completes with the value given to back(), or null when the page
    // leaves the stack otherwise. An unknown name logs and completes with null at once,
    // leaving the stack as it was. Dropping the task is fine.
    QCoro::Task<QVariant> push(QString name, QVariant arguments = {});
    // Swaps the top page for the new one.
    QCoro::Task<QVariant> replace(QString name, QVariant arguments = {});
    // Clears the stack and the modals, runs `bindings` (outside any page scope), then opens
    // the page as the only one.
    QCoro::Task<QVariant> replaceAll(QString name, QVariant arguments = {},
                                     std::function<void(Registry &)> bindings = {});
    // Closes the modal on top if one is open, else removes the top page, completing it with
    // `result`. The first page stays: false when there was nothing to go back to.
    bool back(const QVariant &result = {});

    const QList<Page> &pages() const { return _pages; }
    int depth() const { return static_cast<int>(_pages.size()); }
    const Page *top() const { return _pages.isEmpty() ? nullptr : &_pages.last(); }
    static QString scopeOf(int pageId) { return QStringLiteral("page:%1").arg(pageId); }

    Registry &registry() { return _registry; }
    ModalHost &modals() { return _modals; }
    // The snackbar overlay above the pages; toasts take the same slot.
    MessageHost &snackbar() { return _snackbar; }
    // The page messenger at the bottom of the current page (a slot of its own).
    MessageHost &messenger() { return _messenger; }
    // What the screen reader says on its own; every message of both slots is said there.
    Announcer &announcer() { return _announcer; }

    QCoro::Task<QVariant> showDialog(QUrl source, QVariantMap properties = {}, Modal options = {});
    QCoro::Task<QVariant> showBottomSheet(QUrl source, QVariantMap properties = {}, Modal options = {});

signals:
    // The page stack changed; pages() is the new stack.
    void stackChanged();

private:
    enum class Op { Push, Replace, ReplaceAll };
    std::shared_ptr<PendingResult> open(const QString &name, const QVariant &arguments, Op op,
                                        const std::function<void(Registry &)> &bindings);
    void removePages(qsizetype keep);

    Registry &_registry;
    QList<Route> _routes;
    QList<Page> _pages;
    std::vector<std::shared_ptr<PendingResult>> _results;  // parallel to _pages
    int _nextId = 0;
    ModalHost _modals;
    Announcer _announcer;
    MessageHost _snackbar;
    MessageHost _messenger;
};

} // namespace qh::platform
