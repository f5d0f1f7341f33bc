import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The app bar of a full page: primary blue, a white title on the left, a back button when the
// page can go back.
Rectangle {
    id: header

    property string title
    property bool showBack: true
    signal backClicked()

    implicitHeight: 56
    color: AppTheme.primaryBlue

    ToolButton {
        id: backButton
        objectName: "backButton"
        visible: header.showBack
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 48
        height: 48
        background: Rectangle {
            radius: 24
            color: backButton.down ? Qt.rgba(1, 1, 1, 0.2) : "transparent"
        }
        contentItem: AppIcon {
            name: "back"
            color: AppTheme.white
        }
        onClicked: header.backClicked()
    }

    Text {
        objectName: "pageTitle"
        anchors.left: header.showBack ? backButton.right : parent.left
        anchors.leftMargin: header.showBack ? 8 : 24
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        font: AppTheme.display(20)
        color: AppTheme.white
        elide: Text.ElideRight
    }
}
