#include "desktop/desktop_entry.h"

namespace qh {

QCoro::Task<> DesktopEntry::initializeBeforeRunApp() { co_return; }

QString DesktopEntry::homeScreenOrNull() { return QStringLiteral("/workspace"); }

} // namespace qh
