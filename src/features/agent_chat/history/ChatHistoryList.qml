import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// The history sheet's content: "Chat History", then a spinner, the empty state or the keyed
// thread rows. Every action goes back to the chat controller through the signals.
Rectangle {
    id: root

    required property ChatHistoryRowsModel history
    property bool hasMore: false
    property bool loadingMore: false
    // Filled by the page that shows the dialog: a chip at the header's foot, and a mark before
    // each chat's title (given the row's thread id as threadId).
    property Component headerFoot: null
    property Component titleMark: null
    readonly property color accent: AppThemeService.accentColor
    signal closeRequested()
    signal openRequested(string threadId, bool isOpen)
    signal actionsRequested(string threadId)
    signal deleteRequested(string threadId)
    signal refreshRequested()
    signal moreRequested()

    radius: 20
    color: AppThemeService.sheetBackground

    ColumnLayout {
        anchors { fill: parent; margins: 16 }
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 40; height: 4; radius: 2
            color: AppThemeService.dividerColor
        }
        RowLayout {
            Layout.fillWidth: true
            Text { text: "\u2601"; color: root.accent; font.pixelSize: 18 }
            Text {
                Layout.fillWidth: true
                text: "Chat History"
                elide: Text.ElideRight
                color: AppThemeService.textPrimary
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Rectangle {
                objectName: "history_close"
                width: 28; height: 28; radius: 8
                color: "transparent"
                border.color: AppThemeService.dividerColor
                Text { anchors.centerIn: parent; text: "\u00D7"; color: AppThemeService.textSecondary }
                ZqPressArea { name: "Close"; anchors.fill: parent; onClicked: root.closeRequested() }
            }
        }

        Loader {
            objectName: "history_header_foot"
            active: root.headerFoot !== null
            Layout.fillWidth: true
            Layout.preferredHeight: item ? item.implicitHeight : 0
            // 10 under the header while it shows; no room while it does not.
            Layout.topMargin: Layout.preferredHeight > 0 ? -2 : -12
            sourceComponent: root.headerFoot
        }

        BusyIndicator {
            objectName: "history_spinner"
            visible: root.history.state === "loading"
            running: visible
            Layout.alignment: Qt.AlignCenter
        }

        Column {
            objectName: "history_empty"
            visible: root.history.state === "empty"
            Layout.alignment: Qt.AlignCenter
            spacing: 8
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\u{1F5E8}"; color: AppThemeService.textHint }
            Text { text: "No conversations yet"; color: AppThemeService.textSecondary }
        }

        ListView {
            id: list
            objectName: "history_list"
            visible: root.history.state === "list"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            boundsBehavior: Flickable.DragAndOvershootBounds
            model: root.history.rows
            footer: Item {
                width: list.width
                height: root.loadingMore && list.count > 0 ? 44 : 0
                BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; running: parent.height > 0; visible: running }
            }
            onContentYChanged: {
                if (root.history.shouldLoadMore(root.hasMore, contentY - originY, Math.max(0, contentHeight - height)))
                    root.moreRequested()
            }
            onDragEnded: if (contentY - originY < -60) root.refreshRequested()

            delegate: SwipeDelegate {
                id: item
                required property string threadId
                required property string title
                required property string preview
                required property string surfaceChip
                required property string countText
                required property string timeAgo
                required property bool open

                objectName: "hist_" + threadId
                width: ListView.view.width
                padding: 12
                background: Rectangle {
                    radius: 14
                    color: item.open ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.16) : AppThemeService.cardColor
                    border.width: item.open ? 1.5 : 1
                    border.color: item.open ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.75) : AppThemeService.dividerColor
                }
                swipe.right: Rectangle {
                    width: 72
                    height: item.height
                    anchors.right: parent.right
                    radius: 14
                    color: Qt.rgba(0.9, 0.22, 0.21, 0.85)
                    Text { anchors.centerIn: parent; text: "\u{1F5D1}"; color: "white" }
                }
                // The swipe only asks; the row leaves when the controller's list does.
                swipe.onCompleted: {
                    root.deleteRequested(item.threadId)
                    swipe.close()
                }
                onClicked: root.openRequested(item.threadId, item.open)
                onPressAndHold: root.actionsRequested(item.threadId)

                contentItem: ColumnLayout {
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Loader {
                            readonly property string threadId: item.threadId
                            active: root.titleMark !== null
                            Layout.alignment: Qt.AlignVCenter
                            sourceComponent: root.titleMark
                        }
                    Text {
                        objectName: "hist_title"
                        Layout.fillWidth: true
                        text: item.title
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        color: AppThemeService.textPrimary
                        font.weight: Font.DemiBold
                    }
                    }
                    Text {
                        visible: item.preview !== ""
                        Layout.fillWidth: true
                        text: item.preview
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: AppThemeService.textSecondary
                    }
                    Text {
                        objectName: "hist_meta"
                        Layout.fillWidth: true
                        text: [item.surfaceChip, item.countText, "\u23F2 " + item.timeAgo].filter(s => s !== "").join("  ")
                        textFormat: Text.PlainText
                        color: AppThemeService.textHint
                        font.pixelSize: 11
                    }
                }
            }
        }
    }
}
