import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Nidora

// The event history, newest first, in a bottom sheet that opens at 72 % of the height and can
// be dragged by its handle between 40 % and 92 %. "Clear" empties the log at once.
Popup {
    id: sheet

    EventsSheetModel {
        id: events
        language: AppLocalizations.localeName()
    }

    property real heightShare: 0.72

    parent: T.Overlay.overlay
    modal: true
    focus: true // Esc closes it
    dim: true
    T.Overlay.modal: Rectangle { color: "transparent" }
    width: parent ? parent.width : 0
    height: parent ? parent.height * heightShare : 0
    x: 0
    y: parent ? parent.height - height : 0
    padding: 0
    onAboutToShow: heightShare = 0.72

    background: Rectangle {
        color: AppTheme.white
        radius: 20
        Rectangle {
            // square bottom corners: the sheet sits on the bottom edge
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 20
            color: AppTheme.white
        }
    }

    // The sheet's face, found by this name while it is open (a popup is no item of the page).
    contentItem: Item {
        objectName: "eventsSheet"

        Item {
            id: handleArea
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 20
            Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 4
                radius: 2
                color: Qt.rgba(AppTheme.inkBlue.r, AppTheme.inkBlue.g, AppTheme.inkBlue.b, 0.2)
            }
            DragHandler {
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real startShare: 0.72
                onActiveChanged: if (active) startShare = sheet.heightShare
                onTranslationChanged: {
                    if (sheet.parent && sheet.parent.height > 0)
                        sheet.heightShare = Math.max(0.4, Math.min(0.92, startShare - translation.y / sheet.parent.height))
                }
            }
        }

        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: handleArea.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            height: 48
            Text {
                objectName: "eventsTitle"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: AppLocalizations.eventsTitle()
                font: AppTheme.display(22)
                color: AppTheme.inkBlue
            }
            Button {
                id: clearButton
                objectName: "clearEventsButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: AppLocalizations.clearEvents()
                font: AppTheme.font(14, 700)
                contentItem: Text {
                    text: clearButton.text
                    font: clearButton.font
                    color: AppTheme.primaryBlue
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: events.clear()
            }
        }

        Text {
            objectName: "noEventsText"
            visible: events.empty
            anchors.centerIn: list
            text: AppLocalizations.noEventsYet()
            font: AppTheme.font(14, 500)
            color: AppTheme.labelBlueGrey
        }

        ListView {
            id: list
            objectName: "eventsList"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            anchors.bottomMargin: AppTheme.safeBottom()
            clip: true
            model: events.rows
            delegate: Item {
                objectName: "eventRow" + index
                width: list.width
                height: 56
                readonly property string title: modelData.title
                readonly property string subtitle: modelData.subtitle
                readonly property string time: modelData.time
                AppIcon {
                    id: kindIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    name: modelData.icon
                    color: modelData.color
                }
                Column {
                    anchors.left: kindIcon.right
                    anchors.leftMargin: 16
                    anchors.right: timeText.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: modelData.title
                        font: AppTheme.font(15, 700)
                        color: AppTheme.inkBlue
                        elide: Text.ElideRight
                    }
                    Text {
                        visible: text.length > 0
                        width: parent.width
                        text: modelData.subtitle
                        font: AppTheme.font(13, 500)
                        color: AppTheme.labelBlueGrey
                        elide: Text.ElideRight
                    }
                }
                Text {
                    id: timeText
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: modelData.time
                    font: AppTheme.font(13, 600)
                    color: AppTheme.mutedBlueGrey
                }
                Rectangle {
                    visible: index > 0
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    height: 1
                    color: AppTheme.dividerColor
                }
            }
        }
    }
}
