import QtQuick
import QtQuick.Controls
import QtQuick.Window
import tovra

// A question the program asks the operator (or a notice they must see) in a window of its
// own: a dialog drawn in the main window would lie under the windows the program keeps above
// it, out of sight, and the operator's next key into the main window would answer it unseen.
// The window comes in front of every window of the program, centred on the main window (its
// transient parent), and takes the keyboard; modal, it keeps the operator's clicks from every
// other window until the question is answered. The question is a popup placed in it
// (parent: host.contentItem, see Question), which presents the window as it opens and hides
// it when it closes. The window keeps the rule of the program's pop-ups (PopupRule): a
// question that may be refused is refused when the main window moves, is minimised or left
// on another desktop, or the keyboard goes elsewhere; and however the window goes, the
// keyboard goes back to the window that had it.
Window {
    id: host
    // The question shown (a Dialog or a Popup in this window).
    property var popup: null
    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.ApplicationModal
    visible: false
    // The popup's own size: a popup is fitted into its window, so the window must not
    // follow a size the fitting gave.
    width: popup ? popup.implicitWidth : 640
    height: popup ? popup.implicitHeight : 240
    x: transientParent ? transientParent.x + Math.round((transientParent.width - width) / 2) : 0
    y: transientParent ? transientParent.y + Math.round((transientParent.height - height) / 2) : 0

    // Shows the window for the question, in front of every window of the program, with the
    // keyboard: at the question's opening (its aboutToShow), whoever opens it.
    function present(question) {
        host.popup = question
        host.show()
        // Kept over the program's other windows as the last one raised (the offscreen
        // platform keeps no stacking order: its raise only warns).
        if (Qt.platform.pluginName !== "offscreen")
            windowStack.raise(host)
        rule.open = true
    }
    // Opens a question that does not present the window itself.
    function ask(question) {
        host.present(question)
        question.open()
    }

    WindowStack {
        id: windowStack
    }
    PopupRule {
        id: rule
        window: host
        origin: host.transientParent
        holdsKeyboard: true
        // Refused as Escape refuses it; a notice that waits (the close's) stays.
        onEnd: {
            if (host.popup && host.popup.visible && (host.popup.closePolicy & Popup.CloseOnEscape))
                host.popup.close()
        }
    }
    // Where the secondary windows belong to the group (see SecondaryWindow), the manager
    // stacks them over the main window's own transients: the question joins them, and
    // comes up in front as the last one shown. Going, it gives the keyboard back first: the
    // window is still on the screen as it tells of its hiding.
    onVisibleChanged: {
        if (!visible)
            rule.open = false
        if (visible && windowStack.iconifiesFamilies())
            windowStack.belongToGroup(host)
    }
}
