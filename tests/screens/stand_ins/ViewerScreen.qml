import QtQuick
import QtQuick.Controls.Basic

// Stands in for the viewer screen in screen tests until the module has it.
Page {
    objectName: "viewerScreen"
    property var session
    property var app
}
