#pragma once
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "platform/json.h"
#include "services/screen_share/rtc_session.h"

namespace qh {

class ScreenShareService;

// Shares each screen of this computer to a viewer inside this process over loopback and
// reports frames, size, codec, bitrate, aspect and the control channel in log lines.
class ScreenShareLoopbackTest {
public:
    struct Seams {
        ScreenShareService *service = nullptr;
        RtcViewerFactory viewer;
        // Where the pointer is now; nullopt when it cannot be read.
        std::function<std::optional<QPoint>()> pointer;
        std::function<void(const QString &)> say;
    };
    // By default: the app's service, the media engine's viewer, XQueryPointer, the log.
    static Seams defaults();

    static bool requested();
    // The start-up step: a run with the defaults.
    static QCoro::Task<> start();
    // True when every screen passed.
    static QCoro::Task<bool> run(Seams seams);
    static QCoro::Task<bool> testOne(Seams seams, Json screen);

    // The pure parts of a screen's verdict.
    static bool aspectMatches(double asked, double got);
    static bool landed(QPoint at, QPointF expected);
};

} // namespace qh
