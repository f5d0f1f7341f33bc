import QtQuick
import Nidora

// The title of a monitor screen in a white box with a primary-blue border, on one line.
Rectangle {
    property alias text: label.text

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    radius: 10
    color: AppTheme.white
    border.width: 2
    border.color: AppTheme.primaryBlue

    Text {
        id: label
        objectName: "titleTag"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 20)
        elide: Text.ElideRight
        maximumLineCount: 1
        font: AppTheme.display(17)
        color: AppTheme.inkBlue
    }
}
