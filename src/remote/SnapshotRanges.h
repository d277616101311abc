#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector3D>

// What each value of the machine snapshot may be when a client writes it: a place within
// the axes' travel, an angle within one turn, a scale or an exposure above 0, a count,
// id, size or direction a whole number of its own range, a switch true or false, any
// other number finite. A value the machine holds already passes as it is, so a snapshot
// the machine answered is taken back unchanged even where its factory places lie beyond
// this machine's travel. The options have their own check (OptionRoutes::outOfRange).
namespace SnapshotRanges {

// The travel of the axes in millimetres; z is the travel of the nozzles' Z axes.
struct Travel {
    QVector3D negative;
    QVector3D positive;
};

// The first value of body (a snapshot, whole or in part) that is not what its key takes
// and differs from the value at the same key of current, as the refusal naming its key
// path: "bad position (TrayA.Cell0.ord)", "bad angle (TrayA.pickAngle): -360 to 360",
// "bad shape (TrayM.CellUL): an object" where no rule names the key and current holds
// another shape there; a place or an offset of another length than the one held is a bad
// position.
// Empty when every value fits. The section "option" and the time "~" are not looked at.
QString firstMisfit(const QJsonObject &body, const QJsonObject &current, const Travel &travel);

} // namespace SnapshotRanges
