// What the mouse does on a pane's chart, on both pages: a drag picks a range
// of ET, a double click goes back (to the whole run, or to following), the
// wheel zooms around the cursor, and Shift- (Ctrl-, Alt-) drag or a
// middle-button drag pans.

// The chart's cursor: over x only, without points; a drag selects (see
// selectHook), a double click calls onDoubleClick.
function dragCursor(onDoubleClick) {
    return {
        y: false,
        points: {show: false},
        drag: {x: true, y: false, setScale: false},
        bind: {
            dblclick: function () {
                return function () {
                    onDoubleClick();
                    return null;
                };
            }
        }
    };
}

// The chart's setSelect hook: a selection 2 pixels wide or more is cleared
// and given to showRange as ET min and max.
function selectHook(showRange) {
    return function (u) {
        if (u.select.width < 2) {
            return;
        }
        var min = u.posToVal(u.select.left, 'x');
        var max = u.posToVal(u.select.left + u.select.width, 'x');
        u.setSelect({left: 0, top: 0, width: 0, height: 0}, false);
        showRange(min, max);
    };
}

// The wheel calls zoomAround(factor, ET under the cursor); a pan drag calls
// panTo(min, max) with the range that start() gave when it began, shifted.
function bindPan(u, zoomAround, panTo, start) {
    u.over.addEventListener('wheel', function (event) {
        event.preventDefault();
        var rect = u.over.getBoundingClientRect();
        zoomAround(event.deltaY < 0 ? 0.8 : 1.25, u.posToVal(event.clientX - rect.left, 'x'));
    }, {passive: false});
    u.root.addEventListener('mousedown', function (event) {
        if (!(event.button === 1 || (event.button === 0 &&
                                      (event.shiftKey || event.ctrlKey || event.altKey)))) {
            return;
        }
        event.preventDefault();
        event.stopPropagation();
        var startX = event.clientX, range = start(), min = range[0], max = range[1];
        var perPixel = (max - min) / (u.bbox.width / devicePixelRatio);
        function move(e) {
            var shift = -(e.clientX - startX) * perPixel;
            panTo(min + shift, max + shift);
        }
        function up() {
            document.removeEventListener('mousemove', move, true);
            document.removeEventListener('mouseup', up, true);
        }
        document.addEventListener('mousemove', move, true);
        document.addEventListener('mouseup', up, true);
    }, true);
}
