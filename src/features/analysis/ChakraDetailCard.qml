import QtQuick
import Quarnhold

// The dimension tapped in the inline wave: its colour, name, score and explanation.
Rectangle {
    id: card
    objectName: "chakraDetailCard"

    // {name, score, color, explanation} as DetailAnalysisState.detailCard gives it.
    required property var chakra
    signal close()

    readonly property bool light: AppThemeService.isLightMode
    readonly property color tint: chakra.color ?? "#6B7684"
    readonly property color muted: light ? "#6B6B6B" : Qt.rgba(1, 1, 1, 0.7)

    height: body.implicitHeight + 24
    radius: 12
    color: Qt.rgba(tint.r, tint.g, tint.b, light ? 0.06 : 0.09)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.45)

    Column {
        id: body
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 6
        Item {
            width: parent.width
            height: 22
            Rectangle { width: 8; height: 8; radius: 4; color: card.tint; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "chakraDetailName"
                x: 16
                width: parent.width - x - score.width - closeButton.width - 16
                anchors.verticalCenter: parent.verticalCenter
                text: card.chakra.name ?? "Dimension"
                font.family: "Urbanist"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: card.light ? "#1A1A2E" : "#FFFFFF"
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: score
                objectName: "chakraDetailScore"
                anchors.right: closeButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: card.chakra.score ?? "0.00"
                font.pixelSize: 13
                font.weight: Font.Bold
                color: card.tint
            }
            MaterialIcon {
                id: closeButton
                objectName: "chakraDetailClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "close_rounded"
                size: 15
                color: card.muted
                ZqPressArea { name: "Close"; anchors.fill: parent; anchors.margins: -8; onClicked: card.close() }
            }
        }
        Text {
            objectName: "chakraDetailExplanation"
            width: parent.width
            text: card.chakra.explanation ?? ""
            wrapMode: Text.Wrap
            font.family: "Urbanist"
            font.pixelSize: 13
            lineHeight: 1.5
            color: card.muted
        }
    }
}
