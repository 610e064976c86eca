import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quarnhold

// The destination column: 232 wide with headings and labels, 64 wide with icons and tooltips.
// Expansion is the shell controller's railIsExpanded (the pinned choice, collapsed below 820).
Rectangle {
    id: rail
    objectName: "desktopNavRail"
    readonly property bool expanded: DesktopShellController.railIsExpanded
    readonly property bool toggleOffered: !DesktopShellController.narrowWindow

    implicitWidth: expanded ? 232 : 64
    // The shown width follows implicitWidth over 160 ms.
    property real shownWidth: implicitWidth
    Behavior on shownWidth { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
    Layout.preferredWidth: shownWidth
    color: ZqDtColors.railBg
    clip: true

    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: ZqDtColors.border }

    ConversationUnreadCount { id: unread; objectName: "railUnreadCount" }
    // A destination chosen from the keyboard: the shell gives the keyboard to its page.
    signal pageChosenByKeyboard(Item from)
    // Up and Down move between the destinations, and stop at the rail's ends.
    function stepFocus(from, forward) {
        const next = from.nextItemInFocusChain(forward)
        if (next && (next.objectName.startsWith("railItem_") || next.objectName === "railAccountChip"))
            next.forceActiveFocus(Qt.TabFocusReason)
    }

    component RailItem: ZqHoverable {
        id: item
        required property var row
        readonly property bool isSelected: DesktopShellController.railDestination === row.dest
        objectName: "railItem_" + row.dest
        width: rail.width - 17
        x: 8
        height: 36
        radius: 8
        selected: isSelected
        tooltip: rail.expanded ? "" : row.collapsedTooltip
        accessibleName: row.label
        accessibleRole: Accessible.PageTab
        action: () => {
            const byKeyboard = item.activeFocus
            DesktopShellController.goIndex(row.dest)
            if (byKeyboard) rail.pageChosenByKeyboard(item)
        }
        Keys.onUpPressed: rail.stepFocus(item, false)
        Keys.onDownPressed: rail.stepFocus(item, true)

        Rectangle {
            objectName: "railAccentBar"
            x: -8
            width: 3
            radius: 1.5
            height: item.isSelected ? 20 : 0
            y: (36 - height) / 2
            color: ZqDtColors.accent
            Behavior on height { NumberAnimation { duration: 110; easing.type: Easing.OutCubic } }
        }
        Item {
            width: item.width
            height: 36
            Item {
                id: figure
                x: rail.expanded ? 10 : (item.width - width) / 2
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                readonly property color tone: item.isSelected ? ZqDtColors.accent : ZqDtColors.textTertiary
                // The agent's row shows the agent's face.
                AgentFace {
                    objectName: "railItemFace"
                    visible: item.row.dest === 2
                    size: 18
                    circular: true
                }
                ZqGlyph {
                    objectName: "railItemIcon"
                    visible: item.row.glyph === "" && item.row.dest !== 2
                    size: 18
                    name: item.isSelected ? item.row.selectedIcon : item.row.icon
                    color: figure.tone
                }
                ZqNavGlyph {
                    objectName: "railItemGlyph"
                    visible: item.row.glyph !== ""
                    glyph: item.row.glyph
                    size: 18
                    strokeWidth: 1.6
                    color: figure.tone
                }
            }
            // Waiting activity on the Activity row: at the row's end, or small on the icon.
            ActivityCountBadge {
                id: badge
                objectName: "railActivityBadge"
                visible: item.row.dest === 15 && label !== ""
                size: rail.expanded ? 18 : 12
                x: rail.expanded ? item.width - width - 8 : figure.x + figure.width - width / 2
                y: rail.expanded ? (36 - height) / 2 : figure.y - height / 3
            }
            // Messages waiting unread on the Messages row, placed as the Activity count is.
            Rectangle {
                id: unreadBadge
                objectName: "railMessagesBadge"
                readonly property real size: rail.expanded ? 18 : 12
                visible: item.row.dest === 13 && unread.label !== ""
                height: size
                width: Math.max(size, unreadText.implicitWidth + size * 0.56)
                radius: size / 2
                x: rail.expanded ? item.width - width - 8 : figure.x + figure.width - width / 2
                y: rail.expanded ? (36 - height) / 2 : figure.y - height / 3
                color: AppThemeService.accentColor
                border.width: 1.5
                border.color: ZqDtColors.panelBg
                Accessible.role: Accessible.StaticText
                Accessible.name: visible ? unread.count + " unread" : ""
                Text {
                    id: unreadText
                    anchors.centerIn: parent
                    visible: rail.expanded
                    text: unread.label
                    color: "white"
                    font.family: ZqDtText.body.family
                    font.pixelSize: Math.round(unreadBadge.size * 0.58)
                    font.weight: Font.Bold
                }
            }
            Text {
                objectName: "railItemLabel"
                visible: rail.expanded
                anchors.left: figure.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: badge.visible ? badge.width + 14 : unreadBadge.visible ? unreadBadge.width + 14 : 8
                anchors.verticalCenter: parent.verticalCenter
                text: item.row.label
                elide: Text.ElideRight
                font: item.isSelected ? ZqDtText.bodyStrong.font : ZqDtText.body.font
                color: item.isSelected ? ZqDtColors.textPrimary : ZqDtColors.textSecondary
            }
        }
    }

    // Header on top, settings and the account chip at the foot, the groups between.
    ZqHoverable {
        id: header
        objectName: "railHeader"
        x: 6
        y: 6
        width: rail.width - 13
        height: 52
        hoverColor: "transparent"
        clickable: rail.toggleOffered
        tooltip: ZqDestinationTable.railToggleTooltip(rail.toggleOffered, rail.expanded)
        action: () => { if (rail.toggleOffered) DesktopShellController.toggleRail() }
        Item {
            width: header.width
            height: 52
            Rectangle {
                id: mark
                objectName: "railBrandMark"
                x: rail.expanded ? 8 : (header.width - width) / 2
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 28
                radius: 8
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: ZqDtColors.accent }
                    GradientStop { position: 1; color: Qt.tint(ZqDtColors.accent, Qt.rgba(1, 1, 1, 0.35)) }
                }
                ZqGlyph { anchors.centerIn: parent; name: "blur_on_rounded"; size: 18; color: "white" }
            }
            Text {
                visible: rail.expanded
                anchors.left: mark.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: "Quarnhold"
                font: ZqDtText.title.font
                color: ZqDtText.title.color
            }
        }
    }

    Flickable {
        objectName: "railList"
        y: header.y + header.height + 4
        width: rail.width - 1
        height: foot.y - y
        contentHeight: groups.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // A short window hides the last sections behind the foot: the bar says there is more.
        ScrollBar.vertical: ZqScrollBar { objectName: "railScrollBar"; alwaysShown: true }
        Column {
            id: groups
            width: rail.width - 1
            spacing: 2
            Repeater {
                model: ZqDestinationTable.groups
                delegate: Column {
                    id: group
                    required property var modelData
                    width: rail.width - 1
                    spacing: 2
                    Item {
                        width: group.width
                        height: 28
                        Text {
                            visible: rail.expanded
                            x: 18
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 4
                            text: group.modelData.title.toUpperCase()
                            font.family: "Urbanist"
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.6
                            color: ZqDtColors.textTertiary
                        }
                    }
                    Repeater {
                        model: group.modelData.rows
                        delegate: RailItem {
                            required property var modelData
                            row: modelData
                        }
                    }
                }
            }
        }
    }

    Column {
        id: foot
        y: rail.height - height
        width: rail.width - 1
        spacing: 2
        ZqDivider { width: foot.width }
        Item { width: 1; height: 2 }
        RailItem { row: ZqDestinationTable.settings }

        // The account chip: the person's profile destination.
        ZqHoverable {
            id: chip
            objectName: "railAccountChip"
            x: 8
            width: foot.width - 16
            height: 40
            selected: DesktopShellController.railDestination === ZqDestinationTable.profile.dest
            tooltip: rail.expanded ? "" : chip.label
            accessibleName: chip.label
            accessibleRole: Accessible.PageTab
            Keys.onUpPressed: rail.stepFocus(chip, false)
            // Made with the shown rail, so each signed-in session starts with a fresh load.
            readonly property string label: accountLoader.item ? accountLoader.item.label : "Profile"
            readonly property string imageUrl: accountLoader.item ? accountLoader.item.imageUrl : ""
            Loader {
                id: accountLoader
                active: rail.visible
                sourceComponent: Component { DesktopAccountChip {} }
            }
            action: () => DesktopShellController.goIndex(ZqDestinationTable.profile.dest)
            Item {
                width: chip.width
                height: 40
                Rectangle {
                    id: face
                    x: rail.expanded ? 6 : (chip.width - width) / 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 26
                    height: 26
                    radius: 13
                    color: ZqDtColors.panelBg
                    border.color: ZqDtColors.border
                    ZqGlyph {
                        anchors.centerIn: parent
                        visible: picture.status !== Image.Ready
                        name: "person_rounded"
                        size: 16
                        color: ZqDtColors.textSecondary
                    }
                    Image {
                        id: picture
                        objectName: "railAccountPicture"
                        anchors.fill: parent
                        anchors.margins: 1
                        source: chip.imageUrl
                        // Decoded at the size it shows: the person's picture is 512 px, and whole
                        // it held 1 MiB of pixels and a 1 MiB texture for a 24 px square. Small, it
                        // goes to the picture atlas, which the other pages' small pictures make
                        // anyway. (Mipmapped, it kept out of the atlas on the first page, but the
                        // driver's mipmap pass touched 2.4 MiB more of its compiler's code.)
                        sourceSize: Qt.size(Math.ceil(24 * Screen.devicePixelRatio), Math.ceil(24 * Screen.devicePixelRatio))
                        visible: status === Image.Ready
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                    }
                }
                Text {
                    visible: rail.expanded
                    anchors.left: face.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    objectName: "railAccountName"
                    text: chip.label
                    elide: Text.ElideRight
                    font: ZqDtText.body.font
                    color: ZqDtColors.textSecondary
                }
            }
        }
        Item { width: 1; height: 8 }
    }
}
