#pragma once
#include <QColor>
#include <QString>
#include <optional>
#include <qcorotask.h>

namespace qh {

// The entry for call sites that pass only a message and a background colour: a reddish
// colour shows the error toast, anything else the info toast.
class ZqToast {
public:
    static QCoro::Task<bool> show(QString message, std::optional<QColor> backgroundColor = std::nullopt);
};

} // namespace qh
