import QtQuick
import QtQuick.Controls as C

// A shared component may build on the controls.
C.TextArea { }
