import QtQuick
import QtQuick.Controls.Basic
import Quarnhold

// The verified-person badge: the rounded verified seal in the accent colour with its tooltip.
// An interactive badge is a button that opens the explainer page and takes taps on its whole
// box; otherwise taps pass through to what lies under it.
Item {
    id: mark
    objectName: "verifiedMark"

    // 0 tiny (13), 1 small (14), 2 medium (18); `pixels` overrides it when given.
    property int size: 1
    property var pixels: undefined
    property bool interactive: false
    readonly property real badgePixels: VerifiedMarkActions.pixelsFor(size, pixels)

    implicitWidth: badgePixels
    implicitHeight: badgePixels
    width: implicitWidth
    height: implicitHeight

    Accessible.role: interactive ? Accessible.Button : Accessible.Graphic
    Accessible.name: VerifiedMarkActions.label()
    Accessible.onPressAction: if (mark.interactive) VerifiedMarkActions.openExplainer()

    MaterialIcon {
        objectName: "verifiedMarkIcon"
        anchors.centerIn: parent
        name: "verified_rounded"
        size: mark.badgePixels
        color: AppThemeService.accentColor
        Accessible.ignored: true
    }

    HoverHandler { id: hover }

    ToolTip {
        objectName: "verifiedMarkTooltip"
        visible: hover.hovered
        text: VerifiedMarkActions.label()
        delay: 500
    }

    MouseArea {
        objectName: "verifiedMarkTap"
        anchors.fill: parent
        enabled: mark.interactive
        cursorShape: Qt.PointingHandCursor
        onClicked: VerifiedMarkActions.openExplainer()
    }
}
