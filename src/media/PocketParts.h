#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

class Cell;
class Io;

// What a reel's or a tube's section keeps beside its settings: each pocket's part, and
// the fill counts that decide where the next part goes or comes from. Trays keep their
// parts in their map and have no count of their own.
namespace PocketParts {

// Each pocket's part into its entry of the section ("payloadId"), and back. An entry
// without one (a file written before it was kept) leaves the pocket as it is; a value
// that is no part a pocket can hold is logged and leaves it as well.
void store(const QList<Cell *> &pockets, QJsonObject &section);
void load(const QList<Cell *> &pockets, const QJsonObject &section);

// A reel's count, or the count of each tube in use in index order; empty for any other
// medium. fillCaps gives the capacity each was filled to (an input's refill, an output's
// emptying), in the same order. setFillCounts takes back what they gave when the medium
// still has as many counts: each capacity first, when there are as many (a checkpoint
// written before capacities were kept with the counts has none, and the medium keeps the
// capacity the snapshot gave it), so that a count is never judged against a capacity
// older than itself. A count or capacity that is no whole number within its range keeps
// the medium's own, and a count above its capacity is kept and named by the medium.
QJsonArray fillCounts(Io *io);
QJsonArray fillCaps(Io *io);
void setFillCounts(Io *io, const QJsonArray &counts, const QJsonArray &caps = {});

} // namespace PocketParts
