import QtQuick
import QtQuick.Shapes

// The top bar's background: a diagonal gradient from the top left to the bottom right. Before
// sign-in the bar is this alone, so the loading screen's first frame does not build the bar's
// logo, texts and account menu only to hide them.
Shape {
    id: background

    ShapePath {
        strokeWidth: 0
        strokeColor: "transparent"
        fillGradient: LinearGradient {
            x1: 0; y1: 0
            x2: background.width; y2: background.height
            GradientStop { position: 0; color: "#1A2A63" }
            GradientStop { position: 1; color: "#10102A" }
        }
        startX: 0; startY: 0
        PathLine { x: background.width; y: 0 }
        PathLine { x: background.width; y: background.height }
        PathLine { x: 0; y: background.height }
        PathLine { x: 0; y: 0 }
    }
}
