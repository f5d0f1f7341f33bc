import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The app root: one window, one session state for the whole run, and the page stack that starts
// at role selection. Screens get `session` (the SessionHolder) and `app` (this root, for
// navigation) as properties when they are opened; each page's objectName is its file name in
// lower camel case (viewerScreen), which is how the screen tests find it.
ApplicationWindow {
    id: app
    objectName: "nidoraApp"

    property alias session: sessionHolder
    readonly property alias stack: stack

    // The live screens are files of this module, opened by URL.
    readonly property url cameraStationScreenUrl: Qt.resolvedUrl("CameraStationScreen.qml")
    readonly property url viewerScreenUrl: Qt.resolvedUrl("ViewerScreen.qml")

    // Role selection → pairing, as a page on top (going back returns to role selection).
    function openPairing(addingCamera) {
        return stack.push(Qt.resolvedUrl("PairingScreen.qml"),
                          { session: sessionHolder, app: app, addingCamera: addingCamera === true })
    }
    function openSettings() {
        return stack.push(Qt.resolvedUrl("SettingsScreen.qml"), { app: app })
    }
    // Pairing replaces itself with a live screen, so going back from it skips pairing.
    function replaceWithCameraStation() {
        return stack.replace(stack.currentItem, cameraStationScreenUrl, { session: sessionHolder, app: app })
    }
    function replaceWithViewer() {
        return stack.replace(stack.currentItem, viewerScreenUrl, { session: sessionHolder, app: app })
    }
    function goBack() {
        if (stack.depth > 1)
            stack.pop()
    }
    // Ending a session returns to the first page.
    function popToHome() {
        stack.pop(null)
    }
    // Esc that no open sheet took (a sheet closes itself): the page may use it (a viewer leaves
    // fullscreen; a live screen never ends its session on a stray key), else it goes back.
    function handleEscapeKey() {
        const page = stack.currentItem
        if (page && typeof page.handleEscape === "function" && page.handleEscape())
            return
        goBack()
    }

    title: AppLocalizations.appTitle()
    width: 1280
    height: 720
    visible: false // the host shows the window once it is placed
    color: AppTheme.white
    font: AppTheme.font(14)

    SessionHolder {
        id: sessionHolder
        objectName: "session"
        // A start from the command line (--role, --pin) opens its screen above the home page.
        onLaunchStateChanged: {
            if (launchState === SessionHolder.Station)
                stack.push(app.cameraStationScreenUrl, { session: sessionHolder, app: app })
            else if (launchState === SessionHolder.Viewer)
                stack.push(app.viewerScreenUrl, { session: sessionHolder, app: app })
            else if (launchState === SessionHolder.Pairing)
                app.openPairing(false)
        }
        onLaunchFailed: message => appSnack.show(message)
    }

    Component.onCompleted: {
        styleTooltips()
        sessionHolder.startFromLaunchOptions()
    }

    // Every control's tooltip is the one shared tooltip: styled once, here, in the app's colours
    // and type instead of the style's grey box.
    function styleTooltips() {
        const tip = stack.ToolTip.toolTip
        tip.background = tooltipBackground.createObject(stack)
        tip.contentItem = tooltipText.createObject(stack)
        tip.padding = 8
    }
    Component {
        id: tooltipBackground
        Rectangle {
            objectName: "tooltipBackground"
            color: AppTheme.inkBlue
            radius: 8
        }
    }
    Component {
        id: tooltipText
        Text {
            text: stack.ToolTip.toolTip.text
            font: AppTheme.font(12, 600)
            color: AppTheme.white
            wrapMode: Text.Wrap
        }
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: app.handleEscapeKey()
        initialItem: RoleSelectionScreen {
            session: sessionHolder
            app: app
        }
    }

    SnackMessage {
        id: appSnack
        objectName: "appSnack"
    }
}
