import QtQuick
import Quarnhold

// The rail's "Videos": the videos home, framed.
DesktopFramedScreen {
    id: framed
    property int destination: -1
    label: "Videos"
    screen: Component {
        VideosHomeScreen {
            navigator: framed.navigator
        }
    }
}
