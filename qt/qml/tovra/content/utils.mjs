// Colour and date helpers shared by the interface's files.

// "#rrggbb" or "#rgb" -> the complementary colour as "#rrggbb" in lower case.
export function invertColor(hex) {
    if (hex.indexOf("#") === 0)
        hex = hex.slice(1);
    if (hex.length === 3)
        hex = hex[0] + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    if (hex.length !== 6)
        throw new Error("Invalid HEX color.");
    const r = (255 - parseInt(hex.slice(0, 2), 16)).toString(16);
    const g = (255 - parseInt(hex.slice(2, 4), 16)).toString(16);
    const b = (255 - parseInt(hex.slice(4, 6), 16)).toString(16);
    return "#" + padZero(r) + padZero(g) + padZero(b);
}

function padZero(str, len) {
    len = len || 2;
    const zeros = new Array(len).join("0");
    return (zeros + str).slice(-len);
}

// Local time as "yyyy-M-dd hh:mm:ss" with every field but the month two digits wide.
export function formatDate(date) {
    const day = [date.getFullYear(), date.getMonth() + 1, padZero(String(date.getDate()))].join("-");
    const time = [padZero(String(date.getHours())), padZero(String(date.getMinutes())),
                  padZero(String(date.getSeconds()))].join(":");
    return day + " " + time;
}

// Seconds as "hh:mm:ss", the time of day that many seconds after midnight (so modulo 24 h).
export function formatDuration(seconds) {
    const day = 24 * 3600;
    const s = ((Math.floor(Number(seconds) || 0) % day) + day) % day;
    return [Math.floor(s / 3600), Math.floor(s / 60) % 60, s % 60].map(n => padZero(String(n))).join(":");
}
