#pragma once

#include "StartView.h"

#include <QString>
#include <QStringList>

// The one start refusal of every run mode, asked before a start is acknowledged (from the
// window and every start route alike) and again as the run begins: what the machine holds
// or lacks that a run must not build on, and every start check that can be judged without
// moving anything. Each mode takes the rules that apply to it and leaves out the others,
// each for a reason of its own (which mode takes which rule is takesOf in RunStart.cpp;
// docs/recovery.md, "What a run's start refuses", lists them with what a start checks only
// as its run begins):
// - The reload moves nothing and switches no clamp, so it needs no homing; it rebuilds what
//   a unit's job and the parts in the sockets are recorded against, so it takes every part
//   held.
// - A clearing takes out what the others would build on, and frees the places to be
//   checked once it ends done.
// - A conversion passes over no camera and programs nothing (no on-the-fly pass, no
//   adapter); it would pick parts it has nowhere to put without an output, and put
//   production's parts on its nozzles into its output counted by no one.
// - Position measuring moves the head over the units and the media with whatever the
//   nozzles carry, and what an interrupted run left there is of unknown place; it picks
//   nothing and uses no role.
// - Production ends at once without an output ("No output(s)."), as it always has.
// - A tray's presence input and an adapter the unit has already reported are read without
//   moving anything; an adapter no unit has reported yet is asked of it as the run begins.
// Every rule that applies is named, not only the first, in one order. Whether the records
// and the snapshot can be written is asked of every start before this
// (Auto::recordsRefusal, Auto::storeRefusal).
namespace RunStart {

enum class Mode { Production, Clearing, Conversion, Reload, SelfCheck, SelfTest, Measuring };

// Why a run of mode may not start on the machine view describes; empty when it may. In
// the operator's words the places are named as the screen names them and the text is
// translated; in a client's, by their tags and untranslated.
QString refusal(Mode mode, const StartView &view, MediaRoles::Words words);

// A refusal in both words.
struct Said {
    QString operatorWords;
    QString clientWords;
    bool isEmpty() const { return operatorWords.isEmpty(); }
};
// The refusal on the machine as it is now, from one view. The units whose reported adapter
// it refuses on are asked again by the next start: a record kept would refuse every start
// after the adapter was changed.
Said now(Mode mode);

// The nozzles and sockets (as the screen names them) a move may have left a part in without
// its record: nothing goes onto or into them until they are checked.
QStringList uncheckedPlaces();
// The nozzles and sockets (as the screen names them) that hold a part without a record.
QStringList unrecordedPlaces();

} // namespace RunStart
