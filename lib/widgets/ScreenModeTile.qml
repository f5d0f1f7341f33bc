import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A row of the screen-mode sheet: icon and label, a check mark and a blue tint when selected.
AbstractButton {
    id: tile

    property string iconName
    property string label
    property bool selected: false

    implicitHeight: 52
    padding: 12
    Accessible.name: label

    background: Rectangle {
        radius: 12
        color: tile.selected ? Qt.rgba(0.008, 0.525, 0.878, 0.35) : tile.down ? Qt.rgba(0.008, 0.525, 0.878, 0.12) : "transparent"
    }
    contentItem: Row {
        spacing: 14
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            name: tile.iconName
            color: AppTheme.inkBlue
        }
        Text {
            objectName: "tileLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24 - 24 - 2 * parent.spacing
            text: tile.label
            font: AppTheme.font(15, tile.selected ? 800 : 600)
            color: AppTheme.inkBlue
            elide: Text.ElideRight
        }
        AppIcon {
            objectName: "selectedMark"
            anchors.verticalCenter: parent.verticalCenter
            visible: tile.selected
            width: 24
            height: 24
            name: "checkCircle"
            color: AppTheme.inkBlue
        }
    }
}
