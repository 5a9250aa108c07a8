// The cell table: a column's mean, minimum, maximum or row count per X x Y
// cell, over automatic or typed breakpoints.

var FIGURES = [['mean', 'Mean'], ['min', 'Minimum'], ['max', 'Maximum'], ['count', 'Count']];
// Automatic breakpoints: at most this many per axis, as ECU map axes have.
var MAX_AUTO_BREAKPOINTS = 16;

// Round numbers over [lo, hi]: steps of 1, 2, 2.5 or 5 times a power of
// ten, the finest that keeps the count within MAX_AUTO_BREAKPOINTS.
function niceBreakpoints(lo, hi) {
    if (!isFinite(lo) || !isFinite(hi)) {
        return [];
    }
    if (!(hi > lo)) {
        return [lo];
    }
    var power = Math.pow(10, Math.floor(Math.log10((hi - lo) / (MAX_AUTO_BREAKPOINTS - 1))));
    var steps = [1, 2, 2.5, 5, 10, 20];
    var first = 0, last = 0, step = 0;
    for (var s = 0; s < steps.length; s++) {
        step = steps[s] * power;
        // The end breakpoints nearest the extremes: a value beyond one
        // counts in its cell anyway.
        first = Math.round(lo / step);
        last = Math.round(hi / step);
        if (last - first + 1 <= MAX_AUTO_BREAKPOINTS) {
            break;
        }
    }
    var list = [];
    for (var k = first; k <= last; k++) {
        list.push(Number((k * step).toPrecision(12)));
    }
    return list;
}

// A typed list such as "800, 1200, 1600": numbers in rising order.
function parseBreakpoints(text) {
    var parts = text.split(/[\s,;]+/).filter(function (p) {
        return p !== '';
    });
    var list = [];
    for (var i = 0; i < parts.length; i++) {
        var v = Number(parts[i]);
        if (!isFinite(v)) {
            return {error: '"' + parts[i] + '" is not a number'};
        }
        if (list.length > 0 && !(v > list[list.length - 1])) {
            return {error: 'the breakpoints must rise'};
        }
        list.push(v);
    }
    return list.length > 0 ? {list: list} : {error: 'no breakpoints'};
}

// The digits after the point that v needs (at most 6).
function decimalsOf(v) {
    var text = String(Number(Math.abs(v).toPrecision(12)));
    var e = text.indexOf('e');
    var exponent = e < 0 ? 0 : Number(text.slice(e + 1));
    var mantissa = e < 0 ? text : text.slice(0, e);
    var point = mantissa.indexOf('.');
    var decimals = (point < 0 ? 0 : mantissa.length - point - 1) - exponent;
    return Math.max(0, Math.min(6, decimals));
}

// Values and cell edges are compared as whole numbers of the finest unit
// they are written in: the log's hundredths (a converted column's own
// decimals, units.js), or a breakpoint's own finer decimals. In floating
// point the edge (0.1 + 0.2) / 2 lies just above 0.15, and a row halfway
// would count downward.
function edgeScale(breakpoints, columnDecimals) {
    var decimals = columnDecimals || 2;
    for (var i = 0; i < breakpoints.length; i++) {
        decimals = Math.max(decimals, decimalsOf(breakpoints[i]));
    }
    return Math.pow(10, decimals);
}

// The cell edges, each twice the halfway point between neighbouring
// breakpoints, in units of 1 / scale.
function doubledEdges(breakpoints, scale) {
    var edges = new Float64Array(Math.max(0, breakpoints.length - 1));
    for (var i = 0; i < edges.length; i++) {
        edges[i] = Math.round(breakpoints[i] * scale) + Math.round(breakpoints[i + 1] * scale);
    }
    return edges;
}

// Each row counts in the cell of its nearest X and Y breakpoints (a value
// halfway between two counts in the upper one; a value beyond the first or
// last breakpoint counts in the end cell), as an ECU map's axes place it.
// The breakpoint index of every row of a column (or a gap mark) is kept
// for the last few choices of column and breakpoints: a zoom only sums.
var KEPT_INDEXES = 6;

function breakpointIndexes(run, c, breakpoints) {
    var store = keptFor(run), key = c + ':' + breakpoints.join(',');
    if (store.indexes[key]) {
        return store.indexes[key];
    }
    if (Object.keys(store.indexes).length >= KEPT_INDEXES) {
        store.indexes = {};
    }
    var scale = edgeScale(breakpoints, run.decimals ? run.decimals(c) : 2);
    var values = run.columns[c], edges = doubledEdges(breakpoints, scale), n = edges.length;
    var small = breakpoints.length < 255;
    var indexes = small ? new Uint8Array(values.length) : new Uint16Array(values.length);
    var gap = small ? 255 : 65535;
    for (var i = 0; i < values.length; i++) {
        var v = values[i];
        if (v !== v) {
            indexes[i] = gap;
            continue;
        }
        var twice = 2 * Math.round(v * scale);
        var lo = 0, hi = n;
        while (lo < hi) {
            var mid = (lo + hi) >>> 1;
            if (edges[mid] <= twice) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        indexes[i] = lo;
    }
    store.indexes[key] = {indexes: indexes, gap: gap};
    return store.indexes[key];
}

// Rows with a gap in X, Y or Z, and those the filters take out, are left out.
function accumulate(run, xc, yc, zc, xs, ys, first, end) {
    var cells = xs.length * ys.length;
    var acc = {count: new Float64Array(cells), sum: new Float64Array(cells),
        low: new Float64Array(cells).fill(Infinity),
        high: new Float64Array(cells).fill(-Infinity)};
    var xk = breakpointIndexes(run, xc, xs), yk = breakpointIndexes(run, yc, ys);
    var Z = run.columns[zc], keep = keptRows(run);
    for (var from = first; from < end; from += ROW_BLOCK) {
        accumulateBlock(acc, xk, yk, xs.length, Z, keep, from, Math.min(end, from + ROW_BLOCK));
    }
    return acc;
}

function accumulateBlock(acc, xk, yk, nx, Z, keep, first, end) {
    var xi = xk.indexes, yi = yk.indexes, xgap = xk.gap, ygap = yk.gap;
    var count = acc.count, sum = acc.sum, low = acc.low, high = acc.high;
    for (var i = first; i < end; i++) {
        var a = xi[i], b = yi[i], z = Z[i];
        if (a === xgap || b === ygap || z !== z || keep[i] === 0) {
            continue;
        }
        var cell = b * nx + a;
        count[cell]++;
        sum[cell] += z;
        if (z < low[cell]) {
            low[cell] = z;
        }
        if (z > high[cell]) {
            high[cell] = z;
        }
    }
}

function figureOf(acc, cell, figure) {
    var n = acc.count[cell];
    if (figure === 'count') {
        return n;
    }
    if (figure === 'min') {
        return acc.low[cell];
    }
    if (figure === 'max') {
        return acc.high[cell];
    }
    return acc.sum[cell] / n;
}

function formatFigure(v, figure, decimals) {
    return figure === 'count' ? String(v) : formatValue(v, decimals);
}

// ---- The cell table ----

function makeCellTable(view) {
    var run = view.run, api = view.api, names = run.names;
    var box = element('section', 'kv-view kv-cells');
    box.appendChild(element('h3', 'kv-heading', 'Cell table'));
    var x = columnSelect(names), y = columnSelect(names), z = columnSelect(names);
    var figure = element('select', 'kv-figure');
    FIGURES.forEach(function (f) {
        var option = element('option', null, f[1]);
        option.value = f[0];
        figure.appendChild(option);
    });
    var xb = element('input', 'kv-breakpoints'), yb = element('input', 'kv-breakpoints');
    [xb, yb].forEach(function (input) {
        input.type = 'text';
        input.placeholder = 'automatic, or a list: 800, 1200, 1600';
        input.spellcheck = false;
    });
    var least = element('input', 'kv-least');
    least.type = 'number';
    least.min = '1';
    least.step = '1';
    least.title = 'Cells with fewer rows than this show as too few, not as a figure';
    var copy = button('Copy');
    box.appendChild(controlRow([['X', x], ['X breakpoints', xb], ['Y', y],
        ['Y breakpoints', yb], ['Z', z], ['Figure', figure], ['Least rows', least]], copy));
    var note = element('p', 'kv-note');
    // What the hovered cell holds: its figure, row count, minimum and maximum.
    var readout = element('p', 'kv-cell-readout', '\u00a0');
    readout.setAttribute('aria-live', 'polite');
    var message = element('p', 'kv-message');
    message.setAttribute('role', 'status');
    var scroller = element('div', 'kv-table-scroll');
    box.appendChild(note);
    box.appendChild(scroller);
    box.appendChild(readout);
    box.appendChild(message);

    var guess = guessAxes(names);
    x.value = String(readIndex(api, 'x', names.length, guess[0]));
    y.value = String(readIndex(api, 'y', names.length, guess[1]));
    z.value = String(readIndex(api, 'z', names.length, guess[2]));
    var fig = api.getState('fig');
    figure.value = FIGURES.some(function (f) {
        return f[0] === fig;
    }) ? fig : 'mean';
    xb.value = api.getState('xb') || '';
    yb.value = api.getState('yb') || '';
    least.value = String(leastRows(api.getState('least')));

    var table = {box: box, x: x, y: y, z: z, figure: figure, xb: xb, yb: yb, least: least,
        note: note, scroller: scroller, readout: readout, message: message, result: null};

    [xb, yb].forEach(function (input) {
        input.addEventListener('paste', function (event) {
            pasteBreakpoints(input, event);
        });
    });
    scroller.addEventListener('mouseover', function (event) {
        var td = event.target.closest ? event.target.closest('td') : null;
        readout.textContent = td && td.kvText ? td.kvText : '\u00a0';
    });
    scroller.addEventListener('mouseleave', function () {
        readout.textContent = '\u00a0';
    });

    [['x', x], ['y', y], ['z', z], ['fig', figure], ['xb', xb], ['yb', yb],
        ['least', least]].forEach(
        function (pair) {
            pair[1].addEventListener('change', function () {
                var value = pair[1].value.trim();
                if (pair[0] === 'least') {
                    value = String(leastRows(value));
                    least.value = value;
                    value = value === '1' ? '' : value;
                }
                api.setState(pair[0], value === '' ? null : value);
                drawCellTable(view);
            });
        });
    copy.addEventListener('click', function () {
        if (!table.result) {
            return;
        }
        copyText(tableText(table.result), function (ok) {
            message.textContent = ok ? 'Copied the table as tab-separated text.' :
                                       'The browser refused to copy.';
        });
    });
    return table;
}

// The least row count a cell needs to show its figure: a whole number from 1.
function leastRows(text) {
    var n = Math.floor(Number(text));
    return isFinite(n) && n >= 1 ? Math.min(n, 1e9) : 1;
}

// A row or column of an ECU map pasted from a spreadsheet or a tuning tool
// comes with tabs or line ends between its numbers; a one-line field would
// run the lines together, so the pasted numbers go in as a list.
function pasteBreakpoints(input, event) {
    var text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (!/[\r\n\t]/.test(text)) {
        return;
    }
    event.preventDefault();
    var list = text.split(/[\s,;]+/).filter(function (p) {
        return p !== '';
    }).join(', ');
    input.setRangeText(list, input.selectionStart, input.selectionEnd, 'end');
    input.dispatchEvent(new Event('change'));
}

function breakpointsFor(run, c, input, problems, axis) {
    var typed = input.value.trim();
    if (typed !== '') {
        var parsed = parseBreakpoints(typed);
        if (parsed.list) {
            return parsed.list;
        }
        problems.push(axis + ' breakpoints: ' + parsed.error + '; automatic ones shown.');
    }
    var extent = columnExtent(run, c);
    var list = niceBreakpoints(extent[0], extent[1]);
    if (list.length === 0) {
        problems.push(axis + ': ' + columnName(run, c) + ' has no values in this run.');
    }
    return list;
}

function computeCellTable(view) {
    var run = view.run, t = view.table;
    var xc = Number(t.x.value), yc = Number(t.y.value), zc = Number(t.z.value);
    var problems = [];
    var xs = breakpointsFor(run, xc, t.xb, problems, 'X');
    var ys = breakpointsFor(run, yc, t.yb, problems, 'Y');
    var range = view.api.range();
    var span = rowSpan(run, range[0], range[1]);
    var acc = accumulate(run, xc, yc, zc, xs, ys, span[0], span[1]);
    var figure = t.figure.value, least = leastRows(t.least.value), cells = [], used = 0;
    for (var j = 0; j < ys.length; j++) {
        var line = [];
        for (var i = 0; i < xs.length; i++) {
            var cell = j * xs.length + i, n = acc.count[cell];
            used += n;
            // Too few rows: the count and extremes, but no figure to tune from.
            line.push(n === 0 ? null : {value: n < least ? null : figureOf(acc, cell, figure),
                count: n, min: acc.low[cell], max: acc.high[cell], few: n < least});
        }
        cells.push(line);
    }
    // With units, the copy says what its figures are in its corner cell.
    var units = run.unit && (run.unit(xc) || run.unit(yc) || run.unit(zc));
    var corner = units ? columnName(run, zc) + ' per ' + columnName(run, yc) + ' \u2193 ' +
                             columnName(run, xc) + ' \u2192' : '';
    corner = corner.replace(/[\t\r\n]/g, ' ');
    return {xs: xs, ys: ys, cells: cells, figure: figure, range: range, rows: used,
        columns: [xc, yc, zc], least: least, corner: corner, problems: problems,
        decimals: run.decimals ? run.decimals(zc) : 2};
}

// Tab-separated: the X breakpoints as the first row, the Y breakpoints as
// the first column, an empty cell where no row fell or too few did.
function tableText(result) {
    var lines = [[result.corner].concat(result.xs.map(formatBreakpoint)).join('\t')];
    result.ys.forEach(function (y, j) {
        lines.push([formatBreakpoint(y)].concat(result.cells[j].map(function (cell) {
            return cell && !cell.few ? formatFigure(cell.value, result.figure, result.decimals)
                                     : '';
        })).join('\t'));
    });
    return lines.join('\n') + '\n';
}

// "12 rows, minimum 13.20, maximum 14.90": what a cell's figure comes from.
function cellSummary(cell, decimals) {
    return cell.count + (cell.count === 1 ? ' row' : ' rows') + ', minimum ' +
           formatValue(cell.min, decimals) + ', maximum ' + formatValue(cell.max, decimals);
}

function drawCellTable(view) {
    var run = view.run, t = view.table;
    var result = computeCellTable(view);
    t.result = result;
    var lo = Infinity, hi = -Infinity;
    result.cells.forEach(function (line) {
        line.forEach(function (cell) {
            if (cell && !cell.few && isFinite(cell.value)) {
                lo = Math.min(lo, cell.value);
                hi = Math.max(hi, cell.value);
            }
        });
    });
    var figureName = t.figure.options[t.figure.selectedIndex].textContent;
    var names = result.columns.map(function (c) {
        return columnName(run, c);
    });
    t.note.textContent = figureName + ' of ' + names[2] + ' per ' + names[0] + ' \u00d7 ' +
        names[1] + ' cell, from ' + result.rows + ' rows' +
        (run.rowFilter && run.rowFilter.keep ? ' that the filters keep' : '') + ' with ET ' +
        formatValue(result.range[0]) + ' to ' + formatValue(result.range[1]) + ' s. ' +
        'Each row counts in the cell of its nearest breakpoints (halfway counts upward; ' +
        'beyond the ends, the end cell); rows with a gap are left out. ' +
        (result.least > 1 ? 'Cells of fewer than ' + result.least + ' rows show as too few. '
                          : '') +
        'Hover a cell for its row count, minimum and maximum.';
    var table = element('table', 'kv-cell-table');
    var head = element('tr');
    var corner = element('th', 'kv-corner', names[1] + ' \u2193  ' + names[0] + ' \u2192');
    corner.scope = 'col';
    head.appendChild(corner);
    result.xs.forEach(function (x) {
        var th = element('th', null, formatBreakpoint(x));
        th.scope = 'col';
        head.appendChild(th);
    });
    var thead = element('thead');
    thead.appendChild(head);
    table.appendChild(thead);
    var body = element('tbody');
    result.ys.forEach(function (y, j) {
        var tr = element('tr');
        var th = element('th', null, formatBreakpoint(y));
        th.scope = 'row';
        tr.appendChild(th);
        result.cells[j].forEach(function (cell, i) {
            var td;
            if (!cell) {
                td = element('td', 'kv-empty');
                td.title = 'no rows';
            } else if (cell.few) {
                td = element('td', 'kv-few', 'few');
                td.title = cellSummary(cell, result.decimals) + ': fewer than ' + result.least;
            } else {
                td = element('td', null, formatFigure(cell.value, result.figure,
                                                      result.decimals));
                td.title = cellSummary(cell, result.decimals);
                if (isFinite(cell.value)) {
                    var h = hi > lo ? hue((cell.value - lo) / (hi - lo)) : 120;
                    td.style.backgroundColor = 'hsl(' + h.toFixed(0) + ', 75%, 78%)';
                }
            }
            td.kvText = names[1] + ' ' + formatBreakpoint(y) + ' \u00d7 ' + names[0] + ' ' +
                formatBreakpoint(result.xs[i]) + ': ' + (!cell ? 'no rows' :
                (cell.few ? 'too few' : figureName + ' ' +
                 formatFigure(cell.value, result.figure, result.decimals)) + ' \u00b7 ' +
                 cellSummary(cell, result.decimals));
            tr.appendChild(td);
        });
        body.appendChild(tr);
    });
    table.appendChild(body);
    t.scroller.replaceChildren(table);
    t.message.textContent = result.problems.join(' ');
}
