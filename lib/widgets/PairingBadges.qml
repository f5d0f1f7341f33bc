import QtQuick
import Nidora

// Over a viewer's picture: "Not verified" for a station that does not prove itself, and the
// pairing code while the first pairing is under way.
Column {
    id: badges

    property CameraModel camera
    readonly property string tag: camera ? camera.verificationTag : ""
    readonly property string code: camera ? camera.pairingCodeText : ""

    spacing: 6
    visible: tag.length > 0 || code.length > 0

    component Badge: Rectangle {
        property alias text: label.text
        property alias textObjectName: label.objectName
        visible: label.text.length > 0
        implicitWidth: label.implicitWidth + 20
        implicitHeight: label.implicitHeight + 12
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.54)
        Text {
            id: label
            anchors.centerIn: parent
            font: AppTheme.font(12, 700)
            color: AppTheme.white
        }
    }

    Badge {
        textObjectName: "notVerifiedTag"
        text: badges.tag
    }
    Badge {
        textObjectName: "pairingCodeText"
        text: badges.code
    }
}
