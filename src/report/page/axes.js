// The panes' sizes, axis labels and colours (the lines' own, and the axes'
// from the page's style, light or dark).

var LANE_HEIGHT = 64;
var X_AXIS_HEIGHT = 28;
var SIDE_WIDTH = 250;

// The steps between ET's ticks (s).
var TIME_INCRS = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
    60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];

function decimalsFor(incr) {
    return incr >= 1 ? 0 : Math.min(6, Math.ceil(-Math.log10(incr) - 1e-9));
}

function grouped(v, decimals) {
    var text = Math.abs(v).toFixed(decimals);
    var point = text.indexOf('.');
    var whole = point < 0 ? text : text.slice(0, point);
    whole = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
    var negative = v < 0 && Number(text) !== 0;
    return (negative ? '-' : '') + whole + (point < 0 ? '' : text.slice(point));
}

function clock(v, decimals, hours) {
    var negative = v < 0;
    var t = Math.abs(v);
    var h = Math.floor(t / 3600);
    var m = Math.floor((t - h * 3600) / 60);
    var s = (t - h * 3600 - m * 60).toFixed(decimals);
    if (Number(s) >= 60) {
        s = (0).toFixed(decimals);
        m++;
    }
    if (s.indexOf('.') === 1 || s.length === 1) {
        s = '0' + s;
    }
    var text = hours ? h + ':' + (m < 10 ? '0' : '') + m + ':' + s
                     : (h * 60 + m) + ':' + s;
    return (negative ? '-' : '') + text;
}

function etLabels(run) {
    return function (u, splits, axisIdx, space, incr) {
        var decimals = decimalsFor(incr);
        return splits.map(function (v) {
            return run.long ? clock(v, decimals, run.hi >= 3600) : grouped(v, decimals);
        });
    };
}

function valueLabels(u, splits, axisIdx, space, incr) {
    var decimals = decimalsFor(incr);
    return splits.map(function (v) {
        return grouped(v, decimals);
    });
}

// An axis as wide as its widest label.
function axisSize(u, values) {
    var widest = 0;
    (values || []).forEach(function (label) {
        widest = Math.max(widest, textWidth(String(label)));
    });
    return Math.ceil(widest) + 12;
}

// ---- Colours from the page's style (light or dark).

function styleColour(name, fallback) {
    var value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return value || fallback;
}

var COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
    '#17becf', '#7f7f00', '#e6550d'];

function colourOf(c) {
    return COLOURS[c % COLOURS.length];
}

// The sizes of a chart's axes on one side (3 left, 1 right).
function sideSize(u, side) {
    var size = 0;
    u.axes.forEach(function (axis) {
        if (axis.side === side && axis.show !== false && axis._show !== false) {
            size += axis._size || 0;
        }
    });
    return size;
}
