import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A short message at the bottom of a page: ink blue, white Inter text, gone after a few seconds;
// optionally with an action at its end.
Rectangle {
    id: snack

    property string text
    property int duration: 4000
    property string actionText
    signal actionClicked()

    function show(message) {
        showFor(message, 4000, "")
    }
    function showFor(message, milliseconds, action) {
        text = message
        duration = milliseconds
        actionText = action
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
        anchors.right: action.visible ? action.left : parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: snack.text
        wrapMode: Text.WordWrap
        font: AppTheme.font(14, 500)
        color: AppTheme.white
    }

    Button {
        id: action
        objectName: "snackAction"
        visible: snack.actionText.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        text: snack.actionText
        contentItem: Text {
            text: action.text
            font: AppTheme.font(14, 700)
            color: AppTheme.lightBlue
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: {
            snack.visible = false
            snack.actionClicked()
        }
    }

    Timer {
        id: hideTimer
        interval: snack.duration
        onTriggered: snack.visible = false
    }
}
