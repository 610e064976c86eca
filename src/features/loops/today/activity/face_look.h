#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

namespace qh {

class Loop;
class AssigneeDirectory;

// How a face is drawn: an avatar's picture, the person's own, an agent kind's glyph, or a letter.
enum class FaceCase { avatar, me, kind, letter };

// Who a card belongs to, as its round face shows it.
struct FaceLook {
    FaceCase faceCase = FaceCase::me;
    QString image;
    QString name;
    QString icon;
    std::optional<QString> glyph;

    // The first grapheme of the trimmed name in upper case; "?" for a blank name.
    QString letter() const;
    // {case, image, name, icon, glyph, letter} for the view.
    QVariantMap toMap() const;
    bool operator==(const FaceLook &) const = default;

    static constexpr const char *personIcon = "person";

    // The face of a card, read against the directory (none: no avatar resolves).
    static FaceLook of(const Loop &card, const AssigneeDirectory *directory);
    // The face of an avatar by id, with the badge of the agent that made the thing.
    static FaceLook forAvatar(const QString &avatarId, const QString &name, const QString &sourceAgent,
                              const AssigneeDirectory *directory);
    // The glyph of an agent kind: film, image, music note, dashboard, else a chat bubble.
    static QString kindGlyph(const QString &agentId);
};

} // namespace qh
