/*
 * Keeps two installed callbacks in file-wide variables and forwards pocket queries and change
 * notices to them.
 */
#include "PocketWatch.h"

#include "Cell.h"

namespace {

std::function<bool(const Cell *)> heldReader;
std::function<void()> changeListener;

} // namespace

namespace PocketWatch {

void install(std::function<bool(const Cell *)> isHeld, std::function<void()> changed)
{
    heldReader = std::move(isHeld);
    changeListener = std::move(changed);
}

bool isHeld(const Cell *cell)
{
    // Only a pocket marked Unavailable reaches the reader; others answer false at once.
    return cell && cell->payloadId() == Holder::Unavailable && heldReader && heldReader(cell);
}

void changed()
{
    if (changeListener)
        changeListener();
}

} // namespace PocketWatch
