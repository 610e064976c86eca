import QtQuick
import QtQuick.Shapes
import Quarnhold

// A Shape for places that can clip it away (scrolled lists, sliding bands). The software
// renderer paints a shape whose clip region is empty with no clip at all, over whatever lies
// there, and never marks those pixels dirty; so the shape hides while it lies wholly outside
// its clips. Set `shown`, not `visible`, to hide it for other reasons.
Shape {
    id: shape
    property bool shown: true
    visible: shown && !clipWatch.outside

    ClipWatch {
        id: clipWatch
        // Other renderers clip shapes themselves; no watch, no per-frame check.
        target: shape.GraphicsInfo.api === GraphicsInfo.Software ? shape : null
    }
}
