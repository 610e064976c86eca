/*
 * Orders block entries and prepares a block's HTML page by editing its text. applySlots adds the
 * slot values and a script that places them when the page loads, withDuration sets how long the
 * page runs, and withLocalGsap swaps a script address. Each returns a changed copy or the page as
 * it came. Additions go right before the closing body tag, and a page without one gets none.
 */
#include "services/device/composition/block_render.h"
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include "platform/json_fields.h"

namespace qh {

bool BlockRender::isDefault(const Json &entry) {
    const Json *tags = json::member(entry, "tags");
    if (!tags || !tags->is_array()) return false;
    for (const Json &t : *tags) {
        if (t.is_string() && t.get<std::string>() == "quarnhold-default") return true;
    }
    return false;
}

// User entries come first, then defaults, then the rest, each group in its given order: [rest A,
// default B, user C] becomes [C, B, A]. The tier is tested first, so a user entry tagged as
// default still ranks as the user's. Anything but an array gives an empty list.
Json BlockRender::rankBlocks(const Json &entries) {
    Json own = Json::array(), defaults = Json::array(), rest = Json::array();
    if (!entries.is_array()) return own;
    for (const Json &e : entries) {
        if (json::string(e, "tier") == QLatin1String("user")) own.push_back(e);
        else if (isDefault(e)) defaults.push_back(e);
        else rest.push_back(e);
    }
    for (Json &e : defaults) own.push_back(std::move(e));
    for (Json &e : rest) own.push_back(std::move(e));
    return own;
}

} // namespace qh

namespace qh {

namespace {

QString slotText(const Json &v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    return json::text(&v);
}

// The length as a number text: whole lengths without decimals.
QString lengthText(double seconds) {
    // 5.0 gives "5" and 2.5 gives "2.5". The size check keeps the cast within the range of qint64.
    if (seconds == std::trunc(seconds) && std::abs(seconds) < 1e15) return QString::number(qint64(seconds));
    return QString::number(seconds, 'g', QLocale::FloatingPointShortest);
}

// Gives -1 without a closing tag, which callers must check before replacing. The tag is found in
// any letter case, and its length is 7 either way.
qsizetype bodyEnd(const QString &html) { return html.indexOf(QStringLiteral("</body>"), 0, Qt::CaseInsensitive); }

// Runs in the page: fills text, colour and media slots and hides the declared ones left empty.
const char *const kSlotScript = R"js(
var q=function(s){try{return document.querySelector(s);}catch(e){return null;}};
MK.forEach(function(k){
  var d=S[k]; if(!d||!d.sel)return;
  var carriers=document.querySelectorAll('source[data-zq-slot]'), src='';
  for(var i=0;i<carriers.length;i++){ if(carriers[i].getAttribute('data-zq-slot')===k.replace(/["\\]/g,'')){ src=carriers[i].getAttribute('src')||''; break; } }
  if(!src)return;
  var el=q(d.sel); if(!el)return;
  var t=(/^(IMG|VIDEO|AUDIO)$/).test(el.tagName)?el:el.querySelector('img,video,audio');
  if(t){
    t.removeAttribute('srcset'); t.setAttribute('src',src);
    if(t.tagName==='VIDEO'||t.tagName==='AUDIO'){
      if(!t.id)t.id='zq-slot-'+k.replace(/[^A-Za-z0-9_-]/g,'-');
      if(!t.hasAttribute('data-start'))t.setAttribute('data-start','0');
      t.muted=true; t.setAttribute('playsinline','');
    }
  } else {
    el.style.backgroundImage='url('+JSON.stringify(src)+')'; el.style.backgroundSize='cover'; el.style.backgroundPosition='center';
  }
});
Object.keys(V).forEach(function(k){
  var d=S[k]; if(!d)return; var v=String(V[k]);
  if(d.kind==='color'){ document.documentElement.style.setProperty(d['var']||('--'+k),v); return; }
  if(!d.sel)return; var el=q(d.sel); if(!el)return; el.textContent=v;
});
HIDE.forEach(function(s){ var el=q(s); if(el)el.style.display='none'; });
)js";

} // namespace

QString BlockRender::_attr(const QString &text) {
    // The ampersand must go first; otherwise the entities made for quotes and angle brackets would
    // be escaped a second time.
    return QString(text).replace(u'&', QStringLiteral("&amp;")).replace(u'"', QStringLiteral("&quot;")).replace(u'<', QStringLiteral("&lt;"));
}

QString BlockRender::_inlineJson(const Json &value) {
    return QString::fromUtf8(dumpJson(value)).replace(u'<', QStringLiteral("\\u003c"));
}

std::optional<QString> BlockRender::kindOf(const Json &descriptor) {
    if (!descriptor.is_object()) return std::nullopt;
    const Json *kind = json::present(descriptor, "kind");
    if (!kind) return std::nullopt;
    return json::text(kind);
}

bool BlockRender::isMedia(const Json &descriptor) {
    const auto kind = kindOf(descriptor);
    return kind && (*kind == QLatin1String("image") || *kind == QLatin1String("video"));
}

// Keeps text, booleans and finite numbers under a non-empty name; null, arrays and objects are
// dropped.
Json BlockRender::cleanValues(const Json &values) {
    Json out = Json::object();
    if (!values.is_object()) return out;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key().empty()) continue;
        const Json &v = it.value();
        const bool finite = v.is_number() && std::isfinite(v.get<double>());
        if (v.is_string() || v.is_boolean() || finite) out[it.key()] = v;
    }
    return out;
}

// Media values travel as source elements that the script looks up by slot name, the others as
// script data. With slots title, photo and note, and values for title and photo, the title goes
// into textValues, the photo becomes a source element, and the note's element is hidden.
QString BlockRender::applySlots(const QString &html, const Json &slotDescriptors, const Json &values) {
    const Json descriptors = slotDescriptors.is_object() ? slotDescriptors : Json::object();
    Json filled = Json::object();
    if (values.is_object()) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            // A blank value counts as not given, so its slot is hidden like one that was left out.
            if (!slotText(it.value()).trimmed().isEmpty()) filled[it.key()] = it.value();
        }
    }
    const qsizetype end = bodyEnd(html);
    // Without a single filled value the page stays as it is, and empty slots are not hidden
    // either.
    if (filled.empty() || end < 0) return html;

    Json mediaNames = Json::array();
    Json textValues = Json::object();
    QString carriers;
    for (auto it = filled.begin(); it != filled.end(); ++it) {
        const Json *d = json::member(descriptors, it.key());
        if (d && isMedia(*d)) {
            mediaNames.push_back(it.key());
            carriers += QStringLiteral("<source data-zq-slot=\"") + _attr(QString::fromStdString(it.key())) + QStringLiteral("\" src=\"")
                        + _attr(slotText(it.value())) + QStringLiteral("\">");
        } else {
            // Values without a descriptor land here too; the script passes over names it finds no
            // descriptor for.
            textValues[it.key()] = it.value();
        }
    }
    Json hide = Json::array();
    for (auto it = descriptors.begin(); it != descriptors.end(); ++it) {
        if (filled.contains(it.key())) continue;
        const Json &d = it.value();
        if (!d.is_object() || !json::present(d, "sel")) continue;
        // An empty colour slot leaves its element visible and the page's own colour in place.
        if (kindOf(d) == QStringLiteral("color")) continue;
        hide.push_back(json::text(json::present(d, "sel")).toStdString());
    }
    // The script runs as soon as it is parsed, so it has to stand after the page's elements and
    // after the source elements it reads.
    const QString script = QStringLiteral("<script data-zq-slots>(function(){try{var V=") + _inlineJson(textValues)
                           + QStringLiteral(";var S=") + _inlineJson(descriptors) + QStringLiteral(";var MK=") + _inlineJson(mediaNames)
                           + QStringLiteral(";var HIDE=") + _inlineJson(hide) + QStringLiteral(";") + QString::fromUtf8(kSlotScript)
                           + QStringLiteral("}catch(e){}})();</script>");
    QString out = html;
    out.replace(end, 7, carriers + script + QStringLiteral("</body>"));
    return out;
}

// Takes a number or its text: 12.5 and " 12.5 " both give 12.5. Null, other text, zero and
// negative values give none.
std::optional<double> BlockRender::durationArg(const Json &value) {
    double n = 0;
    if (value.is_number()) {
        n = value.get<double>();
    } else {
        bool ok = false;
        n = (value.is_null() ? QString() : slotText(value)).trimmed().toDouble(&ok);
        if (!ok) return std::nullopt;
    }
    if (!std::isfinite(n) || n <= 0) return std::nullopt;
    return n;
}

// Rewrites the first quoted data-duration in the page. If there is none, it adds an invisible
// element whose animation lasts the wanted time.
QString BlockRender::withDuration(const QString &html, std::optional<double> seconds) {
    if (!seconds || *seconds <= 0 || !std::isfinite(*seconds)) return html;
    static const QRegularExpression attribute(QStringLiteral("data-duration\\s*=\\s*[\"'][0-9.]+[\"']"));
    const QRegularExpressionMatch m = attribute.match(html);
    if (m.hasMatch()) {
        QString out = html;
        out.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("data-duration=\"") + lengthText(*seconds) + u'"');
        return out;
    }
    static const QRegularExpression held(QStringLiteral("zqhold[0-9]"));
    const qsizetype end = bodyEnd(html);
    // A page that already holds such an element keeps it, so a second call adds no other and does
    // not change the length.
    if (held.match(html).hasMatch() || end < 0) return html;
    // The name carries the length in milliseconds: 2.5 seconds gives zqhold2500 with an animation
    // of 2.5s.
    const QString name = QStringLiteral("zqhold") + QString::number(qint64(std::round(*seconds * 1000)));
    // The animation runs from opacity 0 to opacity 0, so nothing shows; only its length counts.
    const QString hold = QStringLiteral("<div style=\"position:absolute;left:0;top:0;width:1px;height:1px;opacity:0;"
                                        "pointer-events:none;animation:")
                         + name + u' ' + lengthText(*seconds) + QStringLiteral("s linear both\"></div><style>@keyframes ") + name
                         + QStringLiteral("{from{opacity:0}to{opacity:0}}</style>");
    QString out = html;
    out.replace(end, 7, hold + QStringLiteral("</body>"));
    return out;
}

QString BlockRender::withLocalGsap(const QString &html) {
    // Replaces every occurrence; a page without that address comes back unchanged.
    return QString(html).replace(QString::fromLatin1(GsapCdnUrl), QString::fromLatin1(GsapLocalPath));
}

} // namespace qh
