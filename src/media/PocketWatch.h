#pragma once

#include <functional>

class Cell;

// What the records keep of the media's pockets, for the media below them: whether a
// pocket is held (a move cut short may have reached it, so it is neither filled nor
// carried on until the operator has released it or its medium is reset), and where to
// tell that the parts in pockets changed outside a pick or a place (a reset, an
// exchange, the operator's start pocket), so that the holders' checkpoint keeps it as
// it keeps a move. Installed once by the program; without it nothing is held and a
// change is told to no one.
namespace PocketWatch {

void install(std::function<bool(const Cell *)> isHeld, std::function<void()> changed);
bool isHeld(const Cell *cell);
void changed();

} // namespace PocketWatch
