import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Quarnhold

// The messages inbox: every conversation of the person, avatar chats and stories, newest
// first. The state decides what each card shows; this lays it out and forwards the taps.
Item {
    id: screen
    objectName: "logView"

    LogViewState {
        id: inbox
        onAvatarMismatch: (conversationId, avatarId, avatarName, avatarImageUrl, otherName) => {
            mismatch.conversationId = conversationId
            mismatch.avatarId = avatarId
            mismatch.avatarName = avatarName
            mismatch.avatarImageUrl = avatarImageUrl
            mismatch.otherName = otherName
            mismatch.switching = false
        }
    }
    Component.onCompleted: inbox.start()
    Component.onDestruction: inbox.dispose()

    ThemedBackground { anchors.fill: parent }

    SubText {
        id: title
        objectName: "inboxTitle"
        // Over the list's left edge.
        x: Math.max(24, (screen.width - Math.min(screen.width - 32, 760)) / 2)
        y: 20
        text: "Messages"
        size: 22
        weight: Font.DemiBold
        color: AppThemeService.textPrimary
        alignment: Text.AlignLeft
    }
    ZqButton {
        objectName: "inboxNewMessage"
        anchors.verticalCenter: title.verticalCenter
        x: Math.min(screen.width - width - 24, (screen.width + Math.min(screen.width - 32, 760)) / 2 - width)
        label: "New message"
        icon: "edit_square"
        action: () => {
            people.visible = true
            inbox.findPeople()
        }
    }

    // ---- loading and empty states
    Column {
        objectName: "inboxLoading"
        anchors.centerIn: parent
        visible: inbox.showLoading
        spacing: 12
        ZqSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22
            height: 22
            color: AppThemeService.textSecondary
        }
        Text {
            text: "Loading your chats..."
            color: AppThemeService.textSecondary
            font.pixelSize: 14
        }
    }
    Column {
        objectName: "inboxEmpty"
        anchors.centerIn: parent
        visible: inbox.showEmpty
        spacing: 10
        ZqGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "inbox"
            size: 44
            color: AppThemeService.textHint
        }
        Text {
            text: "No chat history found"
            color: AppThemeService.textHint
            font.pixelSize: 15
            horizontalAlignment: Text.AlignHCenter
        }
        ZqGhostButton {
            objectName: "inboxEmptyNewMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            label: "Message someone's avatar"
            icon: "chat"
            action: () => {
                people.visible = true
                inbox.findPeople()
            }
        }
    }

    // ---- the list
    Flickable {
        id: scroller
        objectName: "inboxScroller"
        anchors.top: title.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: inbox.model.count > 0 || (!inbox.showLoading && !inbox.showEmpty)
        contentHeight: column.height
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        // Pulling down past the top forces a sync.
        onDragEnded: if (contentY < -70) inbox.refresh()
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            width: Math.min(scroller.width - 32, 760)
            x: (scroller.width - width) / 2
            spacing: 8

            // The avatar filter.
            Row {
                objectName: "inboxFilterBar"
                visible: inbox.filterBarShown
                spacing: 8
                bottomPadding: 4
                Repeater {
                    model: [{ mine: false, label: "All" }, { mine: true, label: inbox.avatarChipLabel }]
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool selected: inbox.filterByCurrentAvatar === modelData.mine
                        objectName: modelData.mine ? "inboxFilterMine" : "inboxFilterAll"
                        height: 32
                        width: chipText.implicitWidth + 28
                        radius: 16
                        color: selected ? AppThemeService.accentColor : "transparent"
                        border.width: selected ? 0 : 1
                        border.color: AppThemeService.dividerColor
                        Behavior on color { ColorAnimation { duration: 140 } }
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: modelData.label
                            color: parent.selected ? "white" : AppThemeService.textSecondary
                            font.pixelSize: 13
                            font.weight: parent.selected ? Font.Bold : Font.Normal
                        }
                        ZqPressArea {
                            name: modelData.label
                            checkable: true
                            checked: parent.selected
                            anchors.fill: parent
                            onClicked: inbox.setFilter(parent.modelData.mine)
                        }
                    }
                }
            }

            Repeater {
                model: inbox.model
                delegate: Rectangle {
                    // The keyboard and screen readers: Return or Space as a click; the menu key, its menu.
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: card.name
                    Accessible.focusable: true
                    Accessible.onPressAction: inbox.open(card.conversationId)
                    Keys.onReturnPressed: inbox.open(card.conversationId)
                    Keys.onSpacePressed: inbox.open(card.conversationId)
                    Keys.onMenuPressed: actions.openFor(card.conversationId)
                    ZqFocusRing {}
                    id: card
                    required property string conversationId
                    required property string name
                    required property string preview
                    required property string time
                    required property int unread
                    required property string badge
                    required property string picture
                    required property string initial
                    required property string placeholderColor
                    objectName: "inboxCard_" + conversationId
                    width: column.width
                    height: 72
                    radius: 12
                    color: cardMouse.containsMouse ? AppThemeService.cardColorElevated : AppThemeService.cardColor
                    border.color: AppThemeService.cardBorderColor

                    Rectangle {
                        id: face
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 48
                        height: 48
                        radius: 24
                        clip: true
                        color: card.placeholderColor
                        Text {
                            anchors.centerIn: parent
                            visible: pic.status !== Image.Ready
                            text: card.initial
                            color: "#D0D0D0"
                            font.pixelSize: 19
                            font.weight: Font.Bold
                        }
                        Image {
                            id: pic
                            anchors.fill: parent
                            source: card.picture
                            visible: status === Image.Ready
                            fillMode: Image.PreserveAspectCrop
                            asynchronous: true
                        }
                    }
                    Column {
                        anchors.left: face.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Item {
                            width: parent.width
                            height: nameText.implicitHeight
                            Text {
                                id: nameText
                                objectName: "inboxCardName"
                                width: parent.width - timeText.implicitWidth - 10
                                text: card.name
                                elide: Text.ElideRight
                                color: AppThemeService.textPrimary
                                font.pixelSize: 15
                                font.weight: card.unread > 0 ? Font.ExtraBold : Font.Bold
                            }
                            Text {
                                id: timeText
                                anchors.right: parent.right
                                anchors.baseline: nameText.baseline
                                text: card.time
                                color: AppThemeService.textHint
                                font.pixelSize: 12
                            }
                        }
                        Item {
                            width: parent.width
                            height: Math.max(previewText.implicitHeight, 20)
                            Text {
                                id: previewText
                                objectName: "inboxCardPreview"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - (badgePill.visible ? badgePill.width + 8 : 0)
                                text: card.preview
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: card.unread > 0 ? AppThemeService.textPrimary : AppThemeService.textSecondary
                                font.pixelSize: 13
                                font.weight: card.unread > 0 ? Font.DemiBold : Font.Normal
                            }
                            Rectangle {
                                id: badgePill
                                objectName: "inboxCardBadge"
                                visible: card.unread > 0
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                height: 20
                                width: Math.max(20, badgeText.implicitWidth + 12)
                                radius: 10
                                color: AppThemeService.accentColor
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: card.badge
                                    color: "white"
                                    font.pixelSize: 11
                                    font.weight: Font.ExtraBold
                                }
                            }
                        }
                    }
                    MouseArea {
                        id: cardMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: mouse => {
                            if (mouse.button === Qt.RightButton) actions.openFor(card.conversationId)
                            else inbox.open(card.conversationId)
                        }
                        onPressAndHold: actions.openFor(card.conversationId)
                    }
                }
            }

            // "Load More", or its spinner.
            Item {
                width: column.width
                height: 56
                Rectangle {
                    objectName: "inboxLoadMore"
                    visible: inbox.showLoadMore
                    anchors.centerIn: parent
                    width: moreRow.implicitWidth + 32
                    height: 36
                    radius: 18
                    color: AppThemeService.cardColor
                    border.color: AppThemeService.cardBorderColor
                    Row {
                        id: moreRow
                        anchors.centerIn: parent
                        spacing: 6
                        Text {
                            text: "Load More"
                            color: AppThemeService.textPrimary
                            font.pixelSize: 13
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        ZqGlyph {
                            name: "expand_more"
                            size: 18
                            color: AppThemeService.textSecondary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    ZqPressArea {
                        name: "Load More"
                        anchors.fill: parent
                        onClicked: inbox.loadMore()
                    }
                }
                ZqSpinner {
                    visible: inbox.isLoadingMore
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    color: AppThemeService.textSecondary
                }
            }
        }
    }

    // ---- overlays: the actions sheet, the delete confirmation, the avatar switch. Each is a
    // modal popup: a screen reader meets a named dialog with the keyboard in it, Tab stays in
    // it, and Escape or a tap beside it closes it with the keyboard back where it was.
    Popup {
        id: actions
        PopupNode { popup: actions; name: actions.sheetTitle }
        // Each opens with the keyboard on its first control, which a screen reader reads with it.
        onOpened: deleteMouse.forceActiveFocus(Qt.TabFocusReason)
        property string conversationId: ""
        property string sheetTitle: ""
        function openFor(id) {
            conversationId = id
            sheetTitle = inbox.actionsTitle(id)
            open()
        }
        x: (screen.width - width) / 2
        y: screen.height - height
        width: Math.min(screen.width, 520)
        height: sheetColumn.implicitHeight + 32
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle {
            objectName: "inboxActionsSheet"
            radius: 18
            color: AppThemeService.sheetBackground
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 18; color: parent.color }
        }
        Column {
            id: sheetColumn
            anchors.top: parent.top
            anchors.topMargin: 10
            width: parent.width
            spacing: 10
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: 2
                color: AppThemeService.dividerColor
            }
            Text {
                x: 20
                width: parent.width - 40
                text: actions.sheetTitle
                Accessible.role: Accessible.Heading
                Accessible.name: text
                elide: Text.ElideRight
                color: AppThemeService.textPrimary
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Rectangle {
                objectName: "inboxDeleteChat"
                x: 12
                width: parent.width - 24
                height: 56
                radius: 10
                color: deleteMouse.containsMouse ? AppThemeService.cardColor : "transparent"
                ZqGlyph {
                    id: bin
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    name: "delete_outline"
                    size: 22
                    color: "#E53935"
                }
                Column {
                    anchors.left: bin.right
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    Text { text: "Delete chat"; color: "#E53935"; font.pixelSize: 15; font.weight: Font.DemiBold }
                    Text { text: "Removes this conversation for you"; color: AppThemeService.textSecondary; font.pixelSize: 12 }
                }
                ZqPressArea {
                    name: "Delete chat"
                    id: deleteMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        actions.visible = false
                        confirm.conversationId = actions.conversationId
                        confirm.visible = true
                    }
                }
            }
        }
    }

    Popup {
        id: confirm
        PopupNode { popup: confirm; name: "Delete chat?"; description: "This will permanently delete this conversation." }
        onOpened: deleteCancel.forceActiveFocus(Qt.TabFocusReason)
        property string conversationId: ""
        anchors.centerIn: parent
        width: 360
        height: confirmColumn.implicitHeight + 40
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle {
            objectName: "inboxConfirmDelete"
            radius: 16
            color: AppThemeService.sheetBackground
            border.color: AppThemeService.cardBorderColor
        }
        Column {
            id: confirmColumn
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12
            Text { text: "Delete chat?"; Accessible.role: Accessible.Heading; Accessible.name: text; color: AppThemeService.textPrimary; font.pixelSize: 17; font.weight: Font.Bold }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: "This will permanently delete this conversation."
                color: AppThemeService.textSecondary
                font.pixelSize: 14
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ZqGhostButton {
                    id: deleteCancel
                    objectName: "inboxDeleteCancel"
                    label: "Cancel"
                    action: () => { confirm.visible = false }
                }
                ZqHoverable {
                    accessibleName: "Delete"
                    objectName: "inboxDeleteConfirm"
                    implicitWidth: deleteLabel.implicitWidth + 32
                    implicitHeight: 32
                    radius: 8
                    action: () => {
                        confirm.visible = false
                        inbox.deleteChat(confirm.conversationId)
                    }
                    Rectangle { anchors.fill: parent; radius: 8; color: "#E53935" }
                    Text {
                        id: deleteLabel
                        anchors.centerIn: parent
                        text: "Delete"
                        color: "white"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    Popup {
        id: mismatch
        PopupNode { popup: mismatch; name: "Switch Avatar"; description: mismatchQuestion.text + " " + mismatchAsk.text }
        property string conversationId: ""
        property string avatarId: ""
        property string avatarName: ""
        property string avatarImageUrl: ""
        property string otherName: ""
        property bool switching: false
        visible: inbox.mismatchShown
        // Escape or a tap beside it: a switch under way goes on without its dialog.
        onClosed: if (inbox.mismatchShown) inbox.closeMismatch()
        onOpened: switchConfirm.forceActiveFocus(Qt.TabFocusReason)
        anchors.centerIn: parent
        width: 380
        height: mismatchColumn.implicitHeight + 40
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle {
            objectName: "inboxSwitchAvatar"
            radius: 16
            color: AppThemeService.sheetBackground
            border.color: Qt.rgba(0.55, 0.36, 0.96, 0.35)
        }
        Column {
            id: mismatchColumn
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12
            Row {
                spacing: 8
                ZqGlyph { name: "swap_horiz"; size: 20; color: AppThemeService.textPrimary }
                Text { text: "Switch Avatar"; Accessible.role: Accessible.Heading; Accessible.name: text; color: AppThemeService.textPrimary; font.pixelSize: 17; font.weight: Font.Bold }
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: mismatch.avatarImageUrl !== ""
                width: 80
                height: 80
                radius: 40
                clip: true
                color: "#3B1F5C"
                border.width: 2
                border.color: "#8B5CF6"
                ZqGlyph { anchors.centerIn: parent; visible: face2.status !== Image.Ready; name: "person"; size: 36; color: "white" }
                Image { id: face2; anchors.fill: parent; anchors.margins: 2; source: mismatch.avatarImageUrl; fillMode: Image.PreserveAspectCrop; asynchronous: true }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: mismatch.avatarName
                color: AppThemeService.textPrimary
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                id: mismatchQuestion
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: "This conversation with \"" + mismatch.otherName + "\" was started as \"" + mismatch.avatarName + "\"."
                color: AppThemeService.textSecondary
                font.pixelSize: 14
            }
            Text {
                id: mismatchAsk
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Switch to continue chatting?"
                color: AppThemeService.textSecondary
                font.pixelSize: 14
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                ZqGhostButton {
                    label: "Cancel"
                    enabled: !mismatch.switching
                    action: mismatch.switching ? null : () => inbox.closeMismatch()
                }
                ZqButton {
                    id: switchConfirm
                    objectName: "inboxSwitchConfirm"
                    label: "Switch & Open Chat"
                    busy: mismatch.switching
                    action: () => {
                        mismatch.switching = true
                        inbox.switchAndOpen(mismatch.conversationId, mismatch.avatarId, mismatch.otherName)
                    }
                }
            }
        }
    }

    // ---- "New message": other people's avatars
    Popup {
        id: people
        PopupNode { popup: people; name: "New message"; description: inbox.peopleNote }
        onOpened: peopleClose.forceActiveFocus(Qt.TabFocusReason)
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 48)
        height: Math.min(screen.height - 96, peopleColumn.implicitHeight + 40)
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
        background: Rectangle {
            objectName: "inboxPeople"
            radius: 16
            color: AppThemeService.sheetBackground
            border.color: AppThemeService.cardBorderColor
        }
        Column {
            id: peopleColumn
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12
            Item {
                width: parent.width
                height: 32
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    text: "New message"
                    color: AppThemeService.textPrimary
                    font.pixelSize: 17
                    font.weight: Font.Bold
                }
                ZqIconButton {
                    id: peopleClose
                    objectName: "inboxPeopleClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "close"
                    tooltip: "Close"
                    action: () => people.visible = false
                }
            }
            Text {
                objectName: "inboxPeopleNote"
                width: parent.width
                visible: text !== ""
                wrapMode: Text.Wrap
                text: inbox.peopleNote
                color: AppThemeService.textSecondary
                font.pixelSize: 14
            }
            ListView {
                width: parent.width
                height: Math.min(contentHeight, screen.height - 240)
                clip: true
                spacing: 6
                model: inbox.people
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "inboxPerson_" + modelData.id
                    width: ListView.view.width
                    height: 56
                    radius: 10
                    color: personArea.containsMouse ? AppThemeService.cardColorElevated : "transparent"
                    Rectangle {
                        id: personFace
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: 20
                        clip: true
                        color: "#3B1F5C"
                        ZqGlyph { anchors.centerIn: parent; visible: personImage.status !== Image.Ready; name: "person"; size: 22; color: "white" }
                        Image { id: personImage; anchors.fill: parent; source: modelData.imageUrl; fillMode: Image.PreserveAspectCrop; asynchronous: true }
                    }
                    Column {
                        anchors.left: personFace.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        Text { width: parent.width; elide: Text.ElideRight; text: modelData.name; color: AppThemeService.textPrimary; font.pixelSize: 14; font.weight: Font.DemiBold }
                        Text { width: parent.width; elide: Text.ElideRight; visible: text !== ""; text: modelData.description; color: AppThemeService.textSecondary; font.pixelSize: 12 }
                    }
                    ZqPressArea {
                        name: modelData.name
                        id: personArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: {
                            people.visible = false
                            inbox.messagePerson(index)
                        }
                    }
                }
            }
        }
    }

    // ---- snack
    Rectangle {
        id: snack
        objectName: "inboxSnack"
        visible: opacity > 0
        opacity: 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        width: snackText.implicitWidth + 32
        height: 40
        radius: 10
        color: inbox.snackIsError ? "#D32F2F" : AppThemeService.cardColorElevated
        border.color: AppThemeService.cardBorderColor
        Text {
            id: snackText
            anchors.centerIn: parent
            text: inbox.snack
            color: inbox.snackIsError ? "white" : AppThemeService.textPrimary
            font.pixelSize: 13
        }
        Timer { id: snackTimer; interval: 4000; onTriggered: snack.opacity = 0 }
        Connections {
            target: inbox
            function onSnackChanged() { snack.opacity = 1; snackTimer.restart() }
        }
        Behavior on opacity { NumberAnimation { duration: 160 } }
    }
}
