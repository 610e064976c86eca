#include "services/device/browser_secret_guard.h"

#include <QStringList>
#include <cmath>

#include "platform/registry/process_instance.h"
#include "platform/text/ecma_regex.h"

namespace qh {

namespace {

using platform::text::EcmaRegex;

const EcmaRegex &tabLinePattern() {
    static const EcmaRegex re(QStringLiteral(R"(^\s*\[(\d+)\]\s+(\S+))"), EcmaRegex::Multiline);
    return re;
}
const EcmaRegex &openedPagePattern() {
    static const EcmaRegex re(QStringLiteral(R"(opened page (\d+))"));
    return re;
}
const EcmaRegex &originPattern() {
    static const EcmaRegex re(QStringLiteral(R"(origin=(\S+?)\])"));
    return re;
}
const EcmaRegex &refLinePattern() {
    static const EcmaRegex re(QStringLiteral(R"(^[ \t]*-?\s*(.*?)\[ref=(e\d+)\](.*)$)"), EcmaRegex::Multiline);
    return re;
}

bool allDigits(const QString &text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

QString textForm(const Json &value) {
    return value.is_string() ? fromStd(value.get<std::string>()) : QString::fromUtf8(dumpJson(value));
}

} // namespace

void BrowserSecretGuard::Page::putRef(const QString &ref, const QString &text) {
    if (!_refText.contains(ref)) _refOrder.append(ref);
    _refText.insert(ref, text);
}

void BrowserSecretGuard::Page::dropOldestRef() {
    if (_refOrder.isEmpty()) return;
    _refText.remove(_refOrder.takeFirst());
}

void BrowserSecretGuard::Page::clearRefs() {
    _refOrder.clear();
    _refText.clear();
}

BrowserSecretGuard &BrowserSecretGuard::instance() { return platform::processInstance<BrowserSecretGuard>(); }

bool BrowserSecretGuard::isBrowserApp(const QString &app) {
    QString squashed;
    for (QChar c : app.toLower())
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) squashed += c;
    for (const char *word : {"browseros", "browserclaw", "playwright", "puppeteer", "chromedevtools", "browsermcp", "browser"})
        if (squashed.contains(QLatin1String(word))) return true;
    return false;
}

std::optional<QString> BrowserSecretGuard::_pageId(const Json &arguments) {
    if (!arguments.is_object()) return std::nullopt;
    for (const char *name : {"page", "pageId", "tabId"}) {
        const auto it = arguments.find(name);
        if (it == arguments.end() || it->is_null()) continue;
        if (it->is_number_integer()) return QString::number(it->get<qint64>());
        if (it->is_number_unsigned()) return QString::number(it->get<quint64>());
        if (it->is_number_float()) return QString::number(std::trunc(it->get<double>()), 'f', 0);
        if (it->is_string()) {
            const QString id = fromStd(it->get<std::string>()).trimmed();
            if (allDigits(id)) return id;
        }
        // Present but unusable: the later names are not tried.
        return std::nullopt;
    }
    return std::nullopt;
}

QString BrowserSecretGuard::_urlOf(const Json &arguments) {
    if (!arguments.is_object()) return {};
    const auto it = arguments.find("url");
    return it != arguments.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

QString BrowserSecretGuard::_textOf(const Json &result) {
    if (!result.is_object()) return {};
    const auto it = result.find("result");
    if (it == result.end()) return {};
    if (it->is_string()) return fromStd(it->get<std::string>());
    if (!it->is_object()) return {};
    QStringList parts;
    if (const auto content = it->find("content"); content != it->end() && content->is_array())
        for (const Json &element : *content) {
            if (!element.is_object()) continue;
            const auto text = element.find("text");
            if (text != element.end() && !text->is_null()) parts << textForm(*text);
        }
    if (const auto structured = it->find("structuredContent"); structured != it->end() && !structured->is_null())
        parts << QString::fromUtf8(dumpJson(*structured));
    return parts.join(u'\n');
}

BrowserSecretGuard::Page &BrowserSecretGuard::_page(const QString &app, const QString &id) {
    const QString key = keyOf(app, id);
    _order.removeOne(key);
    _order.append(key);
    // Trimmed before the lookup: removing from the hash may move its other entries.
    while (_order.size() > kMaxPages) _pages.remove(_order.takeFirst());
    return _pages[key];
}

void BrowserSecretGuard::observe(const QString &app, const QString &tool, const Json &arguments, const Json &result) {
    if (!isBrowserApp(app)) return;
    const QString text = _textOf(result);
    std::optional<QString> id = _pageId(arguments);

    for (const EcmaRegex::Match &tab : tabLinePattern().globalMatch(text)) _page(app, tab.captured(1)).url = tab.captured(2);

    const EcmaRegex::Match opened = openedPagePattern().match(text);
    if (opened.hasMatch()) id = opened.captured(1);
    if (!id) return;

    Page &page = _page(app, *id);
    const EcmaRegex::Match origin = originPattern().match(text);
    if (origin.hasMatch() && !origin.captured(1).isEmpty()) page.url = origin.captured(1);
    else if (const QString url = _urlOf(arguments); !url.isEmpty()) page.url = url;

    // In line order; a ref listed twice keeps its later text.
    QList<QString> order;
    QHash<QString, QString> texts;
    for (const EcmaRegex::Match &line : refLinePattern().globalMatch(text)) {
        const QString ref = line.captured(2);
        if (!texts.contains(ref)) order << ref;
        texts.insert(ref, (line.captured(1) + u' ' + line.captured(3)).simplified());
    }
    if (!order.isEmpty()) {
        // A fresh snapshot or a new page replaces what was known; other calls add to it.
        if (tool == u"snapshot" || tool == u"navigate" || opened.hasMatch()) page.clearRefs();
        for (const QString &ref : order) page.putRef(ref, texts.value(ref));
        if (page.refCount() > kMaxRefs) page.dropOldestRef();
    }
    if (tool == u"navigate") page.lastRef.reset();
}

const BrowserSecretGuard::Page *BrowserSecretGuard::pageOf(const QString &app, const Json &arguments) const {
    const std::optional<QString> id = _pageId(arguments);
    if (!id) return nullptr;
    const auto it = _pages.constFind(keyOf(app, *id));
    return it == _pages.constEnd() ? nullptr : &*it;
}

BrowserSecretGuard::Page *BrowserSecretGuard::pageOf(const QString &app, const Json &arguments) {
    return const_cast<Page *>(std::as_const(*this).pageOf(app, arguments));
}

QString BrowserSecretGuard::pageUrl(const QString &app, const Json &arguments) const {
    const Page *page = pageOf(app, arguments);
    return page ? page->url : QString();
}

QString BrowserSecretGuard::targetText(const QString &app, const Json &arguments) const {
    QStringList parts;
    if (!arguments.is_object()) return {};
    for (const char *name : {"element", "name", "label", "selector"}) {
        const auto it = arguments.find(name);
        if (it == arguments.end() || !it->is_string()) continue;
        const QString value = fromStd(it->get<std::string>()).trimmed();
        if (!value.isEmpty()) parts << value;
    }
    const Page *page = pageOf(app, arguments);
    if (page) {
        QStringList refs;
        if (const auto ref = arguments.find("ref"); ref != arguments.end() && ref->is_string())
            if (const QString r = fromStd(ref->get<std::string>()).trimmed(); !r.isEmpty()) refs << r;
        const auto fields = arguments.find("fields");
        const bool hasFields = fields != arguments.end() && fields->is_array() && !fields->empty();
        if (hasFields)
            for (const Json &field : *fields)
                if (field.is_object())
                    if (const auto ref = field.find("ref"); ref != field.end() && ref->is_string())
                        refs << fromStd(ref->get<std::string>()).trimmed();
        if (refs.isEmpty() && !hasFields && page->lastRef) refs << *page->lastRef;
        for (const QString &ref : refs)
            if (const QString known = page->refText(ref); !known.isEmpty()) parts << known;
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace qh
