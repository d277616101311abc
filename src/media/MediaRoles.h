#pragma once

#include <QList>
#include <QMap>
#include <QString>

// Which media the runs can work in the four roles (input, output, auxiliary, reject), one
// rule for every way a role is set (the status bar, the I/O configuration window, the
// routes) and for every run's start, which refuses roles stored before this rule was
// asked (an older snapshot). A medium serves only the roles its kind can: a feeder that
// gives parts (TubeIn, the reels at the input) takes none, an output feeder (TubeOut,
// ReelOut) gives none, and TrayX pairs TrayM and TrayA as input and output both at once
// (on one side only, the other tray would be taken and given by turns with a medium that
// never takes its turn, and a conversion exchange TrayM without end). Two roles
// share a medium only as input and output, the one medium the runs treat as shared
// (their own rules decide TrayX beside another output, no input, no output): any other
// pair on one medium takes a full input for a full reject tray, refills a reject tray as
// an input, or exchanges an output whenever aux parts come back to it.
namespace MediaRoles {

struct Roles {
    int input;
    int output;
    int aux;
    int ng;
};

// The roles the options hold now.
Roles current();

// A medium as the rule names it.
struct Medium {
    QString tag;  // as logs, keys and the routes name it
    QString name; // as the screen names it
};
// The media each role choice stands for (TrayX: TrayM and TrayA; the reels at the input:
// both), by the role choice's number.
using Reach = QMap<int, QList<Medium>>;
// The media the machine has now.
Reach reachNow();

// Whose words a refusal is in: the operator's (translated, the media as the screen names
// them) or a client's (untranslated, the media by their tags).
enum class Words { Operator, Client };

// Why no run can work these roles, naming the medium and the roles; empty when one can.
// Decided on what it is given alone: reach says which media each choice stands for.
QString refusal(const Roles &roles, Words words, const Reach &reach);
// The same on the media the machine has now.
QString refusal(const Roles &roles, Words words);

} // namespace MediaRoles
