// Where the program places a secondary window, as functions of rectangles alone: the rules
// read (and are tried) apart from the windows. A rectangle is {x, y, width, height} on the
// screen; a window's rectangle is the part inside its frame (what Qt places), its margins
// {left, top, right, bottom} the frame the window manager draws around it (the title bar
// above).
//
// A placing takes a situation:
//   size     {width, height} of the window placed
//   margins  its frame's
//   host     the main window's rectangle
//   room     the part of the screen windows may take (the manager's panels left out); null
//            where the platform shows no screen, where the main window is all there is
//   clear    rectangles no window placed may cover: the main window's bars, the page's
//            run buttons
//   others   the windows open beside it, bottom first: {rect, margins, bands}
//   bands    where the placed window's buttons lie, as rectangles for a window at 0, 0
//   step     a title bar's height: what a cascade steps by; every window is left in sight
//            by a square of one and a half of it (a title bar's height at the least,
//            wherever the square lies)

export function frameOf(rect, margins) {
    return {
        "x": rect.x - margins.left,
        "y": rect.y - margins.top,
        "width": rect.width + margins.left + margins.right,
        "height": rect.height + margins.top + margins.bottom
    }
}

export function overlaps(a, b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
}

function moved(rect, x, y) {
    return { "x": rect.x + x, "y": rect.y + y, "width": rect.width, "height": rect.height }
}

// Whether a square of side by side of the rectangle lies outside every rectangle over it.
// A free square, moved left and then up as far as it stays free, stops at the rectangle's
// edge or at an edge of one over it: those are the only places to try.
export function partlySeen(rect, over, side) {
    const near = over.filter(cover => overlaps(cover, rect))
    const right = rect.x + rect.width - side
    const bottom = rect.y + rect.height - side
    if (right < rect.x || bottom < rect.y)
        return near.length === 0
    const xs = [rect.x].concat(near.map(cover => cover.x + cover.width)).filter(x => x <= right)
    const ys = [rect.y].concat(near.map(cover => cover.y + cover.height)).filter(y => y <= bottom)
    for (const y of ys) {
        for (const x of xs) {
            const square = { "x": x, "y": y, "width": side, "height": side }
            if (!near.some(cover => overlaps(cover, square)))
                return true
        }
    }
    return false
}

// Value within low..high; low where the range is empty.
export function clampTo(value, low, high) {
    return Math.max(low, Math.min(value, Math.max(low, high)))
}

// The lowest edge of what must stay clear: no window's frame reaches above it.
function clearBelow(situation) {
    let bottom = situation.host.y
    for (const rect of situation.clear)
        bottom = Math.max(bottom, rect.y + rect.height)
    return bottom
}

// The nearest place to x, y for the window where its frame is wholly in the room, clear of
// what must stay clear where the room leaves space for both (the frame on the screen comes
// first). Without a room any place will do.
export function fit(situation, x, y) {
    const room = situation.room
    if (!room)
        return { "x": x, "y": y }
    const m = situation.margins
    const size = situation.size
    const top = clearBelow(situation) + m.top
    const low = room.y + m.top
    const high = room.y + room.height - size.height - m.bottom
    return {
        "x": clampTo(x, room.x + m.left, room.x + room.width - size.width - m.right),
        "y": Math.max(low, Math.min(Math.max(y, top), Math.max(low, high)))
    }
}

// The height a window that places itself takes: its own (size.height) where the room has
// space for it and its frame below what must stay clear, else as short as fits there, never
// below minimum (nor above its own). Without a room, its own.
export function heightFor(situation, minimum) {
    const own = situation.size.height
    const room = situation.room
    if (!room)
        return own
    const m = situation.margins
    const space = room.y + room.height - m.bottom - clearBelow(situation) - m.top
    return Math.max(Math.min(own, minimum), Math.min(own, space))
}

// What the faults of every place are read against, worked out once a placing: each window
// beside the one placed with its frame, the frames over it, and whether it is in sight.
function survey(situation) {
    const frames = situation.others.map(other => frameOf(other.rect, other.margins))
    return situation.others.map((other, i) => {
        const over = frames.slice(i + 1)
        return { "other": other, "frame": frames[i], "over": over,
                 "seen": partlySeen(frames[i], over, inSight(situation)) }
    })
}

function inSight(situation) {
    return Math.round(situation.step * 3 / 2)
}

// How far the window at x, y is from where it belongs, worst first: the rectangles that
// must stay clear it covers, the windows beside it in sight that it puts out of sight, and
// the bands of buttons it covers or leaves covered and the windows whose place it takes
// (title bar on title bar). Smaller is better, compared in that order; counting stops
// where the place is already worse than bound.
export function faults(situation, x, y, bound, surveyed) {
    const seen = surveyed || survey(situation)
    const size = situation.size
    const body = { "x": x, "y": y, "width": size.width, "height": size.height }
    const mine = frameOf(body, situation.margins)
    const counts = [situation.clear.filter(rect => overlaps(rect, mine)).length, 0, 0]
    if (bound && counts[0] > bound[0])
        return counts
    for (const beside of seen) {
        if (beside.seen && overlaps(mine, beside.frame)
                && !partlySeen(beside.frame, beside.over.concat([mine]), inSight(situation))) {
            counts[1] += 1
            if (bound && counts[0] === bound[0] && counts[1] > bound[1])
                return counts
        }
    }
    for (const beside of seen) {
        const other = beside.other
        if (Math.abs(other.rect.x - x) < situation.step && Math.abs(other.rect.y - y) < situation.step)
            counts[2] += 1
        for (const band of other.bands)
            counts[2] += overlaps(body, moved(band, other.rect.x, other.rect.y)) ? 1 : 0
        for (const band of situation.bands)
            counts[2] += overlaps(other.rect, moved(band, x, y)) ? 1 : 0
    }
    return counts
}

function better(a, b) {
    for (let i = 0; i < a.length; ++i) {
        if (a[i] !== b[i])
            return a[i] < b[i]
    }
    return false
}

// The places tried, in the order they are preferred: centred over the main window below
// what must stay clear, then stepped off the centre diagonally, up-left first, then
// cascading off the centre by a title bar, then cascading from the room's top left corner,
// then a title bar off each window beside it (diagonally, each way), then the room's
// corners, then across the room three title bars apart. Each fitted into the room.
export function candidates(situation) {
    const size = situation.size
    const host = situation.host
    const step = situation.step
    const top = clearBelow(situation) + situation.margins.top
    const cx = host.x + Math.round((host.width - size.width) / 2)
    const cy = top + Math.round((host.y + host.height - top - size.height) / 2)
    const places = []
    for (const k of [0, -1, 1, -2, 2, -3, 3])
        places.push(fit(situation, clampTo(cx + k * 100, host.x, host.x + host.width - size.width),
                        clampTo(cy + k * 80, top, host.y + host.height - size.height)))
    for (let k = 1; k <= 6; ++k)
        places.push(fit(situation, cx + k * step, cy + k * step))
    const room = situation.room || host
    for (let k = 0; k <= 12; ++k)
        places.push(fit(situation, room.x + situation.margins.left + k * step, top + k * step))
    for (const other of situation.others) {
        for (const [dx, dy] of [[1, 1], [-1, -1], [1, -1], [-1, 1]])
            places.push(fit(situation, other.rect.x + dx * step, other.rect.y + dy * step))
    }
    // The screen's corners and across it, fitted in (without a screen there is nothing to
    // fit them into).
    if (!situation.room)
        return places
    const far = { "x": room.x + room.width, "y": room.y + room.height }
    for (const [x, y] of [[room.x, top], [far.x, top], [room.x, far.y], [far.x, far.y]])
        places.push(fit(situation, x, y))
    for (let y = top; y <= far.y; y += 3 * step) {
        for (let x = room.x; x <= far.x; x += 3 * step)
            places.push(fit(situation, x, y))
    }
    return places
}

// Where the window goes: the first of the places tried with the fewest faults.
export function placeOver(situation) {
    const surveyed = survey(situation)
    let best = null
    for (const place of candidates(situation)) {
        const found = faults(situation, place.x, place.y, best ? best.faults : null, surveyed)
        if (best === null || better(found, best.faults))
            best = { "x": place.x, "y": place.y, "faults": found }
        if (found.every(count => count === 0))
            break
    }
    return { "x": best.x, "y": best.y }
}

// Where a window the operator moved comes back: as near to x, y as keeps its frame in the
// room and, where the room has space, its title bar off what must stay clear, the window off
// another's place and every window in sight still in sight, stepped by a title bar. Where no
// such place is near, it is placed as a window opened anew: the operator's place was chosen
// beside other windows than those open now.
export function placeBack(situation, x, y) {
    let place = fit(situation, x, y)
    if (!situation.room)
        return { "x": x, "y": y }
    const step = situation.step
    const surveyed = survey(situation)
    const fine = at => !situation.others.some(other => Math.abs(other.rect.x - at.x) < step
                                              && Math.abs(other.rect.y - at.y) < step)
                       && faults(situation, at.x, at.y, null, surveyed)[1] === 0
    if (fine(place))
        return place
    const lowest = Math.min(place.y, clearBelow(situation) + situation.margins.top)
    for (const k of [1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6]) {
        const next = fit(situation, place.x + k * step, place.y + k * step)
        if (next.y >= lowest && fine(next))
            return next
    }
    return placeOver(situation)
}
