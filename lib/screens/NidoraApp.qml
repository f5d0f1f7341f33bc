import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The app root: one window, one session state for the whole run, and the page stack that starts
// at role selection. Screens get `session` (the SessionHolder) and `app` (this root, for
// navigation) as properties when they are opened.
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

    title: AppLocalizations.appTitle()
    width: 1280
    height: 720
    visible: false // the host shows the window once it is placed
    color: AppTheme.white
    font: AppTheme.font(14)

    SessionHolder {
        id: sessionHolder
        objectName: "session"
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: RoleSelectionScreen {
            session: sessionHolder
            app: app
        }
    }
}
