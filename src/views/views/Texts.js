.pragma library

// Text helpers shared by the window's components.

function textOf(value) {
    return value === undefined || value === null ? "" : String(value)
}

// Dialog URLs are percent-encoded ("a%b" arrives as "a%25b"): decode after removing the scheme.
function urlToPath(url) {
    var text = String(url)
    if (text.indexOf("file://") === 0)
        text = text.substring(7)
    try {
        return decodeURIComponent(text)
    } catch (e) {
        return text
    }
}

// The other way: a file URL a dialog can start in, every name part encoded.
function pathToUrl(path) {
    return "file://" + String(path).split("/").map(encodeURIComponent).join("/")
}

// The part of a status line that names a file or folder: from the first word that begins
// with "/" to the last word that holds a "/", and never past the ": " of a reason or the
// " \u2014 " of figures after it. A line indented as a list's names a file of a card by
// itself ("  DCIM/100MEDIA/CLIP0001.MOV"): all after its blanks.
function pathSpan(text) {
    var listed = /^\s+(?=[^\s\/]+\/)/.exec(text)
    if (listed)
        return { start: listed[0].length, end: text.length }
    var start = text.search(/(^|\s)\//)
    if (start < 0)
        return null
    if (text.charAt(start) !== "/")
        start += 1
    // The message goes on after a reason's ": " or a " \u2014 " (the copy's size, speed and time left).
    var end = text.length
    var stops = [": ", " \u2014 "]
    for (var i = 0; i < stops.length; ++i) {
        var stop = text.indexOf(stops[i], start)
        if (stop >= 0 && stop < end)
            end = stop
    }
    var lastSlash = text.lastIndexOf("/", end - 1)
    var wordEnd = text.slice(lastSlash, end).search(/\s/)
    if (wordEnd >= 0)
        end = lastSlash + wordEnd
    // A sentence's full stop is not part of the path.
    if (end === text.length && end - 1 > lastSlash && text.charAt(end - 1) === ".")
        end -= 1
    return { start: start, end: end }
}

// Shortens a status line to the given width by cutting the middle out of its path, so the
// message around it stays whole; "fits" measures a text. Without a path, or when even the
// shortest path is too long, the line is returned whole for the label to elide.
function elidePath(text, fits) {
    if (fits(text))
        return text
    var span = pathSpan(text)
    if (span === null)
        return text
    var head = text.slice(0, span.start)
    var path = text.slice(span.start, span.end)
    var tail = text.slice(span.end)
    function shortened(keep) {
        var front = Math.ceil(keep / 3)
        return head + path.slice(0, front) + "\u2026" + path.slice(path.length - (keep - front)) + tail
    }
    if (!fits(shortened(0)))
        return text
    var low = 0, high = path.length - 1
    while (low < high) {
        var middle = Math.ceil((low + high) / 2)
        if (fits(shortened(middle)))
            low = middle
        else
            high = middle - 1
    }
    return shortened(low)
}

// A wrapped text whose path may not break across lines, as a line may otherwise end after any "/": word joiners
// (U+2060, drawn as nothing) between the path's characters and no-break spaces for its blanks. A path that "fits"
// refuses on a line of its own loses its middle instead.
function wholePath(text, fits) {
    var span = pathSpan(text)
    if (span === null)
        return text
    // The blanks that indent a list's line stay in front of its path, on the path's line, and so does what follows
    // it up to a blank (a full stop, a colon): the line must hold them too.
    var start = /^\s*$/.test(text.slice(0, span.start)) ? 0 : span.start
    var stuck = /^\S*/.exec(text.slice(span.end))[0]
    var path = elidePath(text.slice(start, span.end), function (shown) { return fits(shown + stuck) })
    path = path.replace(/ /g, "\u00a0")
    // By characters, so that a pair of surrogates stays together.
    var joined = path.match(/[\uD800-\uDBFF][\uDC00-\uDFFF]|[\s\S]/g).join("\u2060")
    return text.slice(0, start) + joined + text.slice(span.end)
}

// What a text made by wholePath reads as.
function withoutJoins(text) {
    return text.replace(/\u2060/g, "").replace(/\u00a0/g, " ")
}
