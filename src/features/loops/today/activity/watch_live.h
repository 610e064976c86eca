#pragma once
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>
#include "services/cloud/cloud_computers.h"

namespace qh {

class Loop;

// Which computer runs a card, whether its screen may be watched from here, and opening the
// remote-screen viewer for it. Static members only; the three function values are seams that
// tests may replace.
class WatchLive {
public:
    using Identities = QSet<QString>;
    // The device selector of the computer running the card's live run (or one of its active
    // steps'), or "" when nothing runs.
    static QString clientOf(const Loop &card, const QList<std::shared_ptr<const Loop>> &steps = {});
    // The first desktop screen (or an Android instance's "desktop" screen) the selector names.
    static std::optional<CloudComputer> computerFor(const QString &selector, const QList<CloudComputer> &computers);
    // The selector names a computer, and not this one.
    static bool mayWatch(const QString &selector, const Identities &self);
    // The running computer whose screen may be watched for the selector; never this one.
    static std::optional<CloudComputer> watchable(const QString &selector, const QList<CloudComputer> &computers,
                                                  const Identities &self);
    static std::optional<CloudComputer> watchable(const QString &selector, const QList<CloudComputer> &computers) {
        return watchable(selector, computers, selfIds());
    }
    // The identity is one of the computer's own (its id, its name or an alias).
    static bool runs(const CloudComputer &computer, const QString &identity);

    // Opens the viewer and completes when it closes; does nothing while another is opening or
    // shown. A failure clears the flag and goes to the caller.
    static QCoro::Task<> open(QObject *context, CloudComputer computer);
    static bool opening() { return _opening; }

    // This computer's identities: its device id and its name in lower case.
    static std::function<Identities()> selfIds;
    static std::function<QCoro::Task<>(QObject *context, CloudComputer computer)> opener;
    // A refresh of the process's roster of cloud computers (15 s fresh unless forced).
    static std::function<void()> refreshRoster;

    static Identities _selfIds();
    static QCoro::Task<> _openViewer(QObject *context, CloudComputer computer);

private:
    static inline bool _opening = false;
};

} // namespace qh
