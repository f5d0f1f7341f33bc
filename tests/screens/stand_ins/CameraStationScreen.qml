import QtQuick
import QtQuick.Controls.Basic

// Stands in for the camera station screen in screen tests until the module has it.
Page {
    objectName: "cameraStationScreen"
    property var session
    property var app
}
