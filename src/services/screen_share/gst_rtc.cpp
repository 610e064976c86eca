// The screen share's media engine as the app sees it: the SDP and ICE helpers here, the rest in
// a module opened at the first share, so that a start loads none of GStreamer's libraries.
#include "services/screen_share/gst_rtc.h"
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include "platform/json_fields.h"
#include "platform/os/shared_library.h"
#include "services/screen_share/gst_rtc_engine.h"

namespace qh::gst_rtc {

// ---- pure parts, with or without the engine

IceUris iceUris(const Json &iceServers) {
    // A server may give its addresses as one string or as an array, under "urls" or, when that is
    // absent, under "url". Entries of another shape are passed over, and input that is not an
    // array yields an empty result.
    IceUris out;
    if (!iceServers.is_array()) return out;
    for (const Json &server : iceServers) {
        if (!server.is_object()) continue;
        QStringList urls;
        const Json *u = json::member(server, "urls");
        if (!u) u = json::member(server, "url");
        if (u && u->is_string()) urls << json::string(u);
        else if (u && u->is_array())
            for (const Json &one : *u)
                if (one.is_string()) urls << fromStd(one.get<std::string>());
        const QString user = json::string(server, "username");
        const QString credential = json::string(server, "credential");
        for (const QString &url : urls) {
            const int colon = url.indexOf(QLatin1Char(':'));
            if (colon < 0) continue;
            const QString scheme = url.left(colon).toLower();
            QString rest = url.mid(colon + 1);
            if (rest.startsWith(QLatin1String("//"))) rest = rest.mid(2);
            if (rest.isEmpty()) continue;
            if (scheme == QLatin1String("stun")) {
                // Only the first STUN server is kept, since IceUris has room for one, and its
                // query is cut off. TURN entries are gathered in order with their query.
                if (out.stun.isEmpty()) out.stun = QStringLiteral("stun://") + rest.section(QLatin1Char('?'), 0, 0);
            } else if (scheme == QLatin1String("turn") || scheme == QLatin1String("turns")) {
                // The user and the credential are URI parts: encoded so a ':' or '@' in them stays theirs.
                const QString who = QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char(':')
                                    + QString::fromUtf8(QUrl::toPercentEncoding(credential));
                out.turn << scheme + QStringLiteral("://") + who + QLatin1Char('@') + rest;
            }
        }
    }
    return out;
}

QStringList candidateAddresses(const QList<QHostAddress> &addresses) {
    QStringList out;
    for (const QHostAddress &a : addresses) {
        if (a.isNull() || a.isLoopback() || a.isLinkLocal()) continue;
        const QString text = a.toString();
        if (!out.contains(text)) out << text;
    }
    return out;
}

// New lines are first collected per m= section against the unchanged SDP, then the text is rebuilt
// with each batch at the end of its section. Collecting first keeps the indexes in `starts` valid,
// which inserting into `lines` would shift.
QString withCandidates(const QString &sdp, const QList<QPair<int, QString>> &candidates) {
    QStringList lines = sdp.split(QStringLiteral("\r\n"));
    // An SDP without any CRLF comes back as a single piece and is split at bare LF instead; the
    // rebuilt text uses CRLF either way.
    if (lines.size() == 1) lines = sdp.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // Where each m= section ends (the index of its last line + 1).
    QList<int> starts;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("m="))) starts << i;
    if (starts.isEmpty()) return sdp;
    QList<QStringList> added(starts.size());
    for (const auto &[mline, text] : candidates) {
        if (mline < 0 || mline >= starts.size()) continue;
        QString line = text.trimmed();
        if (line.isEmpty()) continue;
        if (!line.startsWith(QLatin1String("a="))) line.prepend(QStringLiteral("a="));
        const int from = starts[mline];
        const int to = mline + 1 < starts.size() ? starts[mline + 1] : int(lines.size());
        bool there = added[mline].contains(line);
        for (int i = from; i < to && !there; ++i) there = lines[i] == line;
        if (!there) added[mline] << line;
    }
    QStringList out;
    int section = -1;
    for (int i = 0; i < lines.size(); ++i) {
        // `section` stays -1 through the session lines before the first m=, so nothing is inserted
        // there.
        if (lines[i].startsWith(QLatin1String("m="))) ++section;
        out << lines[i];
        const bool sectionEnds = i + 1 == lines.size() || lines[i + 1].startsWith(QLatin1String("m="));
        if (sectionEnds && section >= 0) out << added[section];
    }
    return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

namespace {

struct EngineLoad {
    const Engine *engine = nullptr;
    QString why;
};

const EngineLoad &engineModule() {
    // The initialiser runs once, even with several threads asking, and its outcome holds for the
    // life of the process: a failed load is not tried again, and later callers get the same `why`.
    static const EngineLoad found = [] {
        EngineLoad l;
        const void *here = reinterpret_cast<const void *>(&withCandidates);
        if (!QFileInfo::exists(platform::moduleBeside(here, EngineModule))) {
            l.why = QStringLiteral("GStreamer (this build has no media engine)");
            return l;
        }
        QString why;
        if (auto *entry = platform::moduleEntry<const Engine *()>(here, EngineModule, EngineEntry, why)) l.engine = entry();
        if (!l.engine) {
            qWarning().noquote() << "[screenshare] the media engine did not load:" << why;
            l.why = QStringLiteral("GStreamer (the media engine did not load: %1)").arg(why);
        }
        return l;
    }();
    return found;
}

} // namespace

QStringList missingForHost() {
    const EngineLoad &l = engineModule();
    return l.engine ? l.engine->missingForHost() : QStringList{l.why};
}

QStringList missingForViewer() {
    const EngineLoad &l = engineModule();
    return l.engine ? l.engine->missingForViewer() : QStringList{l.why};
}

RtcSessionFactory hostFactory(QByteArray display) {
    const EngineLoad &l = engineModule();
    return l.engine ? l.engine->hostFactory(std::move(display)) : RtcSessionFactory{};
}

RtcViewerFactory viewerFactory() {
    const EngineLoad &l = engineModule();
    // The default-constructed factory tests as false, which is how the loopback test finds that
    // this computer cannot decode.
    return l.engine ? l.engine->viewerFactory() : RtcViewerFactory{};
}

// Asked of GStreamer itself, if anything in the process loaded it, without loading it here.
bool started() {
    // The cast has to match gst_is_initialized, which takes nothing and returns a gboolean, an
    // int. A null pointer is answered with false.
    const auto isInitialised = reinterpret_cast<int (*)()>(platform::symbolIfLoaded("libgstreamer-1.0.so.0", "gst_is_initialized"));
    return isInitialised && isInitialised() != 0;
}

} // namespace qh::gst_rtc
