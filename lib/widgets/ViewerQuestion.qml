import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The station's question about a viewer that wants to watch: its sentence and Allow / Deny.
Rectangle {
    id: card

    property string question
    signal allowed()
    signal denied()

    implicitHeight: column.implicitHeight + 32
    radius: 18
    color: AppTheme.white
    border.width: 1
    border.color: Qt.rgba(0.004, 0.353, 0.604, 0.15)

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 12
        Text {
            objectName: "viewerQuestionText"
            width: parent.width
            text: card.question
            font: AppTheme.display(18)
            color: AppTheme.inkBlue
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            Button {
                id: deny
                objectName: "denyViewerButton"
                width: 140
                height: 48
                flat: true
                text: AppLocalizations.denyViewer()
                contentItem: Text {
                    text: deny.text
                    font: AppTheme.font(15, 700)
                    color: AppTheme.alertRed
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: card.denied()
            }
            PrimaryButton {
                objectName: "allowViewerButton"
                width: 140
                height: 48
                text: AppLocalizations.allowViewer()
                onClicked: card.allowed()
            }
        }
    }
}
