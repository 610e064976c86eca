import QtQuick

// Acts on its own and says nothing.
ZqHoverable {
    action: () => console.log("go")
}
