#pragma once
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include "features/inbox/inbox_entry.h"
#include "platform/time/timestamp.h"

namespace qh {

// What one inbox card shows and does, decided from its entry and metadata record.
class InboxCard {
public:
    InboxCard() = delete;

    enum class Kind { Avatar, Scenario, Character, Untyped };

    struct View {
        Kind kind = Kind::Untyped;
        bool hasRecord = false;
        QString characterId;
        QString scenarioId;
        QString otherSideId;
        QString imageUrl;
        QString otherAvatarName;
        QString myAvatarId;
        // The record's name for stories, "otherAvatarName" for avatars (absent: none).
        std::optional<QString> nameSource;
        QString label;
    };

    // The card view; an entry with messages and no character or scene id from its record
    // takes its character id from its messages ("assistant" when none carries a sender).
    static View view(const InboxEntry &entry, const QVariantMap *record);

    // The name shown on the card (the name source when not blank, else the kind's word).
    static QString displayName(const View &v);
    // The actions sheet's title: the name source when the record gave one, even blank.
    static QString actionsTitle(const View &v);
    // Line 2: the preview as plain text, or "Say hello 👋" when blank.
    static QString previewLine(const QString &preview);
    static QString badgeText(int unread);
    // The first character of the label in upper case (a whole code point), or "?".
    static QString placeholderInitial(const QString &label);
    // The initial a card's placeholder shows: of its name when it has one, else of its label.
    static QString initialOf(const View &view);

    // "9:05 AM" today, "Tue" within 7 days (a time ahead counts), else "Mar 7".
    static QString shortTime(std::optional<platform::Timestamp> at, platform::Timestamp now);

    // Whether the record belongs to the current avatar (always, when there is none).
    static bool isForCurrentAvatar(const QVariantMap &record, const std::optional<QString> &currentAvatarId);
    // The visibility rule of the list.
    static bool isVisible(const InboxEntry &entry, const QVariantMap *record, const std::function<bool(const QString &)> &isHidden,
                          bool filterByCurrentAvatar, const std::optional<QString> &currentAvatarId);
};

} // namespace qh
