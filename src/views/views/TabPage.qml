import QtQuick 2.15
import QtQuick.Controls 2.15

// A tab's page: its content scrolls when the window is lower than the content, and
// a control that gets the keyboard focus is scrolled into view.
Flickable {
    id: page
    // The window's active focus item.
    property Item focusItem: null
    // The content's own height; the page scrolls when it is taller than the page.
    property real bodyHeight: 0
    // The hint of the field pointed at or focused, which the window's line at the bottom shows; empty for none.
    property string fieldHint: ""

    // Only the tab shown (and its neighbours while a swipe drags them in) can be seen, and so reached with Tab. The
    // swipe view sets the pages' own visibility, so their content's is set.
    contentItem.visible: SwipeView.isCurrentItem || (SwipeView.view !== null && SwipeView.view.contentItem.moving === true)
    contentWidth: width
    contentHeight: bodyHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    // Shown exactly while the content leaves it room: "as needed" kept it drawn over the content for seconds after
    // the page stopped scrolling (a higher window, a hint gone), or while hovered when the content was a hair taller.
    ScrollBar.vertical: ScrollBar { id: scrollBar; objectName: "pageScrollBar"; policy: page.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
    readonly property bool scrolls: contentHeight > height + 0.5
    // Room the content leaves on its right for the scroll bar.
    readonly property real gutter: scrolls ? scrollBar.width : 0

    function holds(item) {
        for (var at = item; at; at = at.parent) {
            if (at === page)
                return true
        }
        return false
    }

    // Scrolls as little as needed to show the item whole, with a small margin.
    function showItem(item) {
        if (!item || !holds(item) || contentHeight <= height)
            return
        var top = item.mapToItem(contentItem, 0, 0).y - 10
        var bottom = top + item.height + 20
        if (top < contentY)
            contentY = Math.max(0, top)
        else if (bottom > contentY + height)
            contentY = Math.min(contentHeight - height, bottom - height)
    }

    onFocusItemChanged: showItem(focusItem)
}
