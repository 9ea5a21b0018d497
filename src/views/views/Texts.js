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
