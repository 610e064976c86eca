import QtQuick
import Quarnhold

// The account page alone, at the size of the workspace.
Rectangle {
    width: 1100
    height: 1400
    color: ZqDtColors.contentBg
    AccountSettings { anchors.fill: parent }
}
