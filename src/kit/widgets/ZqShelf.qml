import QtQuick
import Quarnhold

// A horizontal row of cards with scroll arrows that show on hover and nudge by a page.
Item {
    id: root
    objectName: "zqShelf"
    property int itemCount: 0
    property Component itemDelegate: null
    property real itemWidth: 176
    property real gap: 16

    implicitHeight: 248

    // Not "state": inside an Item that name is the Item's own state.
    ZqShelfController { id: shelfState; objectName: "zqShelfController" }

    function nudge(direction) {
        const target = ZqShelfController.nudgeTarget(list.contentX - list.originX, list.width, root.itemWidth,
                                                     Math.max(0, list.contentWidth - list.width), direction)
        scroll.to = target + list.originX
        scroll.restart()
    }

    ListView {
        id: list
        objectName: "zqShelfList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        model: root.itemCount
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        delegate: Item {
            required property int index
            width: root.itemWidth + root.gap
            height: list.height
            Loader {
                width: root.itemWidth
                height: parent.height
                sourceComponent: root.itemDelegate
                property int index: parent.index
            }
        }
        onContentXChanged: shelfState.onScroll(contentX - originX, Math.max(0, contentWidth - width))
        // The extent changes as cards arrive or the page is resized: no right arrow when all show.
        onContentWidthChanged: shelfState.onScroll(contentX - originX, Math.max(0, contentWidth - width))
        onWidthChanged: shelfState.onScroll(contentX - originX, Math.max(0, contentWidth - width))
        NumberAnimation on contentX { id: scroll; running: false; duration: 320; easing.type: Easing.OutCubic }
    }

    HoverHandler { onHoveredChanged: shelfState.hovering = hovered }

    Repeater {
        model: [-1, 1]
        delegate: Item {
            required property int modelData
            readonly property bool shown: modelData < 0 ? shelfState.leftArrowVisible : shelfState.rightArrowVisible
            objectName: modelData < 0 ? "zqShelfLeftArrow" : "zqShelfRightArrow"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: modelData < 0 ? parent.left : undefined
            anchors.right: modelData > 0 ? parent.right : undefined
            width: 46
            height: 38
            enabled: shown
            opacity: shown ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 110 } }

            ZqHoverable {
                accessibleName: modelData < 0 ? "Scroll back" : "Scroll on"
                x: 4
                width: 38
                height: 38
                radius: 999
                hoverColor: "transparent"
                clickable: true
                action: function() { root.nudge(modelData) }
                Rectangle {
                    width: 38
                    height: 38
                    radius: 19
                    color: ZqDtColors.elevatedBg
                    border.width: 1
                    border.color: ZqDtColors.borderStrong
                    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
                    layer.effect: ShadowEffect {
                        blur: ZqDtColors.floatShadow.length > 0 ? ZqDtColors.floatShadow[0].blurRadius : 0
                        verticalOffset: ZqDtColors.floatShadow.length > 0 ? ZqDtColors.floatShadow[0].offset.y : 0
                        color: ZqDtColors.floatShadow.length > 0 ? ZqDtColors.floatShadow[0].color : "transparent"
                    }
                    ZqGlyph {
                        anchors.centerIn: parent
                        name: modelData < 0 ? "chevron_left_rounded" : "chevron_right_rounded"
                        size: 22
                        color: ZqDtColors.textPrimary
                    }
                }
            }
        }
    }
}
