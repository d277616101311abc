#pragma once

#include "StartView.h"

#include <QString>
#include <QStringList>

// The one start refusal of every run mode, asked before a start is acknowledged (from the
// window and every start route alike) and again as the run begins: what the machine holds
// or lacks that a run must not build on. Each mode takes the rules that apply to it and
// leaves out the others, each for a reason of its own:
//
// | rule                                           | prod | clear | conv | reload | check | test | measure |
// | roles a run can work (no pair it cannot)       |  x   |   x   |  x   |   -    |   -   |  -   |    -    |
// | the machine homed                              |  x   |   x   |  x   |   -    |   x   |  x   |    x    |
// | no part an interrupted run left (every kind)   |  x   |   -   |  x   |   x    |   x   |  x   |    x    |
// | no part at all in a socket or on a nozzle      |  -   |   -   |  -   |   x    |   -   |  -   |    -    |
// | no unit's job running                          |  -   |   -   |  -   |   x    |   -   |  -   |    -    |
// | no part of production on the nozzles           |  -   |   -   |  x   |   -    |   -   |  -   |    -    |
// | an output to put the parts into                |  -   |   -   |  x   |   -    |   -   |  -   |    -    |
// | the on-the-fly pass within the axes' travel    |  x   |   -   |  -   |   -    |   -   |  -   |    -    |
// | no untracked tube feeder with no part or room  |  x   |   -   |  x   |   -    |   -   |  -   |    -    |
//
// The reload moves nothing and switches no clamp, so it needs no homing; it rebuilds what
// a unit's job and the parts in the sockets are recorded against, so it takes every part
// held. A clearing takes out what the others would build on, and frees the places to be
// checked once it ends done. A conversion passes over no camera. Position measuring moves
// the head over the units and the media with whatever the nozzles carry, and what an
// interrupted run left there is of unknown place; it picks nothing and uses no role.
// Production ends at once without an output ("No output(s)."), as it always has; a conversion would pick
// parts it has nowhere to put. Every rule that applies is named, not only the first. Whether the records and
// the snapshot can be written is asked of every start before this (Auto::recordsRefusal, Auto::storeRefusal).
namespace RunStart {

enum class Mode { Production, Clearing, Conversion, Reload, SelfCheck, SelfTest, Measuring };

// Why a run of mode may not start on the machine view describes; empty when it may. In
// the operator's words the places are named as the screen names them and the text is
// translated; in a client's, by their tags and untranslated (the on-the-fly pass's
// and an untracked tube feeder's sentences excepted).
QString refusal(Mode mode, const StartView &view, MediaRoles::Words words);
// The same on the machine as it is now, in the operator's words.
QString refusal(Mode mode);

// The nozzles and sockets (as the screen names them) a move may have left a part in without
// its record: nothing goes onto or into them until they are checked.
QStringList uncheckedPlaces();
// The nozzles and sockets (as the screen names them) that hold a part without a record.
QStringList unrecordedPlaces();

} // namespace RunStart
