import QtQuick
import Quarnhold

// "Copy" / "Copied" for two seconds; the whole row is the tap target, always enabled. The
// mark and the word are placed by hand (4 px apart, 4 px inside): one item fewer a code block.
Item {
    id: root

    required property string code

    implicitWidth: label.x + label.implicitWidth + 4
    implicitHeight: Math.max(22, icon.height, label.implicitHeight)

    CodeCopyState { id: copyState }

    // The kit's icon font: a character like U+2398 is missing from many desktops' fonts.
    ZqGlyph {
        id: icon
        objectName: "code_copy_icon"
        x: 4
        y: (root.height - height) / 2
        name: copyState.copied ? "check_rounded" : "content_copy_rounded"
        size: 12
        color: copyState.copied ? "#4CAF50" : Qt.rgba(1, 1, 1, 0.35)
    }
    Text {
        id: label
        objectName: "code_copy_label"
        x: icon.x + icon.width + 4
        y: (root.height - height) / 2
        text: copyState.label
        color: icon.color
        font.pixelSize: 12
    }

    ZqPressArea {
        name: "Copy code"
        objectName: "code_copy_button"
        anchors.fill: parent
        onClicked: copyState.copy(root.code)
    }
}
