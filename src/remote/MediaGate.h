#pragma once

#include "SnapshotParts.h"
#include "media/MediaCopy.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The one judgement of a change of the media, whoever asks for it: a client's post of the
// snapshot, the I/O configuration window, a label's project file. A change is given as the
// media's snapshot sections a client posts ({"TubeOut":{"ioCap":2}}), made on a copy of
// the media and judged there (MediaCopy, SnapshotParts): a key the loaders would not take,
// a recorded part left in no holder or in two, a held pocket freed or filled, a count
// beyond its capacity or below the parts standing in an output. The setters of the media
// keep a few checks of their own as a last guard; nobody asks them first.
namespace MediaGate {

struct Verdict {
    MediaCopy::Copy copy;
    // Rule::None when the change keeps everything.
    MediaCopy::Breach breach;
};

// The sections judge reads for body of those known to the machine: the body's own, and
// every holder's and the parcels' when it changes where parts are (SnapshotParts).
QStringList sectionsOf(const QJsonObject &body, const QStringList &known,
                       const SnapshotParts::Holders &where);

// body over current: the sections sectionsOf names for it, as the machine holds them,
// with the tube mouths and tubes out of use.
Verdict judge(const QJsonObject &body, const QJsonObject &current, const SnapshotParts::Holders &where,
              const MediaCopy::Unseen &unseen);

// On the thread that owns the media: judge on the machine's media as they are now.
Verdict judgeHere(const QJsonObject &body);

// On the thread that owns the media: body judged against the machine's media as they are
// now, its refusal in the screen's words, translated, for the operator ("TubeOut
// Capacity: at least 4 while TubeOut::Tube1 holds 4 placed parts; reset TubeOut first");
// empty when body keeps everything. A number of tubes refused names the least the rule
// takes.
QString operatorRefusal(const QJsonObject &body);

// What a label's project file would change of the media's shape, capacity and use when
// its settings are loaded, as a body to judge: only the values the media's settings
// loaders take (a tray's size, a feeder's number of tubes, a capacity, its use) and, for
// a tray, only a size other than its own. The counts and held marks in the file are the
// machine's and not loaded from it, nor are parts given to a tray's pockets one by one (the
// older settings form). On the media's thread.
QJsonObject labelChanges(const QJsonObject &label);

} // namespace MediaGate
