import QtQuick
import tovra

SecondaryWindow {
    title: qsTr("Parcels")
    content: ParcelsImpl {}
}
