// The host's diagnostic (QUARNHOLD_SCREENSHARE_SELFTEST=1): sources, input mapping, relay
// servers and one offer, reported in log lines only.
#include <QDebug>
#include "platform/async/error_text.h"
#include "platform/json_fields.h"
#include "services/screen_share/screen_share_service.h"

namespace qh {

namespace {
// Info, not debug: the app silences debug output, and a self-test is asked for to be read.
void say(const QString &line) { qInfo().noquote() << QStringLiteral("[screenshare-selftest] ") + line; }
QString yes(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

QCoro::Task<> ScreenShareService::selfTest() {
    QPointer self(this);
    try {
        say(QStringLiteral("platform=linux supported=%1").arg(yes(!RemoteInput::waylandSession())));
        const Json list = sources();
        say(QStringLiteral("sources=%1").arg(list.size()));
        QList<const Json *> windows;
        for (const Json &s : list) {
            if (json::string(s, "type") != QLatin1String("screen")) {
                windows << &s;
                continue;
            }
            QString line = QStringLiteral("  screen id=%1 \"%2\" ").arg(json::text(json::member(s, "id")), json::string(s, "name"));
            if (json::present(s, "left")) {
                line += QStringLiteral("-> %1x%2 @%3,%4").arg(json::text(json::member(s, "width")), json::text(json::member(s, "height")),
                                                              json::text(json::member(s, "left")), json::text(json::member(s, "top")));
                if (json::isTrue(s, "primary")) line += QStringLiteral(" PRIMARY");
            } else {
                line += QStringLiteral("-> UNRESOLVED");
            }
            say(line);
        }
        say(QStringLiteral("windows=%1").arg(windows.size()));
        for (const Json *w : windows.mid(0, 2))
            say(QStringLiteral("  window id=%1 rect=none \"%2\"").arg(json::text(json::member(*w, "id")), json::string(*w, "name")));
        if (list.empty()) {
            say(QStringLiteral("FAIL: no capturable sources"));
            co_return;
        }
        say(QStringLiteral("xtest=%1 screenRecording=true").arg(yes(input().backend().trusted())));
        bool failed = false;
        for (const Json &s : list) {
            if (json::string(s, "type") != QLatin1String("screen")) continue;
            const QString name = json::string(s, "name");
            if (!json::present(s, "left")) {
                say(QStringLiteral("  MAP %1: unresolved — input would go to the main display").arg(name));
                failed = true;
                continue;
            }
            const QRectF bounds(json::intOr(json::member(s, "left"), 0), json::intOr(json::member(s, "top"), 0),
                                json::intOr(json::member(s, "width"), 0), json::intOr(json::member(s, "height"), 0));
            input().configure(bounds.x(), bounds.y(), bounds.width(), bounds.height());
            const QPointF p = input().pointFor(0.5, 0.5);
            const bool inside = bounds.contains(p);
            say(QStringLiteral("  MAP %1: centre -> %2,%3 %4 Rect(%5, %6, %7x%8)")
                    .arg(name).arg(p.x()).arg(p.y()).arg(inside ? QStringLiteral("INSIDE") : QStringLiteral("OUTSIDE"))
                    .arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height()));
            if (!inside) failed = true;
        }
        QCoro::Task<Json> asking = iceServers();
        const Json ice = co_await std::move(asking);
        if (!self) co_return;
        bool relay = false;
        for (const Json &server : ice)
            if (json::jsonText(json::member(server, "urls")).contains(QLatin1String("turn:"))) relay = true;
        say(QStringLiteral("ice servers=%1 relay=%2").arg(ice.size()).arg(relay ? QStringLiteral("YES") : QStringLiteral("NO (stun only)")));
        QCoro::Task<Json> opening = open(5, std::nullopt, 640);
        const Json opened = co_await std::move(opening);
        if (!self) co_return;
        const QString offer = json::string(opened, "offer");
        say(QStringLiteral("relay candidates in offer=%1").arg(offer.count(QLatin1String("typ relay"))));
        const bool video = offer.contains(QLatin1String("m=video"));
        say(QStringLiteral("offer bytes=%1 video=%2 datachannel=%3 source=%4")
                .arg(offer.size()).arg(yes(video), yes(offer.contains(QLatin1String("m=application"))),
                     json::string(json::valueOf(opened, "source"), "name")));
        say(QStringLiteral("activeSession=%1").arg(yes(sharing())));
        close(json::string(opened, "sessionId"));
        say(QStringLiteral("closed; activeSession=%1").arg(yes(sharing())));
        if (!video) say(QStringLiteral("FAIL: offer has no video"));
        else if (!failed) say(QStringLiteral("PASS"));
        else say(QStringLiteral("FAIL: input would land on the wrong screen"));
    } catch (...) {
        say(QStringLiteral("FAIL: ") + platform::errorText(std::current_exception()));
    }
}

} // namespace qh
