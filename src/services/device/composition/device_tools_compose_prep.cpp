// A composition made ready for the local renderer. Everything works on the text with regular
// expressions: the renderer's own parsing decides what the page is, so no HTML parser here.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include "core/quarnhold_paths.h"
#include "platform/json_fields.h"
#include "services/device/composition/composition_patterns.h"
#include "services/device/dispatcher/device_tools.h"
#include "services/device/composition/hyperframes_runtime.h"
#include "services/device/files/local_files_rules.h"
#include "services/device/files/local_files_tool.h"

namespace qh {

namespace {

using Patterns = CompositionPatterns;

// The tag with one attribute put in front of its last character; a null value gives a bare one.
QString withAttribute(const QString &tag, const QString &name, const std::optional<QString> &value = std::nullopt) {
    // The value goes in unescaped, so callers must pass text without double quotes; here they pass
    // digits and fixed names.
    QString attribute = QLatin1Char(' ') + name;
    if (value) attribute += QStringLiteral("=\"") + *value + QLatin1Char('"');
    return tag.left(tag.size() - 1) + attribute + tag.right(1);
}

// Changes one occurrence where QString::replace would change them all, which matters when two tags
// on a page have the same text. Without a match the text comes back as it was.
QString replaceFirst(const QString &text, const QString &from, const QString &to) {
    const qsizetype at = text.indexOf(from);
    if (at < 0) return text;
    return text.left(at) + to + text.mid(at + from.size());
}

// The width or height argument when it is a number, cut to a whole number; else 0.
qint64 frameSide(const Json &arguments, std::string_view key) {
    const Json *v = json::member(arguments, key);
    // A missing side and one given as a string such as "1080" both give 0, which
    // _ensureCompositionFrame reads as not given.
    if (!v || !v->is_number()) return 0;
    return json::truncatedInt(v).value_or(0);
}

// Swaps each var() reference for its declared value, and follows references inside that value by
// calling itself with a higher level.
QString substituteVars(const QString &value, const QHash<QString, QString> &declared, int level) {
    QString out;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &m : Patterns::varReference().globalMatch(value)) {
        out += value.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const auto found = declared.constFind(m.captured(1));
        if (found != declared.constEnd()) {
            // The level limit ends declarations that refer to each other. With --a set to var(--b)
            // and --b to var(--a), resolving var(--a) stops at level 4 and leaves var(--b) in the
            // text instead of recursing forever.
            out += level < 4 ? substituteVars(*found, declared, level + 1) : *found;
        } else if (m.capturedStart(2) >= 0) {
            // An undeclared name falls back to group 2. The start is -1 when that group took no
            // part in the match, which tells an absent fallback from an empty one.
            out += m.captured(2).trimmed();
        } else {
            // With neither a value nor a fallback, the reference stays as written.
            out += m.captured(0);
        }
    }
    return out + value.mid(last);
}

// The kinds an asset address may name. With another kind _localPathFor gives no path, and
// _stageOne then reports the reference as missing.
const QStringList &projectMediaKinds() {
    static const QStringList kinds{QStringLiteral("narration"), QStringLiteral("video"), QStringLiteral("image"),
                                   QStringLiteral("music"),     QStringLiteral("sfx"),   QStringLiteral("render"),
                                   QStringLiteral("recording")};
    return kinds;
}

// Whether the file tool would refuse to read the file: credential stores and files that
// usually hold a password or key, links followed. A render's page can draw any file it
// loads into its frames, so these never reach the assets folder.
bool refusedForReading(const QString &path) {
    try {
        LocalFilesTool::_check(path, false);
    } catch (const LocalFilesError &) {
        return true;
    }
    // The name rules are optional; when none are bound, the check above decides alone.
    if (const std::shared_ptr<LocalFilesRules> rules = LocalFilesRules::bound(); rules && rules->secretNamedIn) {
        const QString resolved = LocalFilesTool::_resolved(QFileInfo(path).absoluteFilePath());
        // Both forms are tested, so a plainly named link to a file with a secret name is refused
        // as well.
        for (const QString &form : {path, resolved})
            if (rules->secretNamedIn(form)) return true;
    }
    return false;
}

using Rebuild = std::function<QString(const QRegularExpressionMatch &m, const QString &reference)>;

// Stages the reference in each match and puts the text back together around the results. It
// suspends between matches, so text and strings are taken by value, while pattern is a bare
// pointer that must outlive the whole run. The caller passes the same cache and missing list to
// both of its passes.
QCoro::Task<QString> rewriteMatches(QString text, const CompositionPatterns::Regex *pattern, QString assetsFolder,
                                    std::shared_ptr<QStringList> missing, Rebuild rebuild,
                                    std::shared_ptr<DeviceTools::StageCache> cache, QString uid, int group) {
    QString out;
    qsizetype last = 0;
    const QList<QRegularExpressionMatch> matches = pattern->globalMatch(text);
    for (const QRegularExpressionMatch &m : matches) {
        out += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString reference = m.captured(group).trimmed();
        auto staging = DeviceTools::_stageOne(reference, assetsFolder, uid, cache, missing);
        const std::optional<QString> staged = co_await std::move(staging);
        // A reference that was not staged goes back in trimmed but otherwise unchanged.
        out += rebuild(m, staged.value_or(reference));
    }
    co_return out + text.mid(last);
}

} // namespace

// Gives a still page a duration. A composition tag that has one is left alone, a tag without one
// gets 1, and a page with no such tag is wrapped in a composition of its own.
QString DeviceTools::ensureStillDuration(const QString &html) {
    const QRegularExpressionMatch tag = Patterns::compositionTag().match(html);
    if (tag.hasMatch()) {
        if (Patterns::hasDuration().hasMatch(tag.captured(0))) return html;
        return replaceFirst(html, tag.captured(0), withAttribute(tag.captured(0), QStringLiteral("data-duration"), QStringLiteral("1")));
    }
    const QString open = QStringLiteral(
        "<div data-composition-id=\"page\" data-duration=\"1\" style=\"position:relative;width:100%;height:100%\">");
    const QRegularExpressionMatch b = Patterns::bodyTag().match(html);
    // Without a body tag, the whole text goes inside the wrapper.
    if (!b.hasMatch()) return open + html + QStringLiteral("</div>");
    const qsizetype start = b.capturedEnd();
    // Takes the last closing tag, so an earlier mention in a script doesn't cut the page short. If
    // there is none after the body tag opens, the wrapper runs to the end of the text.
    qsizetype end = html.toLower().lastIndexOf(QStringLiteral("</body"));
    if (end < 0 || end < start) end = html.size();
    return html.left(start) + open + html.mid(start, end - start) + QStringLiteral("</div>") + html.mid(end);
}

// Writes a frame size onto the first composition tag when that tag has no width. It needs a tag to
// work on, so for stills it has to run after ensureStillDuration.
QString DeviceTools::_ensureCompositionFrame(const QString &html, const Json &arguments) {
    const QRegularExpressionMatch tag = Patterns::compositionTag().match(html);
    if (!tag.hasMatch() || Patterns::hasWidth().hasMatch(tag.captured(0))) return html;
    qint64 width = frameSide(arguments, "width");
    qint64 height = frameSide(arguments, "height");
    // The sides count only as a pair: a width of 800 without a height is dropped and the aspect
    // decides.
    if (width < 1 || height < 1) {
        const QString aspect = json::text(json::present(arguments, "aspect")).trimmed();
        // Another aspect, such as "4:5", or none at all ends up at 1920 by 1080.
        if (aspect == u"9:16") width = 1080, height = 1920;
        else if (aspect == u"1:1") width = 1080, height = 1080;
        else width = 1920, height = 1080;
    }
    QString framed = withAttribute(tag.captured(0), QStringLiteral("data-width"), QString::number(width));
    framed = withAttribute(framed, QStringLiteral("data-height"), QString::number(height));
    return replaceFirst(html, tag.captured(0), framed);
}

// Marks a page that has neither a script of its own nor a mention of a timeline. Either one may
// drive the animation, so such a page comes back untouched.
QString DeviceTools::_ensureNoTimeline(const QString &html) {
    if (Patterns::ownScript().hasMatch(html) || Patterns::timelineMention().hasMatch(html))
        return html;
    QString out;
    qsizetype last = 0;
    // Goes over every composition tag, nested ones included, where the frame and start passes
    // change only the first.
    for (const QRegularExpressionMatch &m : Patterns::compositionTag().globalMatch(html)) {
        out += html.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        // Tags that already carry the mark are copied as they are, so a second run adds nothing.
        out += Patterns::hasNoTimeline().hasMatch(m.captured(0)) ? m.captured(0)
                                                                 : withAttribute(m.captured(0), QStringLiteral("data-no-timeline"));
    }
    return out + html.mid(last);
}

// Fills in missing timing: a start of 0 on the first composition tag, and an id and a start of 0
// on each media tag with a src. Values the page already gives are kept.
QString DeviceTools::ensureMediaTiming(const QString &html) {
    QString text = html;
    if (const QRegularExpressionMatch tag = Patterns::compositionTag().match(text);
        tag.hasMatch() && !Patterns::hasStart().hasMatch(tag.captured(0)))
        text = text.left(tag.capturedStart()) + withAttribute(tag.captured(0), QStringLiteral("data-start"), QStringLiteral("0")) +
               text.mid(tag.capturedEnd());

    QString out;
    qsizetype last = 0;
    // Counts only the ids handed out here. If the second of three media tags has its own id, the
    // other two become zqmedia1 and zqmedia2.
    int counter = 0;
    for (const QRegularExpressionMatch &m : Patterns::mediaTag().globalMatch(text)) {
        out += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        QString tag = m.captured(0);
        // A media tag without a src of its own is copied unchanged.
        if (Patterns::hasSrc().hasMatch(tag)) {
            if (!Patterns::hasId().hasMatch(tag)) tag = withAttribute(tag, QStringLiteral("id"), QStringLiteral("zqmedia") + QString::number(++counter));
            if (!Patterns::hasStart().hasMatch(tag)) tag = withAttribute(tag, QStringLiteral("data-start"), QStringLiteral("0"));
        }
        out += tag;
    }
    return out + text.mid(last);
}

// Writes out the var() values used by animations in inline styles. Pages without var( return at
// once, before any pattern runs.
QString DeviceTools::resolveAnimationVars(const QString &html) {
    if (!html.contains(QStringLiteral("var("))) return html;
    QHash<QString, QString> declared;
    for (const QRegularExpressionMatch &m : Patterns::varDeclaration().globalMatch(html)) {
        // The first declaration in the page wins, whatever selector it stands under: with --d as
        // 1s and later as 2s, 1s is used.
        if (!declared.contains(m.captured(1))) declared.insert(m.captured(1), m.captured(2).trimmed());
    }
    QString out;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &m : Patterns::styleAttribute().globalMatch(html)) {
        out += html.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString content = m.captured(2);
        // A style whose animation doesn't depend on a variable is copied to the letter.
        if (!Patterns::animatedByVar().hasMatch(content)) {
            out += m.captured(0);
            continue;
        }
        QString resolved;
        qsizetype at = 0;
        for (const QRegularExpressionMatch &d : Patterns::animationDeclaration().globalMatch(content)) {
            // Only the animation's value is rewritten. With --d as 2s, animation:fade
            // var(--d);color:var(--c) becomes animation:fade 2s;color:var(--c).
            resolved += content.mid(at, d.capturedStart() - at) + d.captured(1) + substituteVars(d.captured(2), declared, 0);
            at = d.capturedEnd();
        }
        out += m.captured(1) + resolved + content.mid(at) + m.captured(3);
    }
    return out + html.mid(last);
}

QString DeviceTools::_unescapeHtml(const QString &text) {
    QString out = text;
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&#38;"), QStringLiteral("&"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return out;
}

// Turns a reference into a path on this computer, or nothing if it has none of the three forms
// below. It doesn't look at the disk; _stageOne does that with the result.
QCoro::Task<std::optional<QString>> DeviceTools::_localPathFor(QString reference, QString uid) {
    // In HTML the & between query items is often written &amp;, and QUrlQuery would then read the
    // second key as amp;kind.
    const QString decoded = _unescapeHtml(reference);
    if (decoded.contains(QStringLiteral("/api/studio/local-asset"))) {
        const QUrl url(decoded);
        if (!url.isValid()) co_return std::nullopt;
        const QUrlQuery query(url);
        const auto param = [&query](const QString &key) -> std::optional<QString> {
            if (!query.hasQueryItem(key)) return std::nullopt;
            // Decoding comes before the filename check, so a slash written as %2F is seen there as
            // a slash.
            return query.queryItemValue(key, QUrl::FullyDecoded);
        };
        const std::optional<QString> projectId = param(QStringLiteral("projectId"));
        const std::optional<QString> kind = param(QStringLiteral("kind"));
        const std::optional<QString> filename = param(QStringLiteral("filename"));
        if (!projectId || !kind || !filename || !projectMediaKinds().contains(*kind)) co_return std::nullopt;
        // The filename must be a bare name, because it is joined to the media folder and could
        // otherwise lead out of it. Any double dot is refused, even in a..b.mp4.
        if (filename->contains(u'/') || filename->contains(u'\\') || filename->contains(QStringLiteral("..")))
            co_return std::nullopt;
        co_return QuarnholdPaths::projectMediaDir(*kind, *projectId, uid) + u'/' + *filename;
    }
    if (decoded.toLower().startsWith(QStringLiteral("file://"))) {
        const QUrl url(decoded);
        if (!url.isValid() || !url.isLocalFile()) co_return std::nullopt;
        co_return url.toLocalFile();
    }
    if (Patterns::absolutePath().hasMatch(decoded)) co_return decoded;
    co_return std::nullopt;
}

// Links or copies one local file into the assets folder and returns its new address. No value
// means the reference stays as it is; whether that is a problem shows only in the missing list.
QCoro::Task<std::optional<QString>> DeviceTools::_stageOne(QString reference, QString assetsFolder, QString uid,
                                                           std::shared_ptr<StageCache> cache,
                                                           std::shared_ptr<QStringList> missing) {
    const QString lower = reference.toLower();
    if (reference.isEmpty()) co_return std::nullopt;
    // Web and inline sources need no staging. The two assets forms are already in place, which is
    // also why the second pass leaves the first pass's results alone.
    for (const char *kept : {"http://", "https://", "data:", "blob:", "assets/", "./assets/"})
        if (lower.startsWith(QLatin1String(kept))) co_return std::nullopt;

    auto locating = _localPathFor(reference, uid);
    const std::optional<QString> path = co_await std::move(locating);
    if (!path) {
        // Other references without a path, such as relative ones, are left in place without a
        // report.
        if (reference.contains(QStringLiteral("/api/studio/local-asset"))) missing->append(reference);
        co_return std::nullopt;
    }
    // A file used several times is staged once, whether it turns up in attributes or in CSS.
    if (const auto known = cache->constFind(*path); known != cache->constEnd()) co_return QString(*known);
    const QFileInfo source(*path);
    // A refused file is reported just like one that doesn't exist.
    if (!source.exists() || refusedForReading(*path)) {
        missing->append(reference);
        co_return std::nullopt;
    }

    // Accepts both slash styles. With neither present, -1 + 1 is 0 and the whole path is the
    // segment.
    const QString segment = path->mid(std::max(path->lastIndexOf(u'/'), path->lastIndexOf(u'\\')) + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    // A dot at position 0 starts no extension: .png is all stem, while clip.final.mp4 splits into
    // clip.final and .mp4.
    QString stem = dot > 0 ? segment.left(dot) : segment;
    const QString extension = dot > 0 ? segment.mid(dot) : QString();
    stem = Patterns::unsafeStem().replace(stem, QStringLiteral("-"));
    // The hash keeps two different files that are both called logo.png from meeting under one
    // name.
    const QString name = stem + u'-' + HyperframesRuntime::contentHash(*path) + extension;
    const QString target = assetsFolder + u'/' + name;
    const QFileInfo existing(target);
    // exists() follows links and is false for one whose file is gone, so isSymLink() is needed to
    // see that the name is taken. A taken name is used again without a new link or copy.
    if (!existing.exists() && !existing.isSymLink()) {
        if (!QFile::link(*path, target) && !QFile::copy(*path, target)) {
            missing->append(reference);
            co_return std::nullopt;
        }
    }
    const QString address = QStringLiteral("assets/") + name;
    // Only successes are remembered, so a missing file is listed again for each further reference
    // to it.
    cache->insert(*path, address);
    co_return address;
}

// Stages the media named in attributes first and in CSS url() second. It doesn't fail on missing
// files but returns them with the text, and the caller must check that list before rendering.
QCoro::Task<DeviceTools::StagedMedia> DeviceTools::stageLocalMedia(QString html, QString projectFolder, QString uid) {
    const QString assets = projectFolder + QStringLiteral("/assets");
    if (!QDir().mkpath(assets)) throw std::runtime_error(("could not make " + assets).toStdString());
    auto missing = std::make_shared<QStringList>();
    auto cache = std::make_shared<StageCache>();

    // Puts back the attribute name, the equals sign and the same quote on both sides, so that only
    // the reference changes.
    Rebuild attributeBack = [](const QRegularExpressionMatch &m, const QString &reference) {
        return m.captured(1) + u'=' + m.captured(2) + reference + m.captured(2);
    };
    // The last argument is the group that holds the reference: 3 for this pattern, 2 for the CSS
    // one.
    auto first = rewriteMatches(std::move(html), &Patterns::mediaAttribute(), assets, missing, std::move(attributeBack), cache, uid, 3);
    const QString once = co_await std::move(first);

    // Group 1 is the quote. For an unquoted url() it is empty, and the result stays unquoted.
    Rebuild urlBack = [](const QRegularExpressionMatch &m, const QString &reference) {
        return QStringLiteral("url(") + m.captured(1) + reference + m.captured(1) + u')';
    };
    auto second = rewriteMatches(once, &Patterns::cssUrl(), assets, missing, std::move(urlBack), cache, uid, 2);
    const QString twice = co_await std::move(second);
    co_return StagedMedia{twice, *missing};
}

} // namespace qh
