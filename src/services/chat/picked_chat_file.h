#pragma once
#include <QString>

namespace qh {

// A file the person picked to attach.
struct PickedChatFile {
    QString path;
    QString name;

    bool operator==(const PickedChatFile &) const = default;
};

} // namespace qh
