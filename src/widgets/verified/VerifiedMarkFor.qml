import QtQuick
import Quarnhold

// The verified badge for a user id, drawn only when the host's verdict, the lookup's cache or
// the lookup's answer says the person is verified; a zero-size box otherwise.
Item {
    id: root
    objectName: "verifiedMarkFor"

    property string userId: ""
    property var verified: undefined
    property int size: 1
    property var pixels: undefined
    property bool interactive: false
    property real leadingGap: 0

    readonly property bool shown: resolver.shown

    implicitWidth: shown ? badge.width + (leadingGap > 0 ? leadingGap : 0) : 0
    implicitHeight: shown ? badge.height : 0
    width: implicitWidth
    height: implicitHeight

    VerifiedMarkForState {
        id: resolver
        userId: root.userId
        verified: root.verified
    }

    VerifiedMark {
        id: badge
        visible: root.shown
        x: root.leadingGap > 0 ? root.leadingGap : 0
        size: root.size
        pixels: root.pixels
        interactive: root.interactive
    }
}
