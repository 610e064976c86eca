#include "native/app_icon.h"

#include <QGuiApplication>

namespace qh {

QIcon appIcon() { return QIcon::fromTheme(QStringLiteral("quarnhold"), QIcon(QStringLiteral(":/assets/images/logo.svg"))); }

void useAppIcon() { QGuiApplication::setWindowIcon(appIcon()); }

} // namespace qh
