import QtQuick
import Nidora

// A camera's label over its video.
Rectangle {
    property alias label: text.text

    implicitWidth: text.implicitWidth + 20
    implicitHeight: text.implicitHeight + 12
    radius: 8
    color: Qt.rgba(0, 0, 0, 0.54)

    Text {
        id: text
        objectName: "nameTagText"
        anchors.centerIn: parent
        font: AppTheme.font(12, 600)
        color: AppTheme.white
    }
}
