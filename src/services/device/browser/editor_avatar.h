#pragma once
#include <QString>
#include <QStringList>
#include <qcorotask.h>
#include "platform/json.h"
#include "platform/time/timestamp.h"

namespace qh {

// The signed-in person's own avatar names, read at most once a minute; dropped at sign-out
// with the registry's other entries.
struct EditorAvatarCache {
    QString uid;
    platform::Timestamp taken;
    QStringList names;
};

// The display name of the avatar that a tool call or link names ("avatar_name", else
// "avatar_id", else the current avatar), or "" when none can be found.
QCoro::Task<QString> editorAvatarName(Json arguments);
// The names of the signed-in person's own avatars, in document order; empty when signed out
// or when they cannot be read.
QCoro::Task<QStringList> ownAvatarNames();
// The own avatar name that the text names (case and surrounding blanks aside), or "".
QString ownAvatarNamed(const QString &text, const QStringList &names);

} // namespace qh
