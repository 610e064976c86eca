import QtQuick
import QtQuick.Controls
import Quarnhold

// The message of one MessageHost: its own component when it names one, else a plain card.
Item {
    id: bar
    property MessageHost host
    readonly property bool custom: host !== null && String(host.source) !== ""

    visible: host !== null && host.showing
    width: custom ? content.width : card.width
    height: custom ? content.height : card.height

    Loader {
        id: content
        objectName: bar.objectName + "Content"
        active: bar.visible && bar.custom
        // A replacement message (new serial) is loaded afresh.
        property int serial: bar.host ? bar.host.serial : 0
        onSerialChanged: load()
        onActiveChanged: load()
        function load() {
            if (active)
                setSource(bar.host.source, bar.host.initialProperties)
        }
    }

    Rectangle {
        id: card
        objectName: bar.objectName + "Card"
        visible: !bar.custom
        width: 420
        height: column.implicitHeight + 24
        radius: 14
        color: "#101d2b"
        border.color: "#5dade2"

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: action.left
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 14
            spacing: 4
            Text {
                objectName: bar.objectName + "Title"
                visible: text !== ""
                text: bar.host ? bar.host.title : ""
                color: "white"
                font.pixelSize: 14
                font.bold: true
            }
            Text {
                objectName: bar.objectName + "Text"
                width: parent.width
                text: bar.host ? bar.host.text : ""
                color: "white"
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
        Button {
            id: action
            objectName: bar.objectName + "Action"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            width: visible ? implicitWidth : 0
            text: bar.host ? bar.host.actionLabel : ""
            flat: true
            onClicked: bar.host.triggerAction()
        }
    }
}
