// The page's analysis views of one run, below its charts: a cell table
// (cell_table.js), a scatter plot (scatter.js) and the download of the rows in
// the current zoom range as CSV (csv_export.js). The charts' script hands each
// run over with window.kestruneViews.attach(run, container, api); all three
// views follow the run's zoom range. This file holds what the views share:
// their controls, colours, downloads and the views of each run.
//
// Column names are the log's own and may be anything: they reach the page only
// as text (textContent, option labels, canvas text), never as markup, and
// reach file names only as letters, digits, "-", "_" and ".".

// Colours of the cells and the scatter's points, low to high.
var PALETTE_SIZE = 64;

var views = {};

var nextId = 0;
function labelled(labelText, control) {
    var label = element('label', 'kv-field');
    control.id = 'kv-control-' + (++nextId);
    label.htmlFor = control.id;
    label.appendChild(element('span', 'kv-label', labelText));
    label.appendChild(control);
    return label;
}

function columnSelect(names, withNone) {
    var select = element('select', 'kv-column');
    if (withNone) {
        var none = element('option', null, '(one colour)');
        none.value = 'none';
        select.appendChild(none);
    }
    names.forEach(function (name, c) {
        var option = element('option', null, name === '' ? 'column ' + (c + 1) : name);
        option.value = String(c);
        select.appendChild(option);
    });
    return select;
}

function button(text) {
    var b = element('button', 'kv-button', text);
    b.type = 'button';
    return b;
}

// A view's row of controls: each [label, control] labelled, then one button.
function controlRow(fields, last) {
    var row = element('div', 'kv-controls');
    fields.forEach(function (f) {
        row.appendChild(labelled(f[0], f[1]));
    });
    row.appendChild(last);
    return row;
}

// A column's name, with the unit it is shown in when it has one.
function columnName(run, c) {
    var name = run.names[c] === '' ? 'column ' + (c + 1) : run.names[c];
    var unit = run.unit ? run.unit(c) : '';
    return unit ? name + ' (' + unit + ')' : name;
}

// The first index whose value is at least (or, with after, above) v.
function bound(values, v, after) {
    var lo = 0, hi = values.length;
    while (lo < hi) {
        var mid = (lo + hi) >>> 1;
        if (values[mid] < v || (after && values[mid] === v)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The rows whose ET lies in [min, max], as [first, end).
function rowSpan(run, min, max) {
    return [bound(run.et, min, false), bound(run.et, max, true)];
}

// As the logger writes values: two decimals (or, given, as many as the
// unit a column is converted to shows: units.js).
function formatValue(v, decimals) {
    if (v !== v) {
        return 'nan';
    }
    if (v === Infinity || v === -Infinity) {
        return v < 0 ? '-inf' : 'inf';
    }
    return v.toFixed(decimals || 2);
}

// A value of column c of the run.
function formatIn(run, c, v) {
    return formatValue(v, run.decimals ? run.decimals(c) : 2);
}

// A breakpoint as typed: no more digits than it has.
function formatBreakpoint(v) {
    return String(Number(v.toPrecision(12)));
}

// Loops over a run's rows go a block at a time, each block in a call of a
// small function of its own: called often, such a function is compiled once
// and stays compiled from change to change, where one long loop per change
// would run slowly each time until it was compiled anew while it ran.
var ROW_BLOCK = 65536;

// The rows the filters keep, 1 or 0 each; with no filter on, a mask of ones
// made once, so that each loop over rows has one shape, filtered or not.
function keptRows(run) {
    var filter = run.rowFilter;
    if (filter && filter.keep) {
        return filter.keep;
    }
    var store = keptFor(run);
    if (!store.all || store.all.length !== run.rows) {
        store.all = new Uint8Array(run.rows).fill(1);
    }
    return store.all;
}

// What the views keep per run (the run itself is the charts' own).
var kept = new WeakMap();
function keptFor(run) {
    if (!kept.has(run)) {
        kept.set(run, {extents: [], indexes: {}});
    }
    return kept.get(run);
}

// What is kept of columns from place from on, whose values have changed.
function forgetColumns(run, from) {
    var store = keptFor(run);
    store.extents.length = Math.min(store.extents.length, from);
    Object.keys(store.indexes).forEach(function (key) {
        if (Number(key.split(':')[0]) >= from) {
            delete store.indexes[key];
        }
    });
}

// A column's finite extremes.
function columnExtent(run, c) {
    var extents = keptFor(run).extents;
    if (!extents[c]) {
        var values = run.columns[c], lo = Infinity, hi = -Infinity;
        for (var i = 0; i < values.length; i++) {
            var v = values[i];
            if (v < lo && v > -Infinity) {
                lo = v;
            }
            if (v > hi && v < Infinity) {
                hi = v;
            }
        }
        extents[c] = [lo, hi];
    }
    return extents[c];
}

// Low to high: blue, cyan, green, yellow, red.
function hue(t) {
    return 240 * (1 - Math.max(0, Math.min(1, t)));
}

function hslToRgb(h, s, l) {
    var c = (1 - Math.abs(2 * l - 1)) * s, hp = h / 60, x = c * (1 - Math.abs(hp % 2 - 1));
    var rgb = hp < 1 ? [c, x, 0] : hp < 2 ? [x, c, 0] : hp < 3 ? [0, c, x] :
              hp < 4 ? [0, x, c] : hp < 5 ? [x, 0, c] : [c, 0, x];
    var m = l - c / 2;
    return rgb.map(function (v) {
        return Math.round((v + m) * 255);
    });
}

// Pixels of the scatter's palette, as 32-bit RGBA words in memory order.
var pointPalette = (function () {
    var words = new Uint32Array(PALETTE_SIZE + 1);
    for (var i = 0; i < PALETTE_SIZE; i++) {
        var rgb = hslToRgb(hue(i / (PALETTE_SIZE - 1)), 0.85, 0.45);
        words[i] = ((255 << 24) | (rgb[2] << 16) | (rgb[1] << 8) | rgb[0]) >>> 0;
    }
    words[PALETTE_SIZE] = ((255 << 24) | (0x88 << 16) | (0x88 << 8) | 0x88) >>> 0;
    return words;
})();

function colourWord(css) {
    var m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(css || '');
    if (!m) {
        return pointPalette[0];
    }
    return ((255 << 24) | (parseInt(m[3], 16) << 16) | (parseInt(m[2], 16) << 8) |
            parseInt(m[1], 16)) >>> 0;
}

// Letters, digits, "-", "_" and "." only.
function safeFileName(text) {
    return text.replace(/[^A-Za-z0-9._-]+/g, '_').replace(/^[._]+/, '').slice(0, 80);
}

function logBaseName() {
    var title = document.title.replace(/ - kestrune-report$/, '').replace(/^.*[\\/]/, '');
    return safeFileName(title.replace(/\.[^.]*$/, '')) || 'log';
}

function download(blob, name) {
    var link = document.createElement('a');
    var address = URL.createObjectURL(blob);
    link.href = address;
    link.download = name;
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () {
        URL.revokeObjectURL(address);
    }, 60000);
}

// Page text holds one character per byte of the log (ISO 8859-1): the
// bytes are those character codes.
function latin1Blob(text) {
    if (!/[^\x00-\x7f]/.test(text)) {
        return new Blob([text], {type: 'text/csv'});
    }
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) {
        bytes[i] = text.charCodeAt(i);
    }
    return new Blob([bytes], {type: 'text/csv'});
}

// The clipboard: the asynchronous one when the page may use it, else a
// selected text area and the copy command (pages opened from a file often
// may not).
function copyText(text, done) {
    function fallback() {
        var area = element('textarea', 'kv-offscreen');
        area.value = text;
        area.setAttribute('readonly', '');
        document.body.appendChild(area);
        area.select();
        var ok = false;
        try {
            ok = document.execCommand('copy');
        } catch (error) {
            ok = false;
        }
        area.remove();
        done(ok);
    }
    if (navigator.clipboard && navigator.clipboard.writeText) {
        navigator.clipboard.writeText(text).then(function () {
            done(true);
        }, fallback);
    } else {
        fallback();
    }
}

function readIndex(api, key, count, fallback) {
    var v = api.getState(key);
    var n = v == null ? NaN : Number(v);
    return Number.isInteger(n) && n >= 0 && n < count ? n : fallback;
}

// A column whose name matches, else the given one.
function guessColumn(names, pattern, fallback) {
    for (var c = 0; c < names.length; c++) {
        if (pattern.test(names[c])) {
            return c;
        }
    }
    return Math.min(fallback, names.length - 1);
}

// The default X, Y and Z: engine speed, load (or manifold pressure,
// boost, air flow, throttle) and mixture where the names say so; else the
// first three columns, Z never X or Y when there are three.
function guessAxes(names) {
    var x = guessColumn(names, /rpm|engine ?speed|engspeed/i, 0);
    var y = -1;
    [/load/i, /\bmap\b|manifold/i, /boost/i, /maf|air ?flow/i, /throttle/i].some(function (p) {
        y = guessColumn(names, p, -1);
        return y >= 0 && y !== x;
    });
    if (y < 0 || y === x) {
        y = Math.min(x === 1 ? 0 : 1, names.length - 1);
    }
    var z = -1;
    for (var c = 0; c < names.length; c++) {
        if (/afr|lambda|knock|o2|mixture/i.test(names[c])) {
            z = c;
            break;
        }
    }
    for (var k = 1; z < 0 && k <= names.length; k++) {
        var candidate = (y + k) % names.length;
        if (candidate !== x && candidate !== y) {
            z = candidate;
        }
    }
    return [x, y, z < 0 ? names.length - 1 : z];
}

// ---- One run's views ----

// The column choices after the computed channels changed: each select
// keeps its column (moved down past a channel taken out), or takes the
// first when its column is gone; the address follows.
function refreshColumnSelects(view, removed) {
    var run = view.run, names = run.names;
    var selects = [];
    if (view.table) {
        selects.push(['x', view.table.x], ['y', view.table.y], ['z', view.table.z]);
    }
    if (view.scatter) {
        selects.push(['sx', view.scatter.x], ['sy', view.scatter.y],
                     ['sc', view.scatter.colour]);
    }
    if (view.histogram) {
        selects.push(['hc', view.histogram.channel]);
    }
    selects.forEach(function (pair) {
        var select = pair[1], value = select.value;
        var c = value === 'none' ? -1 : Number(value);
        if (c >= 0 && removed >= 0 && c >= removed) {
            c = c === removed ? 0 : c - 1;
        }
        if (c >= names.length) {
            c = 0;
        }
        var fresh = columnSelect(names, value === 'none' || pair[0] === 'sc');
        select.replaceChildren.apply(select, Array.prototype.slice.call(fresh.options));
        select.value = value === 'none' ? 'none' : String(c);
        if (select.value !== value) {
            view.api.setState(pair[0], select.value);
        }
    });
}

// The table first, painted in its own frame; the scatter (the larger
// work) in the next. The times (performance.now()) are kept for the
// benchmarks.
function refreshTable(view) {
    var t = {started: performance.now(), tableAt: 0, doneAt: 0};
    view.timings = t;
    if (view.table) {
        drawCellTable(view);
    }
    if (view.histogram) {
        drawHistogram(view);
    }
    drawExportNote(view);
    t.tableAt = performance.now();
}

function refreshScatter(view) {
    if (view.scatter) {
        drawScatter(view);
    }
    view.timings.doneAt = performance.now();
}

// Zooming may come as a stream (wheel, keys): the views follow once per
// frame, each view with the range as it is when its turn comes.
function schedule(view) {
    if (view.tablePending) {
        return;
    }
    view.tablePending = true;
    requestAnimationFrame(function () {
        view.tablePending = false;
        refreshTable(view);
        if (view.scatterPending) {
            return;
        }
        view.scatterPending = true;
        requestAnimationFrame(function () {
            view.scatterPending = false;
            refreshScatter(view);
        });
    });
}

function attach(run, container, api) {
    var view = {run: run, container: container, api: api, table: null, histogram: null,
        scatter: null,
        tablePending: false, scatterPending: false, timings: null};
    views[run.number] = view;
    container.classList.add('kv-views');
    if (run.names.length > 0 && run.rows > 0) {
        view.table = makeCellTable(view);
        container.appendChild(view.table.box);
        view.histogram = makeHistogram(view);
        container.appendChild(view.histogram.box);
        view.scatter = makeScatter(view);
        container.appendChild(view.scatter.box);
    }
    view.exporter = makeExport(view);
    container.appendChild(view.exporter.box);
    var owner = runByNumber(run.number);
    if (owner && run.names.length > 0) {
        view.units = makeUnits(view, owner);
        container.appendChild(view.units.box);
        view.layouts = makeLayouts(view, owner);
        container.appendChild(view.layouts.box);
    }
    api.onRange(function () {
        schedule(view);
    });
    api.onRows(function (channels, removed, from) {
        if (channels) {
            forgetColumns(run, from);
            refreshColumnSelects(view, removed);
            if (view.units) {
                if (removed >= 0) {
                    unitsAfterRemoval(owner, removed);
                }
                var fresh = makeUnits(view, owner);
                fresh.box.open = view.units.box.open;
                view.units.box.replaceWith(fresh.box);
                view.units = fresh;
            }
        }
        schedule(view);
    });
    window.addEventListener('resize', function () {
        if (view.scatter && view.scatter.u) {
            view.scatter.u.setSize({width: scatterWidth(view), height: SCATTER_HEIGHT});
        }
    });
    schedule(view);
}

window.kestruneViews = {
    attach: attach,
    // What the views show now, for tests and benchmarks: cells[j][i] is
    // the cell of Y breakpoint ys[j] and X breakpoint xs[i].
    cellTable: function (runNumber) {
        var view = views[runNumber];
        var r = view && view.table && view.table.result;
        if (!r) {
            return null;
        }
        return {xs: r.xs.slice(), ys: r.ys.slice(), cells: r.cells, figure: r.figure,
            range: r.range.slice(), rows: r.rows, text: tableText(r)};
    },
    // The bins' breakpoints and each one's rows or seconds.
    histogram: function (runNumber) {
        var view = views[runNumber];
        var r = view && view.histogram && view.histogram.result;
        return r ? {bins: r.bins.slice(), figures: r.figures.slice(), measure: r.measure,
            column: r.column, range: r.range.slice(), rows: r.rows, text: histogramText(r)}
                 : null;
    },
    scatterPoints: function (runNumber) {
        var view = views[runNumber];
        return view && view.scatter && view.scatter.u ? view.scatter.points : 0;
    },
    scatterPlot: function (runNumber) {
        var view = views[runNumber];
        return view && view.scatter ? view.scatter.u : null;
    },
    // The last refresh: when it started, when the table was done, when
    // the scatter's points were last drawn (uPlot may draw after it).
    timings: function (runNumber) {
        var view = views[runNumber];
        if (!view || !view.timings) {
            return null;
        }
        var t = view.timings, s = view.scatter;
        return {started: t.started, tableAt: t.tableAt, doneAt: t.doneAt,
            pointsAt: s ? s.drawnAt : null,
            points: s ? s.points : 0};
    }
};
