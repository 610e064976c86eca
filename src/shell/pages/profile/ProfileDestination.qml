import QtQuick
import Quarnhold

// The rail's "Profile": one's own profile, framed.
DesktopFramedScreen {
    id: framed
    property int destination: -1
    label: "Profile"
    screen: Component {
        ProfileScreen {}
    }
}
