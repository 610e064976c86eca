import QtQuick
import QtQuick.Controls.Basic.impl
import QtQuick.Shapes
import QtQuick.Window
import Qt5Compat.GraphicalEffects

// The modules the workspace's chrome and first page import beyond the main view's. Each has a
// plug-in that the engine's loader thread hands to the main thread to start, and stops until it
// is started; read here, on the main thread's own time, they never hold the loader back.
QtObject {
    // A type of the effects, so that the private module its views import is read too.
    property Component mask: Component { OpacityMask {} }
}
