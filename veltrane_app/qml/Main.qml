import QtQuick
import Veltrane.App
import Veltrane.Components
import Veltrane.I18n

// The application (MyApp): the window with its title and theme, and the window's own events
// (MainAppOnDesktop). The page inside is MainApp.
//
// A plain Window: the controls take their colours from its palette as from an
// ApplicationWindow's, and each of them names its font family itself, so the loading screen's
// first frame does not wait for the controls' module to load.
Window {
    id: window
    objectName: "mainWindow"
    // 600 x 720, or what the screen has room for.
    width: AppShell.startSize.width
    height: AppShell.startSize.height
    // Below 600 x 560 the layout gets tight; a smaller screen still gets a window that fits it.
    minimumWidth: AppShell.minimumSize.width
    minimumHeight: AppShell.minimumSize.height
    // Started in the panel (--hidden), the shell shows it when it is asked for.
    visible: !AppShell.startHidden
    title: "Veltrane Ilvex"
    color: VTTheme.surface

    // Theme: every text in the theme's text colour, Qt's own controls coloured from the seed;
    // both follow the appearance. Qt's own texts follow the chosen language (the catalogue
    // installs them).
    palette {
        window: VTTheme.surface
        windowText: MyAppTheme.text
        base: VTTheme.card
        text: MyAppTheme.text
        button: MyAppTheme.surfaceVariant
        buttonText: MyAppTheme.text
        brightText: VTTheme.onAccent
        highlight: MyAppTheme.primary
        highlightedText: MyAppTheme.onPrimary
        placeholderText: VTTheme.secondaryText
        link: VTTheme.link
        toolTipBase: MyAppTheme.text
        toolTipText: VTTheme.surface
        mid: MyAppTheme.outline
        light: MyAppTheme.primaryContainer
    }

    // The close button is held back: a close arrives here, and the shell hides the window,
    // asks the service to stop every route, closes the link and ends the program.
    onClosing: function (close) {
        close.accepted = false
        AppShell.closeWindow()
    }
    // Ctrl+Q closes the program as the window's close button does, dialogs open or not.
    Shortcut {
        objectName: "quitShortcut"
        sequences: ["Ctrl+Q"]
        context: Qt.ApplicationShortcut
        onActivated: AppShell.closeWindow()
    }
    // Maximised, the window cannot make room for the map by itself.
    onVisibilityChanged: function (visibility) {
        AppShell.windowMaximizedChanged(visibility === Window.Maximized)
    }

    MainApp {
        anchors.fill: parent
        appWindow: window
    }

    AlertHost {
        objectName: "alertHost"
        anchors.fill: parent
        okText: Tr.t.common.ok
    }

    Component.onCompleted: {
        if (visible)
            requestActivate()
    }
}
