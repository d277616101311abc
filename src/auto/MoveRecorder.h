#pragma once

#include "RunRecords.h"

#include <QList>

class Cell;
class Io;
class Nozzle;
class Parcel;

// The one recorder of the moves every run makes, production, clearing and conversion
// alike: a move between two places is on the disk as under way before the head makes it,
// and its record (where every part is now, with a part's count at its final place) once it
// is made. A run's progress is counted from the moves recorded here, so a pass that picks
// and places within itself has moved parts as one that leaves them on the nozzles has.
namespace MoveRecorder {

// Before the head makes them: a crash in between brings each part back where it came
// from, names both places and keeps each destination out of use. A failure ends the run.
void underWay(const QList<RunRecords::Move> &moves);
// The moves under way have been made: where every part is now. A failure ends the run.
void made();

// What a place into a medium's pocket counts: nothing (a conversion's), or the part's
// result at its final place (a production or clearing run's).
enum class Count { None, Pass, Fail };
// What the part's own result counts at its final place, wherever that is: a pass when it
// was programmed and passed (code 0, no failed pin check), else a fail (a failed part, and
// one without a result, which the clearing puts into the reject tray). The one rule of a
// run's place into an output and of the operator's word on a pocket an output's place was
// cut short into. No run puts a passed part into the reject medium for want of room.
Count countOf(const Parcel &parcel);
// The nozzle's part has gone into cell of io: the medium counts it, a part with a record
// has its row say where it lies, and a part no scope has counted yet is counted once, in
// the scopes in use, by count. A part counted before (a finished part a conversion took
// along, a clearing putting it away after a kill) keeps the scopes and the session that
// counted it: only where it lies changes.
void placed(Io *io, Cell *cell, Nozzle *nozzle, Count count);

// A part whose place into a medium's pocket was cut short is counted in one place, once the
// operator has said where it is: while that pocket is held, no run puts the part
// elsewhere. The held pocket the nozzle's part may lie in, or null when it waits for none.
Cell *heldFor(const Nozzle *nozzle);
// The nozzle whose part may lie in held pocket cell, or null.
Nozzle *carrierFor(const Cell *cell);
// The operator found the part of carrier in cell, whose hold the caller has released: the
// place is recorded as made, counted as that place would have been whatever role the
// pocket's medium has now (into an output by the part's own result, countOf; into the
// reject medium, as the move under way kept it, a fail), and the nozzle is free.
void foundIn(Cell *cell, Nozzle *carrier);

// The moves recorded since the program started.
quint64 recorded();

} // namespace MoveRecorder
