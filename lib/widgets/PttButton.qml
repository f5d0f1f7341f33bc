import QtQuick
import QtQuick.Controls.Basic
import Nidora

// Push-to-talk: hold to talk on phones and tablets, a tap toggles on a desktop. Ink blue with a
// white ring and a filled microphone while talking, sunk in and circled in red.
Item {
    id: root

    property bool talking: false
    property real size: 48
    // Phones and tablets hold to talk; a desktop taps to toggle.
    property alias holdToTalk: model.holdToTalk
    // "Hold to talk" or "Tap to talk"
    readonly property alias tooltip: model.tooltip
    signal talkRequested(bool on)

    implicitWidth: size
    implicitHeight: size

    PushToTalkModel {
        id: model
        talking: root.talking
        language: AppLocalizations.localeName()
        onTalkRequested: on => root.talkRequested(on)
    }

    Rectangle {
        // the soft shadow
        anchors.centerIn: parent
        width: root.size + 6
        height: width
        radius: width / 2
        color: Qt.rgba(0.004, 0.353, 0.604, 0.16)
    }
    Rectangle {
        // while talking: a wide ring around the button, so it reads as held down from across the room
        objectName: "pttTalkingRing"
        anchors.centerIn: parent
        width: root.size + 14
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 3
        border.color: AppTheme.alertRed
        visible: root.talking
    }
    Rectangle {
        objectName: "pttDisc"
        anchors.fill: parent
        radius: width / 2
        scale: root.talking ? 0.92 : 1 // sunk in, as a pressed key
        Behavior on scale { NumberAnimation { duration: 120 } }
        color: root.talking ? AppTheme.inkBlue : AppTheme.primaryBlue
        border.width: root.talking ? 2.5 : 0
        border.color: AppTheme.white
        Behavior on color { ColorAnimation { duration: 120 } }
    }
    AppIcon {
        anchors.centerIn: parent
        width: root.size * 0.4583333333333333
        height: width
        name: root.talking ? "micFilled" : "mic"
        color: AppTheme.white
    }

    MouseArea {
        id: area
        objectName: "pttArea"
        anchors.fill: parent
        hoverEnabled: true
        onPressed: model.press()
        onReleased: model.release()
        onCanceled: model.cancel()
        onClicked: model.tap()
    }

    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: model.tooltip
    Accessible.name: model.tooltip
}
