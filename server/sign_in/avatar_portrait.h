#pragma once
#include <QByteArray>
#include <QString>

namespace qh::server {

// A portrait drawn on this computer for an avatar without a generated picture: the name's
// initial on a diagonal gradient whose colours come from the name, so that the same name
// always draws the same picture. A square PNG of `size` pixels.
QByteArray drawnPortrait(const QString &name, int size = 512);

} // namespace qh::server
