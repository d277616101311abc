#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

namespace MediaCopy {
struct Breach;
struct Copy;
} // namespace MediaCopy

// The part ids of a machine snapshot that a client writes: every id above 0 a holder (a
// nozzle, a unit's socket, a medium's pocket) is left with names a parcel of the records
// the machine will hold, those it holds now or those the same snapshot's "parcels" bring
// (which then replace them), and stands in one place only. -2 (free), -1 (unavailable)
// and 0 (a part without record) name none and repeat freely. The loaders would make a
// holder whose id names no parcel free, forgetting the part it holds, and the check of
// the loaded machine keeps one of two holders of the same id. The snapshot file read at
// start-up is not checked here.
namespace SnapshotParts {

// The sections of a snapshot that hold parts: the nozzles' (their "payloadId"), the
// units' (their "Sockets") and the media's (each pocket's entry; a tray's "cells" too).
struct Holders {
    QStringList nozzles;
    QStringList units;
    QStringList media;
    QStringList trays;
};
// This machine's, from its lists of nozzles, units and media.
Holders machineHolders();

// The sections the check of body has to read as the machine holds them, from those of
// the machine (known): every holder's and the parcels' when body writes a nozzle's or a
// socket's part, any medium's section or the parcel store's, none otherwise.
QStringList sectionsToRead(const QJsonObject &body, const QStringList &known, const Holders &where);

// The media's pockets before and after body come from copy (MediaCopy::make of the same
// body over current); current holds the sections of sectionsToRead as the machine holds
// them.

// The first holder of body (a snapshot, whole or in part, its values within their
// ranges) whose part would name no parcel once body is applied, as the refusal naming
// its key path: "bad part (Nozzle0.payloadId): 777777 names no parcel", or, when the
// parcels body brings leave out (or renumber) a part a holder keeps, "bad part
// (dataParcelsModel.parcels.2.parcel_id): 15 held at Nozzle0.payloadId would have no
// parcel". A part the machine already holds without its parcel, left as it is, passes:
// a snapshot the machine answered is taken back. Empty when every part has its parcel.
QString firstStrayPart(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                       const MediaCopy::Copy &copy);

// The first part id that body would leave in two holders, within body or with one the
// machine holds (a pocket a body takes into use included), as the refusal naming both:
// "bad part (Nozzle0.payloadId, TrayM.cells.4): 17 would stand in two places". What the
// machine holds already, left as it is, passes. Empty when every part stands in one.
QString firstRepeatedPart(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                          const MediaCopy::Copy &copy);

// The first recorded part a medium's pocket holds that body would leave in no holder (a
// tray rebuilt to a size or given a map without it, a tube taken out of use with its
// part, a pocket posted free) and put nowhere else, as the refusal naming the key that
// took it out and the parts it so drops: "bad part (TrayM.RowsAndColumns): 3, 4 would be
// dropped". Empty when no recorded part would be dropped.
QString firstDroppedPart(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                         const MediaCopy::Copy &copy);

// The three above in their order (a part that names no parcel, one in two places, one
// dropped), where the holders stand found once for them: the first refusal, Rule::None
// when there is none; a part dropped names its first pocket and every part the key
// drops, for the operator's words.
MediaCopy::Breach firstMisplacement(const QJsonObject &body, const QJsonObject &current, const Holders &where,
                                    const MediaCopy::Copy &copy);

} // namespace SnapshotParts
