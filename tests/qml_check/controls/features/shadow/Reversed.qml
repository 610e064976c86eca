import QtQuick
import Quarnhold
import QtQuick.Controls

// The controls come later, so their TextArea wins.
Column {
    TextArea { }
}
