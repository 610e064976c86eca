import QtQuick
import Quarnhold

// A list whose footer holds a control and whose rows each hold one, made after the footer (the
// rows come once the test sets them, as a thread's messages load after its list shows), and a
// control under the list.
Item {
    id: probe
    width: 300
    height: 460
    property bool ordered: true
    property int rows: 0
    ListView {
        id: list
        objectName: "transcript"
        width: 300
        height: 400
        model: probe.rows
        footer: ZqHoverable {
            objectName: "footerAnswer"
            accessibleName: "Answer"
            width: 100; height: 30
            action: () => {}
        }
        delegate: ZqHoverable {
            required property int index
            objectName: "row_" + index
            accessibleName: "Row " + index
            width: 100; height: 40
            action: () => {}
        }
        Loader { active: probe.ordered; sourceComponent: Component { ZqDrawnTabOrder { view: list } } }
    }
    ZqHoverable {
        objectName: "composer"
        accessibleName: "Message"
        y: 420; width: 100; height: 30
        action: () => {}
    }
}
