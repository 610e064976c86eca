#pragma once
#include <QString>
#include <qcorotask.h>

namespace qh {

// The application end of "quarnhold/window_chrome": floating chrome for the strip and the
// bubble, and the dark or light window appearance. Every failure is swallowed; once the
// executable turns out to have no end for the channel, nothing more is sent this process.
class ZqWindowChrome {
public:
    ZqWindowChrome() = delete;
    static inline const QString ChannelName = QStringLiteral("quarnhold/window_chrome");

    static QCoro::Task<> setFloating(bool floating);
    static QCoro::Task<> setDarkMode(bool dark);
    // Whether a missing native end has switched the channel off for this process.
    static bool disabled();

private:
    static QCoro::Task<> invoke(QString method, bool value);
};

} // namespace qh
