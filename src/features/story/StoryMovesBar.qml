import QtQuick
import Quarnhold

// The moves offered after the newest beat, then "Let it unfold"; three placeholders while a
// turn runs that has not offered its moves yet; no room at all on a thread not started.
Item {
    id: bar
    required property bool light
    required property bool hasThread
    required property var moves
    required property bool awaitingMoves
    signal pick(int index)
    signal edit(string text)
    signal unfold()

    readonly property bool placeholders: awaitingMoves && moves.length === 0
    readonly property bool hidden: !awaitingMoves && moves.length === 0 && !hasThread
    readonly property string identity: moves.length > 0 ? moves[0].text : String(awaitingMoves)
    height: hidden ? 0 : 112
    clip: true
    onIdentityChanged: row.contentX = 0

    ListView {
        id: row
        objectName: "storyMovesRow"
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 10
        leftMargin: 12
        rightMargin: 12
        visible: !bar.hidden
        model: bar.placeholders ? 3 : bar.moves.length + 1
        delegate: Item {
            id: cell
            required property int index
            readonly property bool isUnfold: !bar.placeholders && index === bar.moves.length
            readonly property var move: !bar.placeholders && !isUnfold ? bar.moves[index] : null
            width: isUnfold ? 108 : 232
            height: 112

            // A move card
            Rectangle {
                // The keyboard and screen readers: Return or Space as a click.
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: cell.move ? cell.move.text : ""
                Accessible.focusable: true
                Accessible.onPressAction: bar.pick(cell.index)
                Keys.onReturnPressed: bar.pick(cell.index)
                Keys.onSpacePressed: bar.pick(cell.index)
                ZqFocusRing {}
                objectName: "storyMoveCard"
                visible: cell.move !== null
                anchors.fill: parent
                radius: 16
                opacity: bar.enabled ? 1 : 0.55
                color: Qt.rgba(ChatPalette.theirs(bar.light).r, ChatPalette.theirs(bar.light).g, ChatPalette.theirs(bar.light).b,
                               bar.light ? 0.97 : 0.90)
                border.width: 1
                border.color: cell.move ? Qt.rgba(cell.move.tint.r, cell.move.tint.g, cell.move.tint.b, bar.light ? 0.55 : 0.40) : "transparent"
                Text {
                    objectName: "storyMoveText"
                    x: 14
                    y: 12
                    width: parent.width - 28
                    height: parent.height - 24 - 14
                    text: cell.move ? cell.move.text : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: ChatPalette.ink(bar.light)
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    lineHeight: 1.35
                }
                EnergyDot {
                    x: 14
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 14
                    energy: cell.move ? cell.move.energy : ""
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: bar.enabled
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bar.pick(cell.index)
                    onPressAndHold: bar.edit(cell.move.text)
                }
            }
            // "Let it unfold"
            Rectangle {
                objectName: "storyUnfold"
                visible: cell.isUnfold
                anchors.fill: parent
                radius: 16
                color: "transparent"
                opacity: bar.enabled ? 1 : 0.55
                border.color: Qt.rgba(AppThemeService.textHint.r, AppThemeService.textHint.g, AppThemeService.textHint.b, 0.45)
                Column {
                    anchors.centerIn: parent
                    spacing: 6
                    ZqGlyph {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "fast_forward"
                        size: 20
                        color: AppThemeService.textSecondary
                    }
                    Text {
                        text: "Let it unfold"
                        horizontalAlignment: Text.AlignHCenter
                        color: AppThemeService.textSecondary
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                ZqPressArea {
                    name: "Let it unfold"
                    anchors.fill: parent
                    enabled: bar.enabled
                    onClicked: bar.unfold()
                }
            }
            // A placeholder while the moves are written
            Rectangle {
                objectName: "storyMovePlaceholder"
                visible: bar.placeholders
                anchors.fill: parent
                radius: 16
                color: ChatPalette.theirs(bar.light)
                SequentialAnimation on opacity {
                    running: bar.placeholders && bar.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 0.6; to: 0.95; duration: 700 }
                    NumberAnimation { from: 0.95; to: 0.6; duration: 700 }
                }
            }
        }
    }
}
