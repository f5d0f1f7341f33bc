import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A row that opens a web page: its title and an open-in-new icon at the right.
ItemDelegate {
    id: row

    property string title

    implicitHeight: 52
    padding: 0
    background: Rectangle { color: row.down ? AppTheme.lightBlue : "transparent" }
    contentItem: Item {
        Text {
            anchors.left: parent.left
            anchors.right: icon.left
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font: AppTheme.font(16, 600)
            color: AppTheme.inkBlue
            elide: Text.ElideRight
        }
        AppIcon {
            id: icon
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: "openInNew"
            color: AppTheme.primaryBlue
        }
    }
}
