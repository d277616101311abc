import QtQuick
import QtQuick.Controls

// Still to come.
Label {

    text: "PosCvPage.qml"
}
