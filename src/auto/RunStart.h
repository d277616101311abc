#pragma once

#include <QString>
#include <QStringList>

// The one start refusal of the runs that move parts (production, clearing, conversion),
// asked before a start is acknowledged and again as the run begins: what the machine holds
// that a run must not build on. Each mode takes the parts of it that apply: a clearing takes
// parts out, so none of the parts left refuses it; a production or a conversion builds on
// none. Whether the records and the snapshot can be written is asked of every start before
// this (Auto::recordsRefusal, Auto::storeRefusal).
namespace RunStart {

enum class Mode { Production, Clearing, Conversion };

// Why a run of mode may not start on the machine as it is now; empty when it may.
QString refusal(Mode mode);

// The nozzles and sockets (as the screen names them) a move may have left a part in without
// its record: nothing goes onto or into them until they are checked.
QStringList uncheckedPlaces();
// The nozzles and sockets (as the screen names them) that hold a part without a record.
QStringList unrecordedPlaces();

} // namespace RunStart
