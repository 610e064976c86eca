import QtQuick
import Quarnhold

// The phone pages' bottom bar. `current` names the host page; the chat home also passes the
// guided-tour key of the journal button and gets showcaseTapped when it is tapped. slideDown()
// and slideUp() run the 300 ms slide by the bar's own height.
Item {
    id: bar
    objectName: "commonBottomNavBar"

    required property string current
    property string showcaseKey: ""
    signal showcaseTapped()
    // The journal button's highlight while a key is given, for the host's tour to point at.
    property Item showcaseTarget: null

    // 0: fully shown; 1: moved down by its own height.
    property real slide: 0
    function slideDown() { slideAnimation.to = 1; slideAnimation.restart() }
    function slideUp() { slideAnimation.to = 0; slideAnimation.restart() }

    implicitWidth: 390
    implicitHeight: 64
    transform: Translate { y: bar.slide * bar.height }

    NumberAnimation {
        id: slideAnimation
        objectName: "navBarSlide"
        target: bar
        property: "slide"
        duration: 300
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
    }

    CommonBottomNavBarModel {
        id: navModel
        current: bar.current
    }

    Rectangle {
        anchors.fill: parent
        color: AppThemeService.tabBarBackground
        Rectangle {
            width: parent.width
            height: 1
            color: AppThemeService.tabBarBorder
        }
    }

    Row {
        anchors.fill: parent
        Repeater {
            model: navModel.buttons
            delegate: Item {
                id: button
                required property var modelData
                readonly property bool isCurrent: modelData.key === bar.current
                readonly property bool showcased: modelData.key === "journal" && bar.showcaseKey !== ""
                objectName: "navBarButton_" + modelData.key
                width: bar.width / navModel.buttons.length
                height: bar.height

                Rectangle {
                    id: ring
                    objectName: button.showcased ? bar.showcaseKey : ""
                    visible: button.showcased
                    onVisibleChanged: {
                        if (visible) bar.showcaseTarget = ring
                        else if (bar.showcaseTarget === ring) bar.showcaseTarget = null
                    }
                    anchors.centerIn: parent
                    width: 52
                    height: 52
                    radius: 26
                    color: "transparent"
                    border.width: 2
                    border.color: AppThemeService.accentColor
                }

                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    MaterialIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: button.modelData.icon
                        size: 24
                        color: button.isCurrent ? AppThemeService.accentColor : AppThemeService.tabUnselectedLabelColor
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: button.modelData.label
                        font.family: ZqDtText.body.family
                        font.pixelSize: 11
                        font.weight: button.isCurrent ? Font.DemiBold : Font.Medium
                        color: button.isCurrent ? AppThemeService.accentColor : AppThemeService.tabUnselectedLabelColor
                    }
                }

                ZqPressArea {
                    anchors.fill: parent
                    name: button.modelData.label
                    checkable: true
                    checked: button.isCurrent
                    onClicked: {
                        if (button.showcased) bar.showcaseTapped()
                        else navModel.open(button.modelData.key)
                    }
                }
            }
        }
    }
}
