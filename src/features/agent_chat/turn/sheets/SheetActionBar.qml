import QtQuick
import Qt5Compat.GraphicalEffects
import Quarnhold

// The frosted bar under a sheet: what lies behind is blurred, the buttons stand in a column.
Item {
    id: bar
    objectName: "sheetActionBar"
    default property alias buttons: column.data
    property Item behind: null
    property real bottomInset: 0
    implicitHeight: column.implicitHeight + 24 + bottomInset

    ShaderEffectSource {
        id: behindShot
        anchors.fill: parent
        visible: false
        sourceItem: bar.behind
        sourceRect: bar.behind ? Qt.rect(0, bar.behind.height - bar.height, bar.width, bar.height) : Qt.rect(0, 0, 0, 0)
        live: true
    }
    GaussianBlur {
        anchors.fill: parent
        visible: bar.behind !== null
        source: behindShot
        radius: 20
        samples: 41
    }
    Rectangle {
        anchors.fill: parent
        color: SheetKit.card
    }
    Rectangle {
        width: parent.width
        height: 1
        color: SheetKit.divider
    }
    Column {
        id: column
        x: 20
        y: 12
        width: bar.width - 40
        spacing: 10
    }
}
