import QtQuick
import Quarnhold

// The toasts, snackbar, basic inputs, dialog and sheet bodies on the themed background.
Item {
    width: 1000
    height: 900
    ThemedBackground {}

    Column {
        x: 24; y: 24
        spacing: 20
        ToastCard { message: "Saved to your library"; background: "#11271c"; borderColor: "#2ecc71"; foreground: "#7dffb0"
                    textColor: "#ffffff"; glyph: "\uf058"; glyphSolid: false }
        ToastCard { message: "Could not reach the server. Check your connection and try again in a moment, please."
                    background: "#fbeaec"; borderColor: "#f19797"; foreground: "#b84a55"; textColor: "#18222e"
                    glyph: "\uf057"; glyphSolid: false; shadowColor: "#1f000000" }
        ToastCard { message: "Message deleted"; actionLabel: "Undo"; background: "#101d2b"; borderColor: "#5dade2"
                    foreground: "#9ed0ff"; textColor: "#ffffff"; glyph: "\uf05a"; glyphSolid: true }
        ToastCard { message: "Storage almost full"; background: "#fff5e5"; borderColor: "#e8be73"; foreground: "#aa7a1d"
                    textColor: "#18222e"; glyph: "\uf071"; glyphSolid: true; shadowColor: "#1f000000" }
        SnackbarCard { title: "Avatar switched"; message: "You are now chatting as Nova."; background: "#101d2b"
                       borderColor: "#5dade2"; titleColor: "#ffffff"; messageColor: "#e0ffffff" }
        Row {
            spacing: 20
            SubText { text: "Chat"; width: 120; height: 40 }
            SubText { text: "General Chat"; width: 160; height: 40 }
            SubText { text: "Chats"; width: 120; height: 40 }
        }
        AppButton { width: 320; label: "Continue" }
        AppInputField { width: 320; label: "Email"; hint: "you@example.com"; prefixIcon: "email" }
        CustomTextField { width: 420; hint: "Share your thoughts..." }
    }

    Column {
        x: 560; y: 24
        spacing: 20
        DefaultBottomSheet { width: 400; contentSource: "qrc:/Quarnhold/kit/controls/SubText.qml"; contentProperties: ({ text: "Sheet content", height: 60 }) }
    }
}
