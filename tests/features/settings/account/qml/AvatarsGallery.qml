import QtQuick
import Quarnhold

// The avatars page, the create dialog over it, or the detail page, at a window's size.
Rectangle {
    id: root
    property string page: "list"
    property var dialogController: null
    property var detailController: null
    width: 900
    height: 760
    color: AppThemeService.scaffoldBackground
    AvatarsView { anchors.fill: parent; visible: root.page !== "detail" }
    Rectangle {
        anchors.fill: parent
        visible: root.page === "dialog"
        color: Qt.rgba(0, 0, 0, 0.5)
    }
    Loader {
        anchors.centerIn: parent
        active: root.page === "dialog"
        sourceComponent: CreateAvatarDialog { controller: root.dialogController }
    }
    Loader {
        anchors.fill: parent
        active: root.page === "detail"
        sourceComponent: AvatarDetailScreen { controller: root.detailController }
    }
}
