import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Quarnhold

// Device asks waiting outside the thread on screen: a notice, and on "View" the thread of the
// first ask or a dialog of the asks raised outside any thread.
Item {
    id: root
    property string threadId: ""
    property bool liveTurnHere: false
    // Opens a thread in the chat.
    signal openThread(string threadId)

    readonly property alias watch: watch
    implicitWidth: 420
    implicitHeight: watch.shown ? notice.implicitHeight + 12 : 0
    visible: watch.shown

    ApprovalsElsewhereWatch {
        id: watch
        threadId: root.threadId
        liveTurnHere: root.liveTurnHere
        onOpenThread: id => root.openThread(id)
        onOpenDialog: dialog.open()
        onDialogDone: dialog.close()
    }

    ApprovalElsewhereNotice {
        id: notice
        y: 6
        width: root.width
        text: watch.noticeText
        onView: watch.view()
    }

    Popup {
        id: dialog
        PopupNode { popup: dialog; name: "Waiting on you" }
        objectName: "approvals_waiting_dialog"
        focus: true
        parent: root.Window.window ? root.Window.window.contentItem : root
        modal: true
        x: parent ? Math.max(24, (parent.width - width) / 2) : 24
        y: 24
        width: parent ? Math.min(560, parent.width - 48) : 560
        height: parent ? Math.min(implicitHeight, parent.height - 48) : implicitHeight
        padding: 16
        onClosed: watch.closeDialog()
        background: Rectangle { radius: 16; color: AppThemeService.scaffoldBackground }
        contentItem: ColumnLayout {
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: "Waiting on you"
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: RequestInks.strongInk
                }
                ZqIconButton {
                    objectName: "approvals_waiting_close"
                    icon: "close"
                    tooltip: "Close"
                    action: () => dialog.close()
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitHeight: cards.implicitHeight
                ColumnLayout {
                    id: cards
                    width: dialog.availableWidth
                    spacing: 10
                    Repeater {
                        model: watch.dialogCards
                        delegate: RequestCard {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            controller: modelData
                            keyPrefix: "waiting_" + index
                            surface: true
                        }
                    }
                }
            }
        }
    }
}
