#include "widgets/avatar_picker/avatar_face_text.h"

namespace qh {

QString AvatarFaceText::initial(const QString &name) {
    if (name.isEmpty()) return QStringLiteral("?");
    // A character outside the basic plane is two code units; keep the pair together.
    const int length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

} // namespace qh
