#pragma once

// The second base of a cell. It holds nothing and adds no operation; code that asks
// whether a place is a cell's kind of place may test for it.
class Goodness {};
