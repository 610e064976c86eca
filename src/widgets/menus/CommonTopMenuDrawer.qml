import QtQuick
import QtQuick.Controls.Basic
import Qt5Compat.GraphicalEffects
import Quarnhold

// The phone pages' side menu, sliding in from the left: the avatar switcher and the
// "Navigation", "Create" and "Reviews & Settings" cards. A row's tap closes the drawer and
// hands its item to the host (itemSelected); the agent row opens the agent itself. While it is
// on screen it covers the floating assistant button. Back and escape only close it.
Drawer {
    id: drawer
    PopupNode { popup: drawer; name: "Menu" }
    objectName: "commonTopMenuDrawer"
    focus: true

    // The host's own item by name ("settings"), highlighted; "" for none.
    property string selected: ""
    signal itemSelected(string item)

    edge: Qt.LeftEdge
    width: menu.drawerWidth(parent ? parent.width : 400)
    height: parent ? parent.height : 800
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {}
    padding: 0

    CommonTopMenuDrawerModel {
        id: menu
        selected: drawer.selected
        onCloseRequested: drawer.close()
        onItemSelected: item => drawer.itemSelected(item)
    }

    readonly property bool light: AppThemeService.isLightMode
    readonly property color startColor: AppThemeService.currentConfig.startColor

    // The content exists only while the drawer is on screen, so its cover count follows it.
    contentItem: Loader {
        objectName: "commonTopMenuContent"
        active: drawer.visible
        sourceComponent: panelComponent
    }

    Component {
        id: panelComponent

        AgentButtonCover {
            id: cover
            objectName: "commonTopMenuCover"

            // The panel's shadow: to the right, blur 14.
            Rectangle {
                visible: GraphicsInfo.api !== GraphicsInfo.Software
                x: -40
                width: parent.width + 40
                height: parent.height
                radius: 32
                color: drawer.light ? AppThemeService.scaffoldBackground : "black"
                layer.enabled: visible
                layer.effect: ShadowEffect {
                    blur: 14
                    horizontalOffset: 4
                    color: Qt.rgba(0, 0, 0, drawer.light ? 0.06 : 0.12)
                }
            }

            // Clip with the right corners rounded 32: the left ones fall outside the clip.
            Item {
                anchors.fill: parent
                clip: true

                // The frosted glass: what lies behind the drawer, blurred with sigma 18.
                ShaderEffectSource {
                    id: behind
                    anchors.fill: parent
                    visible: false
                    sourceItem: GraphicsInfo.api !== GraphicsInfo.Software ? drawer.parent : null
                    sourceRect: Qt.rect(drawer.x, drawer.y, cover.width, cover.height)
                }
                GaussianBlur {
                    anchors.fill: parent
                    visible: GraphicsInfo.api !== GraphicsInfo.Software
                    source: behind
                    radius: 36
                    samples: 73
                    deviation: 18
                }

                Rectangle {
                    objectName: "commonTopMenuPanel"
                    x: -40
                    width: parent.width + 40
                    height: parent.height
                    radius: 32
                    gradient: Gradient {
                        GradientStop { position: 0; color: drawer.light ? AppThemeService.scaffoldBackground : Qt.rgba(0, 0, 0, 0.08) }
                        GradientStop { position: 1; color: drawer.light ? AppThemeService.scaffoldBackground : Qt.rgba(0, 0, 0, 0.16) }
                    }
                    border.width: 1
                    border.color: AppThemeService.cardBorderColor
                }

                Flickable {
                    anchors.fill: parent
                    anchors.topMargin: 8
                    contentHeight: list.implicitHeight + 8
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    Column {
                        id: list
                        x: 16
                        y: 4
                        width: parent.width - 32

                        AvatarSwitcherTile {
                            objectName: "commonTopMenuAvatarSwitcher"
                            width: list.width
                            wrap: CommonTopMenuCard {
                                property Item row: null
                                readonly property Item rowSlot: slot
                                width: list.width
                                implicitHeight: row ? row.implicitHeight : 0
                                Item {
                                    id: slot
                                    width: parent.width
                                    height: children.length > 0 ? children[0].implicitHeight : 0
                                }
                            }
                            onSwitched: drawer.close()
                        }
                        Item {
                            // The 12 gap under the switcher only when it shows.
                            width: 1
                            height: list.children[0].visible ? 12 : 0
                        }

                        Repeater {
                            model: menu.cards
                            delegate: Column {
                                id: cardColumn
                                required property var modelData
                                required property int index
                                width: list.width

                                Item { width: 1; height: cardColumn.index > 0 ? 12 : 0 }

                                CommonTopMenuCard {
                                    objectName: "commonTopMenuCard_" + cardColumn.modelData.title
                                    width: list.width

                                    Text {
                                        objectName: "commonTopMenuSection"
                                        width: parent.width
                                        leftPadding: 16
                                        topPadding: 16
                                        rightPadding: 16
                                        bottomPadding: 8
                                        text: cardColumn.modelData.title
                                        color: AppThemeService.textSecondary
                                        font.family: ZqDtText.body.family
                                        font.pixelSize: 13
                                        font.weight: Font.Medium
                                    }

                                    Repeater {
                                        model: cardColumn.modelData.entries
                                        delegate: Column {
                                            id: entry
                                            required property var modelData
                                            required property int index
                                            width: list.width

                                            Item {
                                                // The divider, indented 56 from the start and 16 from the end.
                                                visible: entry.index > 0
                                                width: parent.width
                                                height: 1
                                                Rectangle {
                                                    x: 56
                                                    width: parent.width - 72
                                                    height: 1
                                                    color: AppThemeService.dividerColor
                                                }
                                            }

                                            CommonTopMenuRow {
                                                width: parent.width
                                                entry: entry.modelData
                                                isSelected: entry.modelData.kind === "item" && menu.selected === entry.modelData.item
                                                highlightColor: drawer.startColor
                                                agentLabel: menu.agentLabel
                                                onTapped: {
                                                    if (entry.modelData.kind === "agent") menu.openAgent()
                                                    else menu.choose(entry.modelData.item)
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
