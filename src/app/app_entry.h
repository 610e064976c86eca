#pragma once
#include <QtGlobal>

class QQmlApplicationEngine;

namespace qh {

// The one entry of the App library: registers the QML module, runs start-up and shows the
// root view in the engine the executable made. Returns false when the root view failed to load.
Q_DECL_EXPORT bool runApp(QQmlApplicationEngine &engine);

} // namespace qh
