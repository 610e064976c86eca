import QtQuick
import QtQuick.Layouts
import Quarnhold

// Queued work with no computer that can take it: a folded row that explains and links to
// the desktop app's download page.
Item {
    id: root
    objectName: "activity_executor_notice"
    required property bool show
    property real margin: 0
    property bool expanded: false

    ActivityExecutorNoticeState { id: notice; show: root.show }

    visible: notice.shown
    implicitHeight: notice.shown ? box.implicitHeight + 2 * margin : 0

    Rectangle {
        id: box
        x: root.margin; y: root.margin
        width: root.width - 2 * root.margin
        implicitHeight: body.implicitHeight
        radius: 12
        color: ZqDtColors.panelBg
        border.color: ZqDtColors.border

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 0
            ZqHoverable {
                accessibleName: notice.title
                objectName: "activity_executor_notice_row"
                Layout.fillWidth: true
                implicitHeight: 44
                radius: 12
                action: () => root.expanded = !root.expanded
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 10
                    ZqGlyph { name: "desktop_windows"; size: 18; color: ZqDtColors.textSecondary }
                    Text {
                        Layout.fillWidth: true
                        text: notice.title
                        elide: Text.ElideRight
                        color: ZqDtColors.textPrimary
                        font.family: ZqDtText.body.family
                        font.pixelSize: 13
                    }
                    ZqGlyph { name: root.expanded ? "expand_less" : "expand_more"; size: 20; color: ZqDtColors.textSecondary }
                }
            }
            Text {
                objectName: "activity_executor_notice_body"
                visible: root.expanded
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                wrapMode: Text.WordWrap
                text: notice.body
                color: ZqDtColors.textSecondary
                font.family: ZqDtText.body.family
                font.pixelSize: 12
                lineHeight: 1.5
            }
            ZqGhostButton {
                objectName: "activity_executor_download"
                visible: root.expanded
                Layout.leftMargin: 8
                Layout.bottomMargin: 8
                label: "Get the desktop app"
                action: () => notice.openDownload()
            }
        }
    }
}
