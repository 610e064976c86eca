#pragma once
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcorotask.h>
#include "services/cloud/cloud_computers.h"

namespace qh {

// Watches this computer through the person's device mesh: waits for the device channel, finds
// this computer in its own roster, opens its screen through the server and checks that the
// roster marks it in use while open and not after. Reports in "[mesh-selftest] " lines.
class MeshScreenSelfTest {
public:
    struct Seams {
        std::function<bool()> connected;
        // This computer's name on the device channel.
        std::function<QString()> me;
        std::function<QCoro::Task<>()> refresh;
        std::function<QList<CloudComputer>()> computers;
        std::function<std::optional<QString>()> error;
        std::function<QCoro::Task<QList<ScreenSource>>(CloudComputer)> sources;
        std::function<QCoro::Task<ScreenOffer>(CloudComputer)> open;
        std::function<QCoro::Task<>(CloudComputer, QString)> close;
        std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
        std::function<void(const QString &)> say;
    };
    // The app's presence, roster and clock, and the log.
    static Seams defaults();

    static bool requested();
    static QCoro::Task<> start();
    // The verdict line it ended with.
    static QCoro::Task<QString> run(Seams seams);

    static QString rosterLine(const CloudComputer &c);
    static QString sourceLine(const ScreenSource &s);
    static QString verdict(bool offerHasVideo, bool inUseWhile, bool cleared);
};

} // namespace qh
