#pragma once
#include <QByteArray>

namespace qh::test {

// Whether a process of this computer has marker in its command line. A confined command's own
// process ids are those of its namespace, not this computer's, so tests find its children so.
bool someProcessHas(const QByteArray &marker);

} // namespace qh::test
