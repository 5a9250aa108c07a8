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
