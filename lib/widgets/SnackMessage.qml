import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A short message at the bottom of a page: ink blue, white Inter text, gone after a few seconds.
Rectangle {
    id: snack

    property string text
    property int duration: 4000

    function show(message) {
        text = message
        visible = true
        hideTimer.restart()
    }

    visible: false
    color: AppTheme.inkBlue
    radius: 6
    height: label.implicitHeight + 28
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.margins: 12
    z: 100

    Text {
        id: label
        objectName: "snackText"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: snack.text
        wrapMode: Text.WordWrap
        font: AppTheme.font(14, 500)
        color: AppTheme.white
    }

    Timer {
        id: hideTimer
        interval: snack.duration
        onTriggered: snack.visible = false
    }
}
