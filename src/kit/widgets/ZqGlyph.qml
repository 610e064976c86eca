import QtQuick
import Quarnhold

// A kit glyph: a Material icon identifier drawn at a size in a colour.
MaterialIcon {
    objectName: "zqGlyph"
}
