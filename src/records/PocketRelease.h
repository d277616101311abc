#pragma once

#include <QString>

// The operator's word on a pocket held since a move into it was cut short (the
// production page's buttons, POST /io/release). Released, the pocket is free again and
// the medium's other pockets keep their parts; with holdsPart the operator found there
// the part whose place into it was cut short: the part is counted there, as its place
// would have counted it, through the one recorder of every move, and its nozzle is free.
// Either is on the disk before the answer, as every answer the operator or a controller
// is given. On the parcel store's thread.
namespace PocketRelease {

struct Outcome {
    // Why nothing changed, in the operator's words; empty when the word was taken.
    QString refusal;
    // Taken and shown, but its record is not on the disk: why, naming the file. A kill
    // before a later record brings the pocket back held, its part on its nozzle.
    QString notRecorded;
    // What the operator is told: the refusal or the failure; empty when all is kept.
    QString said() const { return refusal.isEmpty() ? notRecorded : refusal; }
};

// Refused while the machine is busy, when tag is no held pocket, and with holdsPart when
// no part waits for it.
Outcome release(const QString &tag, bool holdsPart);

} // namespace PocketRelease
