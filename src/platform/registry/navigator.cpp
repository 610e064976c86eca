/*
 * Resolves route names to pages and keeps the page stack in step with registry scopes, pending
 * results and cover events. The three opening calls share open(), which removes old pages, runs
 * the bindings and adds the new page inside its own scope; the caller then awaits the page's
 * result. Leaving pages go through removePages() or back(), which both signal the view first, then
 * remove the scope and complete the result last. Each page has its result at the same index, so
 * the two lists must change together before stackChanged is emitted.
 */
#include "platform/registry/navigator.h"

#include <QDebug>
#include <QUrlQuery>

#include "platform/registry/page_events.h"
#include "platform/registry/pending_result.h"
#include "platform/registry/registry.h"

namespace qh::platform {

namespace {
Navigator *g_installed = nullptr;

// Pages an open() removes before it adds its own: the page below is never on top meanwhile.
int g_quietRemovals = 0;
// Counts rather than flags, so that nested removals stay quiet until the outermost one ends.
struct QuietRemovals {
    QuietRemovals() { ++g_quietRemovals; }
    ~QuietRemovals() { --g_quietRemovals; }
    QuietRemovals(const QuietRemovals &) = delete;
    QuietRemovals &operator=(const QuietRemovals &) = delete;
};

QList<int> pageIds(const QList<Page> &pages) {
    QList<int> ids;
    ids.reserve(pages.size());
    for (const Page &p : pages) ids.append(p.id);
    return ids;
}

// The top page changed from the last of `before`: the old top, still there, is covered; the
// new top, there before, is uncovered.
void announceTop(Navigator &navigator, const QList<int> &before) {
    const QList<int> after = pageIds(navigator.pages());
    // Page ids start at 1, so 0 stands for an empty stack. Going from pages 1, 2 to 1, 2, 3 covers
    // 2, and going back uncovers 2. Replacing 2 by 3 announces nothing, since 2 is gone and 3 was
    // not there before.
    const int was = before.isEmpty() ? 0 : before.last();
    const int now = after.isEmpty() ? 0 : after.last();
    if (was == now) return;
    PageEvents &events = PageEvents::of(navigator);
    if (was != 0 && after.contains(was)) emit events.pageCovered(was);
    if (now != 0 && before.contains(now)) emit events.pageUncovered(now);
}
} // namespace

Navigator::Navigator(Registry &registry, QObject *parent) : QObject(parent), _registry(registry) {
    // Both slots are spoken through the one announcer. The message is read when the signal
    // arrives, so a replacement is said with its own words.
    for (MessageHost *host : {&_snackbar, &_messenger})
        connect(host, &MessageHost::shown, this, [this, host] { _announcer.say(Announcer::wordsOf(host->current())); });
}

Navigator::~Navigator() {
    // Only the installed navigator clears the pointer; destroying another one leaves the installed
    // one in place.
    if (g_installed == this) g_installed = nullptr;
    for (auto &r : _results) r->complete(QVariant());
}

Navigator &Navigator::instance() {
    if (g_installed) return *g_installed;
    // Made only when it is asked for with none installed, and kept for the rest of the process.
    static Navigator *navigator = new Navigator(Registry::instance());
    return *navigator;
}

void Navigator::setInstance(Navigator *navigator) { g_installed = navigator; }

void Navigator::setRoutes(QList<Route> routes) { _routes = std::move(routes); }

void Navigator::addRoute(Route route) { _routes.append(std::move(route)); }

std::optional<Page> Navigator::resolve(const QString &name, const QVariant &arguments) const {
    const qsizetype q = name.indexOf(u'?');
    const QString path = q < 0 ? name : name.left(q);
    // The first pass tries literal routes and the second those with parameters, so a literal route
    // wins even if it was added later.
    for (const bool withParameters : {false, true}) {
        for (const Route &route : _routes) {
            if (route.hasParameters() != withParameters) continue;
            std::optional<QVariantMap> params = route.match(path);
            if (!params) continue;
            if (q >= 0) {
                const auto items = QUrlQuery(name.mid(q + 1)).queryItems(QUrl::FullyDecoded);
                for (const auto &[key, value] : items) {
                    // Path parameters win over query items: "/character/7?id=9" on
                    // "/character/:id" keeps id 7. Of repeated query keys, the first one stays.
                    if (!params->contains(key)) params->insert(key, value);
                }
            }
            Page page;
            page.name = name;
            page.pattern = route.pattern;
            page.source = route.source;
            page.params = *params;
            page.arguments = arguments;
            return page;
        }
    }
    return std::nullopt;
}

std::shared_ptr<PendingResult> Navigator::open(const QString &name, const QVariant &arguments, Op op,
                                               const std::function<void(Registry &)> &bindings) {
    std::optional<Page> page = resolve(name, arguments);
    if (!page) {
        qWarning().noquote() << "[Navigator] no route named" << name << "- the page was not opened";
        return nullptr;
    }
    // Taken before anything is removed, so that the announcement at the end compares the stacks on
    // either side of the whole operation.
    const QList<int> before = pageIds(_pages);
    // Old pages leave (and take their scopes) before the new one is built, so a re-creatable
    // controller the new page shares with an old one comes back fresh.
    if (op == Op::ReplaceAll) {
        _modals.clear();
        // Without this the page below, or an empty stack, would count as the top for a moment, and
        // a page about to be covered again would be announced as uncovered.
        QuietRemovals quiet;
        removePages(0);
    } else if (op == Op::Replace && !_pages.isEmpty()) {
        QuietRemovals quiet;
        removePages(_pages.size() - 1);
    }
    if (bindings) bindings(_registry);

    page->id = ++_nextId;
    const Route *route = nullptr;
    for (const Route &r : _routes) {
        // resolve() gives back a page without its route, so the route is found again by pattern.
        // The pointer leads into the route list and holds only while that list is unchanged.
        if (r.pattern == page->pattern) { route = &r; break; }
    }
    auto result = PendingResult::create();
    {
        Registry::ScopeGuard scope(_registry, scopeOf(page->id));
        // The binding runs first so that the properties function can use what it registered.
        // Properties are filled in before the page is appended, because the stack holds a copy and
        // the view reads it on stackChanged.
        if (route && route->binding) route->binding(_registry);
        if (route && route->properties) page->properties = route->properties(*page);
        _pages.append(*page);
        _results.push_back(result);
        // The view builds the page from this signal, so what it creates joins the scope.
        emit stackChanged();
    }
    announceTop(*this, before);
    return result;
}

// Leaves the lowest `keep` pages and removes the others from the top down, completing each with
// null.
void Navigator::removePages(qsizetype keep) {
    if (_pages.size() <= keep) return;
    const QList<int> before = pageIds(_pages);
    std::vector<int> ids;
    std::vector<std::shared_ptr<PendingResult>> results;
    while (_pages.size() > keep) {
        ids.push_back(_pages.takeLast().id);
        results.push_back(_results.back());
        _results.pop_back();
    }
    // The view hears of the new stack before the scopes go, so it can let go of the pages while
    // their registered objects still exist.
    emit stackChanged();
    if (g_quietRemovals == 0) announceTop(*this, before);
    for (int id : ids) _registry.removeScope(scopeOf(id));
    for (auto &r : results) r->complete(QVariant());
}

QCoro::Task<QVariant> Navigator::push(QString name, QVariant arguments) {
    auto result = open(name, arguments, Op::Push, {});
    if (!result) co_return QVariant();
    co_return co_await result->wait();
}

QCoro::Task<QVariant> Navigator::replace(QString name, QVariant arguments) {
    auto result = open(name, arguments, Op::Replace, {});
    if (!result) co_return QVariant();
    co_return co_await result->wait();
}

QCoro::Task<QVariant> Navigator::replaceAll(QString name, QVariant arguments, std::function<void(Registry &)> bindings) {
    auto result = open(name, arguments, Op::ReplaceAll, bindings);
    if (!result) co_return QVariant();
    co_return co_await result->wait();
}

bool Navigator::back(const QVariant &result) {
    // A modal takes the call before any page does, even one that is not dismissible, since
    // closeTop does not look at that flag.
    if (_modals.count() > 0) return _modals.closeTop(result);
    if (_pages.size() <= 1) {
        qDebug().noquote() << "[Navigator] back: nothing to go back to";
        return false;
    }
    // Kept aside because the list gives up its reference below, and completed last, when the stack
    // and the registry are already settled.
    std::shared_ptr<PendingResult> pending = _results.back();
    const QList<int> before = pageIds(_pages);
    const int id = _pages.takeLast().id;
    _results.pop_back();
    emit stackChanged();
    announceTop(*this, before);
    _registry.removeScope(scopeOf(id));
    pending->complete(result);
    return true;
}

QCoro::Task<QVariant> Navigator::showDialog(QUrl source, QVariantMap properties, Modal options) {
    // Kind, source and properties in `options` are overwritten; what counts from the caller's
    // value is the rest, such as dismissible and style.
    options.kind = Modal::Kind::Dialog;
    options.source = std::move(source);
    options.properties = std::move(properties);
    return _modals.open(std::move(options));
}

QCoro::Task<QVariant> Navigator::showBottomSheet(QUrl source, QVariantMap properties, Modal options) {
    options.kind = Modal::Kind::Sheet;
    options.source = std::move(source);
    options.properties = std::move(properties);
    return _modals.open(std::move(options));
}

} // namespace qh::platform
