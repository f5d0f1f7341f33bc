import QtQuick
import Nidora

// "REC 01:15" in white on a red box, with a white dot; smaller when compact.
Rectangle {
    id: badge

    property string text
    property bool compact: false

    implicitWidth: row.implicitWidth + 2 * (compact ? 8 : 10)
    implicitHeight: row.implicitHeight + 2 * (compact ? 4 : 6)
    radius: 8
    color: Qt.rgba(AppTheme.alertRed.r, AppTheme.alertRed.g, AppTheme.alertRed.b, 0.92)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: badge.compact ? 6 : 8
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: badge.compact ? 7 : 8
            height: width
            radius: width / 2
            color: AppTheme.white
        }
        Text {
            objectName: "recordingBadgeText"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.text
            color: AppTheme.white
            font.family: AppTheme.fontFamily
            font.pixelSize: badge.compact ? 11 : 12
            font.weight: 800
            font.letterSpacing: 0.3
        }
    }
}
