#pragma once
#include <QString>
#include <optional>

namespace qh {

// The plain words of a device ask: what is asked, why, what a program does, and the two
// button words. Pure.
struct ApprovalWords {
    QString question;
    QString why;
    QString detail;
    QString yes;
    QString no;

    bool operator==(const ApprovalWords &) const = default;

    static ApprovalWords of(const QString &action, const QString &target, const QString &what,
                            const std::optional<QString> &agentName = std::nullopt, bool attended = true,
                            const QString &reason = QString(), const std::optional<QString> &requesterLabel = std::nullopt);

    static QString cap(const QString &text);
    static bool looksLikePython(const QString &text);
    // Trimmed, without a trailing run of ".", "?" and "!".
    static QString bare(const QString &text);
};

} // namespace qh
