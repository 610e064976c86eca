#pragma once
#include <QString>

namespace qh {

// What goes between the text of one model call and the next, so that two calls of one turn
// read as one reply: nothing, one blank, or two line feeds (a new paragraph).
QString turnTextSeam(const QString &previous, const QString &next);

} // namespace qh
