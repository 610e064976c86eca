#pragma once
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <qcorotask.h>

namespace qh {

// Whether the control that has the keyboard focus on this desktop takes text, read through
// the accessibility bus (AT-SPI). The probe walks the active window of each application to
// its focused element on a worker thread of its own; every failure, and a desktop that does
// not answer within 2 s, is none.
class AtspiFocus {
public:
    AtspiFocus() = delete;

    static constexpr std::chrono::milliseconds Limit{2000};
    // Each call to another application: one that does not answer cannot hold the probe.
    static constexpr int CallLimitMs = 500;
    // Elements looked at in one probe, however big the window.
    static constexpr int MaxElements = 3000;

    // AT-SPI state bits and the roles of controls that take text.
    static constexpr int StateActive = 1;
    static constexpr int StateEditable = 7;
    static constexpr int StateFocused = 12;
    static constexpr int StateShowing = 25;

    static QCoro::Task<std::optional<bool>> focusTakesText();
    // The same against the accessibility bus at that address.
    static QCoro::Task<std::optional<bool>> focusTakesTextOn(QString busAddress);
    // The accessibility bus of this session (org.a11y.Bus), none when there is none.
    static std::optional<QString> busAddress();
    // The blocking walk, for the worker thread.
    static std::optional<bool> probe(const QString &busAddress);
    // A focused element takes text when it is editable or has a text-entry role.
    static bool takesText(quint32 role, const QList<quint32> &states);
    static bool hasState(const QList<quint32> &states, int bit);
};

} // namespace qh
