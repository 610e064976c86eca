import QtQuick
import Quarnhold

// The bar over the map: a leading close or back button, the date pill that steps through
// days or opens the picker, and the widen button of a side panel.
Item {
    id: bar
    required property var controller
    property var closeAction: null
    property bool expanded: false
    property var toggleAction: null
    property bool canGoBack: false
    signal back()

    height: 44

    Row {
        id: leading
        anchors.left: parent.left
        spacing: 8
        MapRoundButton {
            visible: bar.closeAction !== null || bar.canGoBack
            icon: bar.closeAction !== null ? "close" : "arrow_back"
            label: bar.closeAction !== null ? "Close" : "Back"
            onTapped: bar.closeAction !== null ? bar.closeAction() : bar.back()
        }
    }

    Item {
        anchors.left: leading.visibleChildren.length > 0 ? leading.right : parent.left
        anchors.leftMargin: leading.visibleChildren.length > 0 ? 8 : 0
        anchors.right: widen.visible ? widen.left : parent.right
        anchors.rightMargin: widen.visible ? 8 : 0
        height: 44

        Rectangle {
            id: pill
            objectName: "mapDatePill"
            anchors.centerIn: parent
            width: Math.min(420, parent.width)
            height: 44
            radius: 22
            color: Qt.rgba(AppThemeService.cardColor.r, AppThemeService.cardColor.g, AppThemeService.cardColor.b, 0.94)
            border.color: AppThemeService.cardBorderColor

            MapRoundButton {
                id: prev
                objectName: "mapPrevDay"
                label: "Previous day"
                anchors.left: parent.left
                flat: true
                icon: "chevron_left"
                onTapped: bar.controller.stepDay(-1)
            }
            Text {
                objectName: "mapDayTitle"
                anchors.left: prev.right
                anchors.right: next.left
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                text: bar.controller.dayTitle
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: AppThemeService.textPrimary
                elide: Text.ElideRight
                ZqPressArea {
                    name: "Choose a day: " + bar.controller.dayTitle
                    anchors.fill: parent
                    onClicked: picker.openAt(bar.controller.date)
                }
            }
            MapRoundButton {
                id: next
                objectName: "mapNextDay"
                label: "Next day"
                anchors.right: parent.right
                flat: true
                icon: "chevron_right"
                disabled: bar.controller.isToday
                onTapped: bar.controller.stepDay(1)
            }
        }
    }

    MapRoundButton {
        id: widen
        anchors.right: parent.right
        visible: bar.toggleAction !== null
        icon: bar.expanded ? "close_fullscreen" : "open_in_full"
        label: "Widen the map"
        checkable: true
        checked: bar.expanded
        onTapped: bar.toggleAction()
    }

    MapDatePicker {
        id: picker
        onPicked: (day) => bar.controller.pickDay(day)
    }
}
