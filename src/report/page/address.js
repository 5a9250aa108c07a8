// The page's state in its address: "key=value&..." in the fragment, keys per
// run. Every choice the page keeps goes through putState, so that the address
// holds the whole state and a reload or a shared link shows the same page:
//   1.zoom   the zoom range, "min,max"
//   1.panes  the panes (see panesText)
//   1.v.*    the views' choices (cell table, scatter, export)
//   1.fx     the computed channels, 1.flt the row filters, 1.jump the jump's
//            expression (see formula_panel.js)

var state = new Map();
(function readFragment() {
    var hash = location.hash.replace(/^#/, '');
    if (!hash) {
        return;
    }
    hash.split('&').forEach(function (pair) {
        var at = pair.indexOf('=');
        if (at > 0) {
            try {
                state.set(decodeURIComponent(pair.slice(0, at)),
                          decodeURIComponent(pair.slice(at + 1)));
            } catch (error) {
                // A damaged pair is left out.
            }
        }
    });
})();
// The address follows a change 50 ms later, once for a burst of
// changes; <html data-address> says "pending" until then, "written" after.
var stateTimer = null;

function writeFragment() {
    stateTimer = null;
    var pairs = [];
    // Readable: the separators the values use stay as they are.
    function encode(text) {
        return encodeURIComponent(text).replace(/%2C/g, ',').replace(/%3A/g, ':')
            .replace(/%2B/g, '+');
    }
    state.forEach(function (value, key) {
        pairs.push(encode(key) + '=' + encode(value));
    });
    var hash = pairs.length ? '#' + pairs.join('&') : ' ';
    history.replaceState(null, '', hash === ' ' ? location.pathname + location.search : hash);
    document.documentElement.setAttribute('data-address', 'written');
}

function putState(key, value) {
    if (value == null || value === '') {
        state.delete(key);
    } else {
        state.set(key, String(value));
    }
    if (stateTimer === null) {
        stateTimer = setTimeout(writeFragment, 50);
        document.documentElement.setAttribute('data-address', 'pending');
    }
}

function defaultPanes(run) {
    return run.data.names.map(function (name, c) {
        return {columns: [c], overlay: null};
    });
}

// "0+1~2:3:0.5,2": the panes' columns, and an overlay's run, column and
// shift; "none" for no pane.
function panesText(panes) {
    if (panes.length === 0) {
        return 'none';
    }
    return panes.map(function (pane) {
        var text = pane.columns.join('+');
        if (pane.overlay) {
            text += '~' + pane.overlay.run + ':' + pane.overlay.column + ':' +
                    pane.overlay.offset;
        }
        return text;
    }).join(',');
}

function parsePanes(run, text) {
    var count = run.data.names.length;
    var panes = [];
    if (text === 'none') {
        return panes;
    }
    text.split(',').forEach(function (part) {
        var halves = part.split('~');
        var columns = halves[0] === '' ? [] : halves[0].split('+').map(Number).filter(
            function (c, at, all) {
                return c >= 0 && c < count && Math.floor(c) === c && all.indexOf(c) === at;
            });
        var overlay = null;
        if (halves[1]) {
            var o = halves[1].split(':').map(Number);
            var other = runByNumber(o[0]);
            if (other && other !== run && o[1] >= 0 && o[1] < other.data.names.length &&
                isFinite(o[2])) {
                overlay = {run: o[0], column: o[1], offset: o[2]};
            }
        }
        panes.push({columns: columns, overlay: overlay});
    });
    return panes;
}

// The panes the address asks for, or one per column.
function startPanes(run) {
    var saved = state.get(run.data.number + '.panes');
    return saved != null ? parsePanes(run, saved) : defaultPanes(run);
}
