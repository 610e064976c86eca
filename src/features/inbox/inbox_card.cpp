/*
 * Turns an inbox entry and its optional metadata record into the texts, ids and picture address a
 * card shows. view() gathers them into a View, and the name, title and initial helpers read only
 * that View, so it has to be built first. The visibility tests work on the raw entry and record
 * instead and need no View. No state is kept between calls: the clock and the current avatar are
 * passed in, and only the local time zone comes from outside.
 */
#include "features/inbox/inbox_card.h"

#include <QLocale>
#include <QVariantList>
#include "common/markdown_preview.h"
#include "core/shown_author.h"

namespace qh {

namespace {

// Goes by the scene id rather than the kind for anything but an avatar, so an untyped card reads
// "Character".
QString kindWord(const InboxCard::View &v) {
    if (v.kind == InboxCard::Kind::Avatar) return v.otherAvatarName.isEmpty() ? QStringLiteral("Avatar") : v.otherAvatarName;
    return v.scenarioId.isEmpty() ? QStringLiteral("Character") : QStringLiteral("Scene");
}

// The sender of the last assistant message that names one; else the first assistant
// message's, else the first message's; "assistant" when that is absent or empty.
QString derivedCharacterId(const QList<chat_model::Message> &messages) {
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (it->role == QLatin1String("assistant") && it->senderId && !it->senderId->isEmpty()) return *it->senderId;
    std::optional<QString> sender;
    auto firstAssistant = std::find_if(messages.cbegin(), messages.cend(), [](const auto &m) { return m.role == QLatin1String("assistant"); });
    // Reached only when no assistant message carries a sender, so an assistant message found here
    // leads to "assistant". With user messages alone, the first one's sender is used. The list
    // must not be empty, because first() needs an element; view() checks that before calling.
    sender = firstAssistant != messages.cend() ? firstAssistant->senderId : messages.first().senderId;
    return sender && !sender->isEmpty() ? *sender : QStringLiteral("assistant");
}

} // namespace

InboxCard::View InboxCard::view(const InboxEntry &entry, const QVariantMap *record) {
    View v;
    v.hasRecord = record != nullptr;
    if (record) {
        const QString type = record->value(QStringLiteral("type")).toString();
        // An unknown or missing type becomes Untyped, which takes no id from the record and leaves
        // the character id to the messages.
        v.kind = type == QLatin1String("avatar")      ? Kind::Avatar
                 : type == QLatin1String("scenario")  ? Kind::Scenario
                 : type == QLatin1String("character") ? Kind::Character
                                                      : Kind::Untyped;
        const QString id = record->value(QStringLiteral("id")).toString();
        if (v.kind == Kind::Character) v.characterId = id;
        if (v.kind == Kind::Scenario) v.scenarioId = id;
        if (v.kind == Kind::Avatar) {
            v.otherSideId = id;
            v.otherAvatarName = record->value(QStringLiteral("otherAvatarName")).toString();
            v.myAvatarId = record->value(QStringLiteral("myAvatarId")).toString();
        }
        v.imageUrl = record->value(QStringLiteral("imageUrl")).toString();
        const QString nameKey = v.kind == Kind::Avatar ? QStringLiteral("otherAvatarName") : QStringLiteral("name");
        // A missing or null name leaves the source absent, while an empty text is kept:
        // actionsTitle() then shows it blank, but displayName() falls back to the kind's word.
        if (record->contains(nameKey) && !record->value(nameKey).isNull()) v.nameSource = record->value(nameKey).toString();
    }
    const auto user = std::find_if(entry.messages.cbegin(), entry.messages.cend(), [](const auto &m) { return m.role == QLatin1String("user"); });
    v.label = user != entry.messages.cend() ? user->content : entry.messages.isEmpty() ? QString() : entry.messages.first().content;
    // The record can be read without a null test here, since only a record can make the kind
    // Avatar.
    if (v.kind == Kind::Avatar) {
        const QString title = record->value(QStringLiteral("title")).toString();
        // Two avatars named alike: the other's account's handle tells them apart.
        const ShownAuthor::Person me{record->value(QStringLiteral("myUserId")).toString(), record->value(QStringLiteral("myAvatarName")).toString()};
        const QString shown = ShownAuthor::nameOf({record->value(QStringLiteral("otherUserId")).toString(), v.otherAvatarName}, {me});
        if (!v.otherAvatarName.isEmpty()) v.label = shown;
        else if (!title.isEmpty()) v.label = title;
        // The name source follows the label, so the card's name, sheet title and initial also tell
        // two namesakes apart.
        if (v.nameSource && *v.nameSource == v.otherAvatarName) v.nameSource = shown;
    }
    // Avatar cards are left out because they are identified by otherSideId, not by a character.
    if (!entry.messages.isEmpty() && v.characterId.isEmpty() && v.scenarioId.isEmpty() && v.kind != Kind::Avatar)
        v.characterId = derivedCharacterId(entry.messages);
    return v;
}

QString InboxCard::displayName(const View &v) {
    if (v.nameSource && !v.nameSource->trimmed().isEmpty()) return *v.nameSource;
    return kindWord(v);
}

QString InboxCard::actionsTitle(const View &v) {
    if (v.hasRecord && v.nameSource) return *v.nameSource;
    return kindWord(v);
}

QString InboxCard::previewLine(const QString &preview) {
    const QString plain = markdownToPreview(preview);
    // Tested after the conversion, so a preview whose markup leaves only blanks gets the greeting
    // too.
    return plain.trimmed().isEmpty() ? QStringLiteral("Say hello 👋") : plain;
}

QString InboxCard::badgeText(int unread) { return unread >= 100 ? QStringLiteral("99+") : QString::number(unread); }

QString InboxCard::placeholderInitial(const QString &label) {
    // A story's first line is a stage note such as "(Beat 1)": its bracket is no initial.
    for (qsizetype i = 0; i < label.size();) {
        // A character outside the basic plane, such as an emoji, takes two UTF-16 units and must
        // be read and cut as a pair. "(Beat 1)" skips the bracket and gives "B".
        const int n = label.at(i).isHighSurrogate() && i + 1 < label.size() ? 2 : 1;
        const char32_t cp = n == 2 ? QChar::surrogateToUcs4(label.at(i), label.at(i + 1)) : label.at(i).unicode();
        if (!QChar::isPunct(cp) && !QChar::isSpace(cp)) return label.mid(i, n).toUpper();
        i += n;
    }
    return QStringLiteral("?");
}

QString InboxCard::initialOf(const View &v) {
    // A named conversation (a story's character or scene) shows its name's initial: its first
    // message is the story's opening beat, not a word of the person's.
    if (v.nameSource && !v.nameSource->trimmed().isEmpty()) return placeholderInitial(*v.nameSource);
    return placeholderInitial(v.label);
}

QString InboxCard::shortTime(std::optional<platform::Timestamp> at, platform::Timestamp now) {
    if (!at) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(at->millis()).toLocalTime();
    const QDateTime n = QDateTime::fromMSecsSinceEpoch(now.millis()).toLocalTime();
    const QLocale c = QLocale::c();
    // Compares local calendar dates, not elapsed hours: 23:50 seen at 00:10 the next day already
    // shows a weekday.
    if (t.date() == n.date()) {
        const int h = t.time().hour();
        // Hours 0 and 12 both print as 12, so 00:05 is "12:05 AM" and 13:05 is "1:05 PM".
        return QString::number(h % 12 == 0 ? 12 : h % 12) + QLatin1Char(':') + QStringLiteral("%1").arg(t.time().minute(), 2, 10, QLatin1Char('0'))
               + (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
    }
    constexpr std::int64_t week = 7LL * 24 * 3600 * 1'000'000;
    // Exactly seven days is no longer within the week and shows the date. The C locale keeps the
    // names English whatever the system language.
    if (now.micros() - at->micros() < week) return c.dayName(t.date().dayOfWeek(), QLocale::ShortFormat);
    return c.monthName(t.date().month(), QLocale::ShortFormat) + QLatin1Char(' ') + QString::number(t.date().day());
}

bool InboxCard::isForCurrentAvatar(const QVariantMap &record, const std::optional<QString> &currentAvatarId) {
    if (!currentAvatarId) return true;
    const QVariant ids = record.value(QStringLiteral("myAvatarIds"));
    // A stored id list replaces the single id entirely: when it is present but empty, nothing
    // matches.
    const QVariantList list = ids.isValid() && !ids.isNull() ? ids.toList() : QVariantList{record.value(QStringLiteral("myAvatarId"))};
    for (const QVariant &id : list)
        if (id.toString() == *currentAvatarId) return true;
    return false;
}

bool InboxCard::isVisible(const InboxEntry &entry, const QVariantMap *record, const std::function<bool(const QString &)> &isHidden,
                          bool filterByCurrentAvatar, const std::optional<QString> &currentAvatarId) {
    // Without a record, one message is enough to show the row, and none of the tests below apply.
    if (!record) return !entry.messages.isEmpty();
    if (record->value(QStringLiteral("isDeleted")).toBool()) return false;
    const bool avatar = record->value(QStringLiteral("type")).toString() == QLatin1String("avatar");
    if (avatar && isHidden && isHidden(record->value(QStringLiteral("otherUserId")).toString())) return false;
    QVariant name = record->value(avatar ? QStringLiteral("otherAvatarName") : QStringLiteral("name"));
    // "name" stands in only when the avatar key is absent; a key holding null still hides the row.
    if (avatar && !record->contains(QStringLiteral("otherAvatarName"))) name = record->value(QStringLiteral("name"));
    if (name.isNull() || name.toString().trimmed().isEmpty()) return false;
    // Stories skip this filter and show under every avatar.
    if (avatar && filterByCurrentAvatar) return isForCurrentAvatar(*record, currentAvatarId);
    return true;
}

} // namespace qh
