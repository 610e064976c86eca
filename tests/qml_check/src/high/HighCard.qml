import QtQuick
import Quarnhold

// The high area may use the low one.
LowBadge {
    property string title
}
