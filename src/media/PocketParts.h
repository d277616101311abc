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
// medium. setFillCounts takes back what fillCounts gave when the medium still has as
// many; a count that is no whole number keeps the medium's own, and one above its
// capacity is kept and named by the medium.
QJsonArray fillCounts(Io *io);
void setFillCounts(Io *io, const QJsonArray &counts);

} // namespace PocketParts
