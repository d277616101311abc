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

// A day in the words of the interface's language: the locale's long date, such as
// "2026年12月14日星期一" or "Monday, December 14, 2026".
export function formatLocaleDay(date, locale) {
    return date.toLocaleDateString(locale);
}

// A moment in the words of the interface's language: its long date and "hh:mm:ss".
export function formatLocaleDateTime(date, locale) {
    if (!date || isNaN(date.getTime()))
        return "";
    return formatLocaleDay(date, locale) + " " + date.toLocaleTimeString(locale, "hh:mm:ss");
}

// Seconds as "hh:mm:ss", the time of day that many seconds after midnight (so modulo 24 h).
export function formatDuration(seconds) {
    const day = 24 * 3600;
    const s = ((Math.floor(Number(seconds) || 0) % day) + day) % day;
    return [Math.floor(s / 3600), Math.floor(s / 60) % 60, s % 60].map(n => padZero(String(n))).join(":");
}

// A scope's ratio (0 to 1) as a percentage with one decimal: 0.987 -> "98.7 %".
export function formatRatio(ratio) {
    return (ratio * 100).toFixed(1) + " %";
}

// A time stamp as ISO 8601 local date and time with milliseconds; empty when unset.
export function formatStamp(date) {
    if (!date || isNaN(date.getTime()))
        return "";
    return [date.getFullYear(), padZero(String(date.getMonth() + 1)), padZero(String(date.getDate()))].join("-") +
        "T" + [padZero(String(date.getHours())), padZero(String(date.getMinutes())),
               padZero(String(date.getSeconds()))].join(":") +
        "." + padZero(String(date.getMilliseconds()), 3);
}

function listOf(value) {
    return Array.isArray(value) ? value : [];
}

function sumOf(values) {
    return values.reduce((total, value) => total + Number(value), 0);
}

// The per-unit counter lines of a stored scope as rich text, one line a member of the
// counter object; a member without redo counts shows an empty redo list summing to 0.
export function counterLines(counter) {
    let lines = "";
    for (const key of Object.keys(counter)) {
        const member = counter[key] || {};
        const pass = listOf(member.pass);
        const fail = listOf(member.fail);
        const redo = listOf(member.redo);
        lines += key + ": " + member.adapter + ", pass: " + pass.join(",") + " [" + sumOf(pass) + "], fail: "
            + fail.join(",") + " [" + sumOf(fail) + "] , redo: " + redo.join(",") + " [" + sumOf(redo) + "] <br/>";
    }
    return lines;
}

// The JSON object a stored text holds, or null (with a warning) when it holds none.
export function jsonObjectOf(text, what) {
    try {
        const value = JSON.parse(text);
        if (value !== null && typeof value === "object" && !Array.isArray(value))
            return value;
    } catch (error) {
    }
    console.warn(what, "is not a JSON object:", String(text).slice(0, 512));
    return null;
}

// Seconds since the epoch as local "yyyy-M-dd hh:mm:ss"; nothing for a missing time.
export function formatSeconds(seconds) {
    return seconds === undefined || seconds === null || seconds === "" ? "" : formatDate(new Date(Number(seconds) * 1000));
}
