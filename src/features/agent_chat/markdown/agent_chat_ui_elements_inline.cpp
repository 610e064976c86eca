/*
 * Turns one piece of markdown into styled spans by way of a tagged string. convertMarkdownToHtml
 * rewrites the text pass by pass, decodeEntities resolves the character references, and
 * parseHtmlToSpans scans the tags and cuts the text into runs styled by what is open at that
 * point. Each pass reads the output of the one before it, so their order is part of the grammar.
 * The platform of an address comes from its parsed host through detectPlatform, which feeds both
 * the short label and the link colour.
 */
#include <QUrl>
#include <array>
#include "features/agent_chat/markdown/agent_chat_ui_elements.h"
#include "platform/text/ecma_regex.h"

namespace qh {

using platform::text::EcmaRegex;

namespace {

// A domain stands for itself and its subdomains. The platform text is also the key into
// platformColor and the value formatUrlDisplay compares with, so the spellings must agree.
struct InlinePlatformDomain {
    const char *domain;
    const char *platform;
};

// In test order: the first host match wins.
constexpr std::array<InlinePlatformDomain, 18> kInlineDomains{{
    {"twitter.com", "twitter"},   {"x.com", "twitter"},         {"instagram.com", "instagram"},
    {"facebook.com", "facebook"}, {"fb.com", "facebook"},       {"linkedin.com", "linkedin"},
    {"youtube.com", "youtube"},   {"youtu.be", "youtube"},      {"tiktok.com", "tiktok"},
    {"reddit.com", "reddit"},     {"threads.net", "threads"},   {"pinterest.com", "pinterest"},
    {"snapchat.com", "snapchat"}, {"discord.gg", "discord"},    {"discord.com", "discord"},
    {"twitch.tv", "twitch"},      {"spotify.com", "spotify"},   {nullptr, nullptr},
}};

// The origins have no closing slash; the code that builds an address from them adds it.
constexpr const char *kTwitterOrigin = "https://twitter.com";
constexpr const char *kInstagramOrigin = "https://www.instagram.com";
constexpr const char *kTikTokOrigin = "https://www.tiktok.com";
constexpr const char *kYouTubeOrigin = "https://www.youtube.com";
constexpr const char *kThreadsOrigin = "https://www.threads.net";

const QColor kInlineDefaultLink(0x8B, 0x7B, 0xF7);

bool inlineHostIs(const QString &host, QLatin1String domain) {
    return host == domain || (host.endsWith(domain) && host.size() > domain.size() &&
                              host[host.size() - domain.size() - 1] == u'.');
}

QString inlineHostOf(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    // An address that does not parse gives an empty host, which detectPlatform reads as no
    // platform.
    return url.isValid() ? url.host().toLower() : QString();
}

// Pass 2: one bare address, its trailing punctuation and emphasis kept out of the link.
QString inlineBareAddress(const EcmaRegex::Match &m) {
    static const EcmaRegex trailing(QStringLiteral(R"((\*{1,2}|~~|[.,;:!?]+)$)"));
    QString address = m.captured(1);
    QString suffix;
    // One match is not enough when marks of different kinds are mixed. For an address ending in
    // "/x**." the first turn cuts ".", the second cuts "**", and prepending rebuilds the suffix as
    // "**.". The suffix goes back after the link, where the later emphasis passes can still find
    // their closing marks.
    for (auto t = trailing.match(address); t.hasMatch(); t = trailing.match(address)) {
        suffix.prepend(t.captured(0));
        address.truncate(t.capturedStart(0));
    }
    QString tag = QStringLiteral("<a href=\"%1\"").arg(address);
    if (const auto platform = AgentChatUIElements::detectPlatform(address))
        tag += QStringLiteral(" data-platform=\"%1\"").arg(*platform);
    return tag + u'>' + AgentChatUIElements::formatUrlDisplay(address) + QStringLiteral("</a>") + suffix;
}

QString inlineHandlePlatform(const QString &before, const QString &handle) {
    const qsizetype at = before.indexOf(u'@' + handle);
    if (at <= 0) return QStringLiteral("twitter");
    // Up to 100 characters before the handle are searched: at position 250 that is 150 to 249, at
    // position 30 it is 0 to 29. The text already holds link tags by now, so a nearby address
    // counts as a hint too. The words are tested in order, so "instagram" wins over "tiktok" when
    // both are near.
    const QString near = before.mid(std::max<qsizetype>(0, at - 100), std::min<qsizetype>(at, 100)).toLower();
    auto has = [&near](const char *w) { return near.contains(QLatin1String(w)); };
    if (has("instagram") || has("insta") || has("ig:")) return QStringLiteral("instagram");
    if (has("tiktok") || has("tik tok")) return QStringLiteral("tiktok");
    if (has("youtube") || has("yt:")) return QStringLiteral("youtube");
    if (has("threads")) return QStringLiteral("threads");
    return QStringLiteral("twitter");
}

// Three of the platforms want "@" in front of the handle in the path. Whatever is not listed falls
// back to the last line.
QString inlineProfileAddress(const QString &platform, const QString &handle) {
    if (platform == QLatin1String("instagram")) return QLatin1String(kInstagramOrigin) + u'/' + handle;
    if (platform == QLatin1String("tiktok")) return QLatin1String(kTikTokOrigin) + QStringLiteral("/@") + handle;
    if (platform == QLatin1String("youtube")) return QLatin1String(kYouTubeOrigin) + QStringLiteral("/@") + handle;
    if (platform == QLatin1String("threads")) return QLatin1String(kThreadsOrigin) + QStringLiteral("/@") + handle;
    return QLatin1String(kTwitterOrigin) + u'/' + handle;
}

QString inlineWrap(const EcmaRegex &re, const QString &text, const char *tag) {
    const QString open = QStringLiteral("<%1>").arg(QLatin1String(tag));
    const QString close = QStringLiteral("</%1>").arg(QLatin1String(tag));
    // The pattern must have the inner text as its first group; the marks around it are dropped
    // with the rest of the match.
    return re.replace(text, [&](const EcmaRegex::Match &m) { return open + m.captured(1) + close; });
}

// The value of name="…" in a tag's attribute text (first occurrence), or none.
std::optional<QString> inlineAttribute(const QString &attributes, QLatin1String name) {
    const QString lead = name + QStringLiteral("=\"");
    const qsizetype at = attributes.indexOf(lead);
    if (at < 0) return std::nullopt;
    const qsizetype from = at + lead.size();
    // Without a closing quote there is no value. An attribute written with empty quotes gives an
    // empty string, which differs from none.
    const qsizetype end = attributes.indexOf(u'"', from);
    if (end < 0) return std::nullopt;
    return attributes.mid(from, end - from);
}

// A numeric character reference, or the reference unchanged when it names no code point.
QString inlineCodePoint(const EcmaRegex::Match &m, int base) {
    bool ok = false;
    const qulonglong code = m.captured(1).toULongLong(&ok, base);
    // A run of digits too long for 64 bits clears ok, so it is left as written, like a number
    // above the last code point.
    if (!ok || code > 0x10FFFF) return m.captured(0);
    const char32_t c = char32_t(code);
    if (c <= 0xFFFF) return QString(QChar(char16_t(c)));
    // Beyond 0xFFFF one UTF-16 unit is too small: "1F600" in base 16 becomes a surrogate pair.
    return QString::fromUcs4(&c, 1);
}

} // namespace

QString AgentChatUIElements::convertMarkdownToHtml(const QString &text) {
    // The label ends at the first "]" and the address at the first ")". Bracketed links to other
    // schemes are left as text by this pass.
    static const EcmaRegex links(QStringLiteral(R"(\[([^\]]+)\]\((https?://[^)]+)\))"), EcmaRegex::Global);
    // The two lookbehinds skip an address that the links pass has just placed in an href or right
    // after an opening tag. Without them a link whose label is its own address would be wrapped
    // twice.
    static const EcmaRegex bare(QStringLiteral(R"((?<!href=")(?<!">)(https?://[^\s<>\)\]]+))"), EcmaRegex::Global);
    // "@scope/name" is a package, not a mention.
    static const EcmaRegex handles(QStringLiteral(R"((?<![a-zA-Z0-9_.@/])@([a-zA-Z_][a-zA-Z0-9_]{0,14})(?![a-zA-Z0-9_/]))"),
                                   EcmaRegex::Global);
    // A reference such as "&#x27;" is still undecoded here, and the "&" in the lookbehind keeps it
    // from becoming a hashtag. A letter must come first, so "#1" stays text.
    static const EcmaRegex tags(QStringLiteral(R"((?<![a-zA-Z0-9_&#])#([a-zA-Z][a-zA-Z0-9_]{0,49})(?![a-zA-Z0-9_]))"),
                                EcmaRegex::Global);
    static const EcmaRegex bold(QStringLiteral(R"(\*\*([^*]+)\*\*)"), EcmaRegex::Global);
    static const EcmaRegex starItalic(QStringLiteral(R"((?<!\*)\*([^*]+)\*(?!\*))"), EcmaRegex::Global);
    // A word character on either outer side blocks the match, so "snake_case_name" keeps its
    // underscores.
    static const EcmaRegex underItalic(QStringLiteral(R"((?<![\w])_([^_\n]+?)_(?![\w]))"), EcmaRegex::Global);
    static const EcmaRegex code(QStringLiteral("`([^`]+)`"), EcmaRegex::Global);
    static const EcmaRegex strike(QStringLiteral(R"(~~([^~]+)~~)"), EcmaRegex::Global);

    // Code is set aside first, so that nothing inside backticks becomes a link, a mention, a tag
    // or emphasis; each span stands as a private-use mark with its number until the end.
    constexpr char16_t kCodeMark = 0xE000;
    constexpr char16_t kCodeEnd = 0xE001;
    QString source = text;
    // Marks already in the input are removed, because one with a number would be swapped for a
    // code span at the end.
    source.remove(QChar(kCodeMark));
    source.remove(QChar(kCodeEnd));
    QStringList codeSpans;
    QString t = code.replace(source, [&codeSpans](const EcmaRegex::Match &m) {
        codeSpans << m.captured(1);
        // The number is the span's index in codeSpans: two code spans leave marks 0 and 1.
        return QChar(kCodeMark) + QString::number(codeSpans.size() - 1) + QChar(kCodeEnd);
    });
    t = links.replace(t, [](const EcmaRegex::Match &m) {
        return QStringLiteral("<a href=\"%1\">").arg(m.captured(2)) + m.captured(1) + QStringLiteral("</a>");
    });
    t = bare.replace(t, inlineBareAddress);
    // The platform lookup needs the surroundings of a handle as they were before this pass, free
    // of the tags it adds for other handles.
    const QString beforeHandles = t;
    t = handles.replace(t, [&beforeHandles](const EcmaRegex::Match &m) {
        const QString handle = m.captured(1);
        const QString platform = inlineHandlePlatform(beforeHandles, handle);
        return QStringLiteral("<a href=\"%1\" data-platform=\"%2\" data-handle=\"true\">@")
                   .arg(inlineProfileAddress(platform, handle), platform) +
               handle + QStringLiteral("</a>");
    });
    t = tags.replace(t, [](const EcmaRegex::Match &m) {
        // Joined piece by piece because arg() would take the "%23", an encoded "#", for a place
        // marker.
        return QStringLiteral("<a href=\"") + QLatin1String(kTwitterOrigin) + QStringLiteral("/search?q=%23") +
               m.captured(1) + QStringLiteral("\" data-hashtag=\"true\">#") + m.captured(1) + QStringLiteral("</a>");
    });
    // Bold goes before italics. From "***a***" it takes the inner pairs and leaves one asterisk on
    // each side, which the italics pass then wraps around the bold text.
    t = inlineWrap(bold, t, "strong");
    t = inlineWrap(starItalic, t, "em");
    t = inlineWrap(underItalic, t, "em");
    t = inlineWrap(strike, t, "s");
    static const EcmaRegex marks(QChar(kCodeMark) + QStringLiteral("([0-9]+)") + QChar(kCodeEnd), EcmaRegex::Global);
    // Code returns after the last rewriting pass, inside whatever emphasis was put around its
    // mark.
    return marks.replace(t, [&codeSpans](const EcmaRegex::Match &m) {
        return QStringLiteral("<code>") + codeSpans.value(m.captured(1).toInt()) + QStringLiteral("</code>");
    });
}

QString AgentChatUIElements::decodeEntities(const QString &text) {
    static const EcmaRegex hex(QStringLiteral("&#x([0-9a-fA-F]+);"), EcmaRegex::Global);
    static const EcmaRegex dec(QStringLiteral("&#([0-9]+);"), EcmaRegex::Global);
    QString t = hex.replace(text, [](const EcmaRegex::Match &m) { return inlineCodePoint(m, 16); });
    t = dec.replace(t, [](const EcmaRegex::Match &m) { return inlineCodePoint(m, 10); });
    t.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    t.replace(QLatin1String("&lt;"), QLatin1String("<"));
    t.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // This comes after "&lt;" and "&gt;", so "&amp;lt;" ends as the text "&lt;" and not as "<".
    t.replace(QLatin1String("&amp;"), QLatin1String("&"));
    t.replace(QLatin1String("&quot;"), QLatin1String("\""));
    t.replace(QLatin1String("&apos;"), QLatin1String("'"));
    return t;
}

QList<InlineSpan> AgentChatUIElements::parseHtmlToSpans(const QString &text) {
    static const EcmaRegex tag(QStringLiteral(R"(<(/?)(\w+)([^>]*)>)"));
    const QString tagged = decodeEntities(convertMarkdownToHtml(text));
    // Text without tags takes a short way out. Empty input also ends here and gives one span with
    // empty text, so the result is not an empty list.
    if (!tagged.contains(u'<')) {
        InlineSpan only;
        only.text = tagged;
        return {only};
    }
    QList<InlineSpan> out;
    // Names in opening order, repeats included. The two stacks below run in step with each other:
    // an opening "a" pushes one entry on both and a closing one pops both.
    QStringList open;
    QList<std::optional<QString>> linkStack;
    QList<Attributes> attributeStack;
    auto emitRun = [&](const QString &run) {
        const std::optional<QString> address = linkStack.isEmpty() ? std::nullopt : linkStack.last();
        InlineSpan span;
        if (address && open.contains(QLatin1String("a"))) {
            if (isSafeLinkTarget(*address)) {
                // The innermost link decides the address and attributes. The pointer into the
                // stack is used during this call only.
                span = styleForTags(open, address, attributeStack.isEmpty() ? nullptr : &attributeStack.last());
                span.href = *address;
            } else {
                // Another scheme is drawn as the text around it: no link look, nothing to tap.
                QStringList withoutLinks = open;
                withoutLinks.removeAll(QStringLiteral("a"));
                span = styleForTags(withoutLinks);
            }
        } else {
            // An anchor without an href also comes here: it gets the default link look but no href
            // to follow.
            span = styleForTags(open);
        }
        span.text = run;
        out.append(span);
    };
    qsizetype pos = 0;
    for (const auto &m : tag.globalMatch(tagged)) {
        // The text before a tag belongs to the tags open so far, so it is emitted before this tag
        // changes anything. "a **b** c" gives "a " plain, "b" at weight 700, and " c" as the tail.
        if (m.capturedStart(0) > pos) emitRun(tagged.mid(pos, m.capturedStart(0) - pos));
        pos = m.capturedEnd(0);
        const QString name = m.captured(2).toLower();
        if (m.captured(1) == QLatin1String("/")) {
            // A closing tag that was never opened changes nothing here, and the empty checks below
            // do the same for a stray closing "a".
            open.removeOne(name);
            if (name == QLatin1String("a")) {
                if (!linkStack.isEmpty()) linkStack.removeLast();
                if (!attributeStack.isEmpty()) attributeStack.removeLast();
            }
            continue;
        }
        open.append(name);
        if (name != QLatin1String("a")) continue;
        const QString attributes = m.captured(3);
        Attributes found;
        for (const char *key : {"href", "data-platform", "data-handle", "data-hashtag"}) {
            if (const auto v = inlineAttribute(attributes, QLatin1String(key))) found.insert(QLatin1String(key), *v);
        }
        // A missing href is pushed as none rather than skipped; otherwise the closing tag would
        // pop the entry of an outer link.
        linkStack.append(found.contains(QStringLiteral("href")) ? std::optional(found.value(QStringLiteral("href")))
                                                                 : std::nullopt);
        attributeStack.append(found);
    }
    if (pos < tagged.size()) {
        // The tail is never tappable, even inside an unclosed link.
        InlineSpan tail = styleForTags(open);
        tail.text = tagged.mid(pos);
        out.append(tail);
    }
    return out;
}

InlineSpan AgentChatUIElements::styleForTags(const QStringList &openTags, const std::optional<QString> &href,
                                             const Attributes *attributes) {
    InlineSpan s;
    // Tags are applied in opening order and a later one overwrites the fields it shares with an
    // earlier one. A link inside bold ends at weight 500, bold inside a link at 700. There is one
    // decoration, so a strike-through inside a link replaces the underline.
    for (const QString &t : openTags) {
        if (t == QLatin1String("strong") || t == QLatin1String("b")) {
            s.weight = 700;
        } else if (t == QLatin1String("em") || t == QLatin1String("i")) {
            s.italic = true;
        } else if (t == QLatin1String("u")) {
            s.decoration = InlineSpan::Decoration::underline;
        } else if (t == QLatin1String("code")) {
            s.code = true;
        } else if (t == QLatin1String("s") || t == QLatin1String("strike")) {
            s.decoration = InlineSpan::Decoration::lineThrough;
        } else if (t == QLatin1String("a")) {
            QColor c = href ? platformColor(detectPlatform(*href)) : kInlineDefaultLink;
            if (attributes) {
                // A mention takes its colour from the platform stored with it, ahead of the one
                // read from the address.
                if (attributes->value(QStringLiteral("data-handle")) == QLatin1String("true"))
                    c = platformColor(attributes->value(QStringLiteral("data-platform")));
                else if (attributes->value(QStringLiteral("data-hashtag")) == QLatin1String("true"))
                    c = QColor(0x1D, 0xA1, 0xF2);
            }
            s.color = c;
            s.decoration = InlineSpan::Decoration::underline;
            QColor under = c;
            // The underline has the link's colour at about half opacity, 128 of 255.
            under.setAlpha(128);
            s.decorationColor = under;
            s.weight = 500;
        }
    }
    return s;
}

std::optional<QString> AgentChatUIElements::detectPlatform(const QString &address) {
    const QString host = inlineHostOf(address);
    if (host.isEmpty()) return std::nullopt;
    for (const auto &d : kInlineDomains) {
        // The null test skips the closing pair of the table. Only the host counts, so a domain
        // named in a path or query has no effect.
        if (d.domain && inlineHostIs(host, QLatin1String(d.domain))) return QString::fromLatin1(d.platform);
    }
    return std::nullopt;
}

QColor AgentChatUIElements::platformColor(const std::optional<QString> &platform) {
    static const QHash<QString, QRgb> colours{
        {QStringLiteral("twitter"), 0x1DA1F2},   {QStringLiteral("instagram"), 0xE4405F},
        {QStringLiteral("facebook"), 0x1877F2},  {QStringLiteral("linkedin"), 0x0A66C2},
        {QStringLiteral("youtube"), 0xFF0000},   {QStringLiteral("tiktok"), 0x00F2EA},
        {QStringLiteral("reddit"), 0xFF4500},    {QStringLiteral("threads"), 0x000000},
        {QStringLiteral("pinterest"), 0xBD081C}, {QStringLiteral("snapchat"), 0xFFFC00},
        {QStringLiteral("discord"), 0x5865F2},   {QStringLiteral("twitch"), 0x9146FF},
        {QStringLiteral("spotify"), 0x1DB954},
    };
    if (!platform) return kInlineDefaultLink;
    // A name that is not in the table gets the same colour as no platform. The entries carry no
    // alpha byte, and fromRgb makes them opaque.
    const auto it = colours.constFind(*platform);
    return it == colours.cend() ? kInlineDefaultLink : QColor::fromRgb(*it);
}

QString AgentChatUIElements::formatUrlDisplay(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    // Text that does not parse is shown whole up to 40 characters; a longer one is cut to 37 plus
    // three dots, 40 again.
    if (!url.isValid()) return address.size() <= 40 ? address : address.left(37) + QStringLiteral("...");
    // The encoded form keeps an international host name in its "xn--" spelling.
    QString host = url.host(QUrl::FullyEncoded);
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    const QString path = url.path(QUrl::FullyEncoded);
    const QStringList seg = path.split(u'/', Qt::SkipEmptyParts);
    const QString platform = detectPlatform(address).value_or(QString());
    const bool bare = path.isEmpty() || path == QLatin1String("/");

    if (platform == QLatin1String("twitter")) {
        // A path such as "//" is not bare yet has no segments, so the segment count is checked
        // before any segment is read.
        if (!bare && seg.isEmpty()) return host;
        // "/ann" shows "@ann" and "/ann/status/1" shows "ann's post"; other longer paths show the
        // host.
        if (seg.size() == 1) return u'@' + seg[0];
        if (seg.size() >= 2 && seg[1] == QLatin1String("status")) return seg[0] + QStringLiteral("'s post");
    } else if (platform == QLatin1String("instagram")) {
        if (!bare && seg.isEmpty()) return host;
        // Posts and reels come before the handle rule, which would turn "/p/abc" into "@p".
        if (seg.size() >= 2 && seg[0] == QLatin1String("p")) return QStringLiteral("Instagram post");
        if (seg.size() >= 2 && seg[0] == QLatin1String("reel")) return QStringLiteral("Instagram reel");
        if (!seg.isEmpty()) return u'@' + seg[0];
    } else if (platform == QLatin1String("youtube")) {
        // The short host carries the video in its path without "/watch", so it is recognised by
        // name.
        if (path.contains(QLatin1String("/watch")) || inlineHostIs(url.host().toLower(), QLatin1String("youtu.be")))
            return QStringLiteral("YouTube video");
        if (path.startsWith(QLatin1String("/@"))) return path.mid(1);
        if (path.startsWith(QLatin1String("/c/")) || path.startsWith(QLatin1String("/channel/")))
            return QStringLiteral("YouTube channel");
    } else if (platform == QLatin1String("tiktok")) {
        if (!path.isEmpty() && !seg.isEmpty() && seg[0].startsWith(u'@')) {
            // "/@ann/video/1" has the three segments needed for a video; "/@ann" returns its
            // segment, which already starts with "@".
            if (seg.size() >= 3 && seg[1] == QLatin1String("video")) return QStringLiteral("TikTok video");
            return seg[0];
        }
    } else if (platform == QLatin1String("linkedin")) {
        if (!path.isEmpty() && path.contains(QLatin1String("/in/"))) {
            static const EcmaRegex in(QStringLiteral("/in/([^/]+)"));
            const auto m = in.match(path);
            // "/in/ann/" gives "LinkedIn: ann"; with nothing after "/in/" the host is shown.
            return m.hasMatch() ? QStringLiteral("LinkedIn: ") + m.captured(1) : host;
        }
        if (!path.isEmpty() && path.contains(QLatin1String("/posts/"))) return QStringLiteral("LinkedIn post");
    } else if (platform == QLatin1String("reddit")) {
        if (path.startsWith(QLatin1String("/r/")) && seg.size() >= 2) return QStringLiteral("r/") + seg[1];
        if (path.startsWith(QLatin1String("/u/")) && seg.size() >= 2) return QStringLiteral("u/") + seg[1];
    }
    return host;
}

bool AgentChatUIElements::isSafeLinkTarget(const QString &href) {
    const QUrl url(href, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A host is required besides the scheme, so a relative address or a bare "https:" is refused.
    // parseHtmlToSpans draws a refused link as ordinary text.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace qh
