#pragma once
#include <QIcon>

namespace qh {

// The app's icon: "quarnhold" from the icon theme (hicolor, where the desktop entry's Icon=
// finds it too), else the copy in the library, so a build run from its folder has it as well.
QIcon appIcon();
// Makes it the icon of every window. After the application exists.
void useAppIcon();

} // namespace qh
