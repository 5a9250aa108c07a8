// The page's analysis views of one run, below its charts: a cell table (a
// column's mean, minimum, maximum or row count per X x Y cell), a scatter plot
// of two columns coloured by a third, and the download of the rows in the
// current zoom range as CSV in the log's own format. The charts' script hands
// each run over with window.kestruneViews.attach(run, container, api); all
// three views follow the run's zoom range.
//
// Column names are the log's own and may be anything: they reach the page only
// as text (textContent, option labels, canvas text), never as markup, and
// reach file names only as letters, digits, "-", "_" and ".".
(function () {
    'use strict';

    var FIGURES = [['mean', 'Mean'], ['min', 'Minimum'], ['max', 'Maximum'], ['count', 'Count']];
    // Automatic breakpoints: at most this many per axis, as ECU map axes have.
    var MAX_AUTO_BREAKPOINTS = 16;
    var SCATTER_HEIGHT = 420;
    // Colours of the cells and the scatter's points, low to high.
    var PALETTE_SIZE = 64;
    var HOVER_RADIUS = 6;

    var views = {};

    // An element, its text set as text.
    function element(tag, className, text) {
        var e = document.createElement(tag);
        if (className) {
            e.className = className;
        }
        if (text != null) {
            e.textContent = text;
        }
        return e;
    }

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

    function columnName(run, c) {
        return run.names[c] === '' ? 'column ' + (c + 1) : run.names[c];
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

    // As the logger writes values: two decimals.
    function formatValue(v) {
        if (v !== v) {
            return 'nan';
        }
        if (v === Infinity || v === -Infinity) {
            return v < 0 ? '-inf' : 'inf';
        }
        return v.toFixed(2);
    }

    // A breakpoint as typed: no more digits than it has.
    function formatBreakpoint(v) {
        return String(Number(v.toPrecision(12)));
    }

    // What the views keep per run (the run itself is the charts' own).
    var kept = new WeakMap();
    function keptFor(run) {
        if (!kept.has(run)) {
            kept.set(run, {extents: [], indexes: {}});
        }
        return kept.get(run);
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

    // The cell edges: halfway between neighbouring breakpoints.
    function midpoints(breakpoints) {
        var mids = new Float64Array(Math.max(0, breakpoints.length - 1));
        for (var i = 0; i < mids.length; i++) {
            mids[i] = (breakpoints[i] + breakpoints[i + 1]) / 2;
        }
        return mids;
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
        var values = run.columns[c], mids = midpoints(breakpoints), n = mids.length;
        var small = breakpoints.length < 255;
        var indexes = small ? new Uint8Array(values.length) : new Uint16Array(values.length);
        var gap = small ? 255 : 65535;
        for (var i = 0; i < values.length; i++) {
            var v = values[i];
            if (v !== v) {
                indexes[i] = gap;
                continue;
            }
            var lo = 0, hi = n;
            while (lo < hi) {
                var mid = (lo + hi) >>> 1;
                if (mids[mid] <= v) {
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

    // Rows with a gap in X, Y or Z are left out.
    function accumulate(run, xc, yc, zc, xs, ys, first, end) {
        var nx = xs.length, ny = ys.length, cells = nx * ny;
        var count = new Float64Array(cells), sum = new Float64Array(cells);
        var low = new Float64Array(cells).fill(Infinity);
        var high = new Float64Array(cells).fill(-Infinity);
        var xk = breakpointIndexes(run, xc, xs), yk = breakpointIndexes(run, yc, ys);
        var xi = xk.indexes, yi = yk.indexes, xgap = xk.gap, ygap = yk.gap;
        var Z = run.columns[zc];
        for (var i = first; i < end; i++) {
            var a = xi[i], b = yi[i], z = Z[i];
            if (a === xgap || b === ygap || z !== z) {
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
        return {count: count, sum: sum, low: low, high: high};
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

    function formatFigure(v, figure) {
        return figure === 'count' ? String(v) : formatValue(v);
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
        var copy = button('Copy');
        box.appendChild(controlRow([['X', x], ['X breakpoints', xb], ['Y', y],
            ['Y breakpoints', yb], ['Z', z], ['Figure', figure]], copy));
        var note = element('p', 'kv-note');
        var message = element('p', 'kv-message');
        message.setAttribute('role', 'status');
        var scroller = element('div', 'kv-table-scroll');
        box.appendChild(note);
        box.appendChild(scroller);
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

        var table = {box: box, x: x, y: y, z: z, figure: figure, xb: xb, yb: yb, note: note,
            scroller: scroller, message: message, result: null};

        [['x', x], ['y', y], ['z', z], ['fig', figure], ['xb', xb], ['yb', yb]].forEach(
            function (pair) {
                pair[1].addEventListener('change', function () {
                    var value = pair[1].value.trim();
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
        var figure = t.figure.value, cells = [], used = 0;
        for (var j = 0; j < ys.length; j++) {
            var line = [];
            for (var i = 0; i < xs.length; i++) {
                var cell = j * xs.length + i, n = acc.count[cell];
                used += n;
                line.push(n > 0 ? {value: figureOf(acc, cell, figure), count: n} : null);
            }
            cells.push(line);
        }
        return {xs: xs, ys: ys, cells: cells, figure: figure, range: range, rows: used,
            columns: [xc, yc, zc], problems: problems};
    }

    // Tab-separated: the X breakpoints as the first row, the Y breakpoints as
    // the first column, an empty cell where no row fell.
    function tableText(result) {
        var lines = [[''].concat(result.xs.map(formatBreakpoint)).join('\t')];
        result.ys.forEach(function (y, j) {
            lines.push([formatBreakpoint(y)].concat(result.cells[j].map(function (cell) {
                return cell ? formatFigure(cell.value, result.figure) : '';
            })).join('\t'));
        });
        return lines.join('\n') + '\n';
    }

    function drawCellTable(view) {
        var run = view.run, t = view.table;
        var result = computeCellTable(view);
        t.result = result;
        var lo = Infinity, hi = -Infinity;
        result.cells.forEach(function (line) {
            line.forEach(function (cell) {
                if (cell && isFinite(cell.value)) {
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
            names[1] + ' cell, from ' + result.rows + ' rows with ET ' +
            formatValue(result.range[0]) + ' to ' + formatValue(result.range[1]) + ' s. ' +
            'Each row counts in the cell of its nearest breakpoints (halfway counts upward; ' +
            'beyond the ends, the end cell); rows with a gap are left out. Hover a cell for ' +
            'its row count.';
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
            result.cells[j].forEach(function (cell) {
                var td;
                if (!cell) {
                    td = element('td', 'kv-empty');
                    td.title = 'no rows';
                } else {
                    td = element('td', null, formatFigure(cell.value, result.figure));
                    td.title = cell.count + (cell.count === 1 ? ' row' : ' rows');
                    if (isFinite(cell.value)) {
                        var h = hi > lo ? hue((cell.value - lo) / (hi - lo)) : 120;
                        td.style.backgroundColor = 'hsl(' + h.toFixed(0) + ', 75%, 78%)';
                    }
                }
                tr.appendChild(td);
            });
            body.appendChild(tr);
        });
        table.appendChild(body);
        t.scroller.replaceChildren(table);
        t.message.textContent = result.problems.join(' ');
    }

    // ---- The scatter plot ----

    function makeScatter(view) {
        var run = view.run, api = view.api, names = run.names;
        var box = element('section', 'kv-view kv-scatter');
        box.appendChild(element('h3', 'kv-heading', 'Scatter plot'));
        var x = columnSelect(names), y = columnSelect(names), colour = columnSelect(names, true);
        var png = button('Save as PNG');
        box.appendChild(controlRow([['X', x], ['Y', y], ['Colour by', colour]], png));
        var scale = element('div', 'kv-scale');
        var scaleLow = element('span', 'kv-scale-low');
        var scaleHigh = element('span', 'kv-scale-high');
        var scaleBar = element('span', 'kv-scale-bar');
        var scaleName = element('span', 'kv-scale-name');
        scale.appendChild(scaleName);
        scale.appendChild(scaleLow);
        scale.appendChild(scaleBar);
        scale.appendChild(scaleHigh);
        box.appendChild(scale);
        var plot = element('div', 'kv-plot');
        box.appendChild(plot);
        var drawn = element('p', 'kv-note');
        box.appendChild(drawn);
        var readout = element('p', 'kv-readout', '\u00a0');
        readout.setAttribute('aria-live', 'polite');
        box.appendChild(readout);

        var guess = guessAxes(names);
        x.value = String(readIndex(api, 'sx', names.length, guess[0]));
        y.value = String(readIndex(api, 'sy', names.length, guess[1]));
        var sc = api.getState('sc');
        colour.value = sc === 'none' ? 'none' : String(readIndex(api, 'sc', names.length, guess[2]));

        var scatter = {box: box, x: x, y: y, colour: colour, plot: plot, readout: readout,
            drawn: drawn,
            scaleName: scaleName, scaleLow: scaleLow, scaleHigh: scaleHigh, scale: scale,
            u: null, points: 0, xs: new Float64Array(0), ys: new Float64Array(0),
            rowOf: new Int32Array(0), shade: new Uint8Array(0), hovered: null, keyed: null,
            grid: null,
            gridWidth: 0, offscreen: document.createElement('canvas')};

        [['sx', x], ['sy', y], ['sc', colour]].forEach(function (pair) {
            pair[1].addEventListener('change', function () {
                api.setState(pair[0], pair[1].value);
                drawScatter(view);
            });
        });
        png.addEventListener('click', function () {
            if (!scatter.u) {
                return;
            }
            // On the page's own background: the plot's canvas is transparent.
            var plotCanvas = scatter.u.ctx.canvas, picture = document.createElement('canvas');
            picture.width = plotCanvas.width;
            picture.height = plotCanvas.height;
            var paper = picture.getContext('2d'), background = getComputedStyle(document.body)
                .backgroundColor;
            paper.fillStyle = /^rgba\(.*, 0\)$|^transparent$/.test(background) ? '#fff' :
                                                                            background;
            paper.fillRect(0, 0, picture.width, picture.height);
            paper.drawImage(plotCanvas, 0, 0);
            picture.toBlob(function (blob) {
                if (blob) {
                    download(blob, logBaseName() + '_run' + run.number + '_' +
                             safeFileName(columnName(run, Number(x.value))) + '_' +
                             safeFileName(columnName(run, Number(y.value))) + '.png');
                }
            }, 'image/png');
        });
        return scatter;
    }

    function scatterWidth(view) {
        return Math.max(320, Math.min(1000, view.container.clientWidth - 8));
    }

    // The rows in range with both X and Y, and each one's colour.
    function gatherPoints(view) {
        var run = view.run, s = view.scatter;
        var X = run.columns[Number(s.x.value)], Y = run.columns[Number(s.y.value)];
        var zc = s.colour.value === 'none' ? -1 : Number(s.colour.value);
        var Z = zc >= 0 ? run.columns[zc] : null;
        var range = view.api.range();
        var span = rowSpan(run, range[0], range[1]);
        var size = span[1] - span[0];
        if (s.rowOf.length < size) {
            s.xs = new Float64Array(size);
            s.ys = new Float64Array(size);
            s.rowOf = new Int32Array(size);
            s.shade = new Uint8Array(size);
        }
        var n = 0, xlo = Infinity, xhi = -Infinity, ylo = Infinity, yhi = -Infinity;
        var zlo = Infinity, zhi = -Infinity;
        for (var i = span[0]; i < span[1]; i++) {
            var xv = X[i], yv = Y[i];
            if (xv !== xv || yv !== yv) {
                continue;
            }
            s.xs[n] = xv;
            s.ys[n] = yv;
            s.rowOf[n] = i;
            n++;
            if (xv < xlo) {
                xlo = xv;
            }
            if (xv > xhi) {
                xhi = xv;
            }
            if (yv < ylo) {
                ylo = yv;
            }
            if (yv > yhi) {
                yhi = yv;
            }
            if (Z) {
                var zv = Z[i];
                if (zv < zlo) {
                    zlo = zv;
                }
                if (zv > zhi) {
                    zhi = zv;
                }
            }
        }
        var top = PALETTE_SIZE - 1, scaleZ = zhi > zlo ? top / (zhi - zlo) : 0;
        for (var k = 0; k < n; k++) {
            if (!Z) {
                s.shade[k] = 0;
                continue;
            }
            var z = Z[s.rowOf[k]];
            s.shade[k] = z !== z || !isFinite(z) ? PALETTE_SIZE :
                         zhi > zlo ? Math.round((z - zlo) * scaleZ) : top >> 1;
        }
        s.points = n;
        s.zc = zc;
        s.zRange = [zlo, zhi];
        s.xRange = padded(xlo, xhi);
        s.yRange = padded(ylo, yhi);
        s.range = range;
    }

    function padded(lo, hi) {
        if (!isFinite(lo) || !isFinite(hi)) {
            return [0, 1];
        }
        if (!(hi > lo)) {
            return [lo - 1, hi + 1];
        }
        var pad = (hi - lo) * 0.03;
        return [lo - pad, hi + pad];
    }

    // Draws every point straight into a pixel buffer (a million canvas calls
    // would take seconds) and keeps, per pixel, the last point drawn there,
    // for the hover.
    function drawPoints(view, u) {
        var s = view.scatter, box = u.bbox;
        var w = Math.max(1, Math.round(box.width)), h = Math.max(1, Math.round(box.height));
        var xmin = u.scales.x.min, xmax = u.scales.x.max;
        var ymin = u.scales.y.min, ymax = u.scales.y.max;
        var fx = (w - 1) / (xmax - xmin), fy = (h - 1) / (ymax - ymin);
        var ratio = window.devicePixelRatio || 1;
        var dot = Math.round((s.points <= 20000 ? 3 : s.points <= 200000 ? 2 : 1) * ratio);
        var before = Math.floor((dot - 1) / 2);
        var image = new ImageData(w, h);
        var pixels = new Uint32Array(image.data.buffer);
        if (!s.grid || s.grid.length !== w * h) {
            s.grid = new Int32Array(w * h);
        }
        var grid = s.grid;
        grid.fill(-1);
        s.gridWidth = w;
        s.gridHeight = h;
        var single = colourWord(view.api.colours && view.api.colours[0]);
        var palette = s.zc >= 0 ? pointPalette : null;
        var xs = s.xs, ys = s.ys, shade = s.shade;
        for (var k = 0; k < s.points; k++) {
            var px = Math.round((xs[k] - xmin) * fx), py = Math.round((ymax - ys[k]) * fy);
            if (px < 0 || py < 0 || px >= w || py >= h) {
                continue;
            }
            var word = palette ? palette[shade[k]] : single;
            grid[py * w + px] = k;
            if (dot === 1) {
                pixels[py * w + px] = word;
                continue;
            }
            var x0 = Math.max(0, px - before), x1 = Math.min(w, px - before + dot);
            var y1 = Math.min(h, py - before + dot);
            for (var yy = Math.max(0, py - before); yy < y1; yy++) {
                for (var xx = x0, at = yy * w + x0; xx < x1; xx++, at++) {
                    pixels[at] = word;
                }
            }
        }
        var off = s.offscreen;
        off.width = w;
        off.height = h;
        off.getContext('2d').putImageData(image, 0, 0);
        u.ctx.drawImage(off, Math.round(box.left), Math.round(box.top));
        s.drawnAt = performance.now();
        return null;
    }

    // The point nearest the cursor within a few pixels, or null.
    function nearestPoint(view, u) {
        var s = view.scatter;
        if (!s.grid || u.cursor.left == null || u.cursor.left < 0) {
            return null;
        }
        var ratio = window.devicePixelRatio || 1;
        var cx = Math.round(u.cursor.left * ratio), cy = Math.round(u.cursor.top * ratio);
        var radius = Math.round(HOVER_RADIUS * ratio), best = null, bestDistance = Infinity;
        var w = s.gridWidth, h = s.gridHeight;
        for (var y = Math.max(0, cy - radius); y <= Math.min(h - 1, cy + radius); y++) {
            for (var x = Math.max(0, cx - radius); x <= Math.min(w - 1, cx + radius); x++) {
                var k = s.grid[y * w + x];
                if (k < 0) {
                    continue;
                }
                var d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
        }
        return best;
    }

    function showHovered(view) {
        var s = view.scatter, run = view.run, k = s.hovered;
        if (k == null || k >= s.points) {
            s.readout.textContent = '\u00a0';
            return;
        }
        var row = s.rowOf[k];
        var parts = ['ET ' + formatValue(run.et[row]) + ' s'];
        var shown = [Number(s.x.value), Number(s.y.value)];
        if (s.zc >= 0) {
            shown.push(s.zc);
        }
        shown.forEach(function (c) {
            parts.push(columnName(run, c) + ' ' + formatValue(run.columns[c][row]));
        });
        s.readout.textContent = parts.join(' \u00b7 ');
    }

    // Axes in the page's own text colour (dark or light), for the canvas.
    function axis(view, label, more) {
        var ink = getComputedStyle(view.container).color || '#222';
        var faint = ink.replace(/^rgb\((.*)\)$/, 'rgba($1, 0.15)');
        var opts = {label: label, stroke: ink, grid: {stroke: faint, width: 1},
            ticks: {stroke: faint, width: 1}};
        Object.keys(more).forEach(function (key) {
            opts[key] = more[key];
        });
        return opts;
    }

    function makePlot(view) {
        var s = view.scatter, run = view.run;
        var opts = {
            mode: 2,
            width: scatterWidth(view),
            height: SCATTER_HEIGHT,
            legend: {show: false},
            scales: {
                x: {time: false, range: function () {
                    return s.xRange;
                }},
                y: {range: function () {
                    return s.yRange;
                }}
            },
            axes: [axis(view, columnName(run, Number(s.x.value)), {labelSize: 20}),
                axis(view, columnName(run, Number(s.y.value)), {size: 70})],
            series: [{}, {
                label: 'rows',
                stroke: (view.api.colours && view.api.colours[0]) || '#1f77b4',
                points: {show: false},
                paths: function (u) {
                    return drawPoints(view, u);
                }
            }],
            cursor: {
                drag: {x: false, y: false, setScale: false},
                dataIdx: function (u, seriesIdx) {
                    if (seriesIdx !== 1) {
                        return null;
                    }
                    s.hovered = s.keyed != null ? s.keyed : nearestPoint(view, u);
                    return s.hovered;
                },
                points: {
                    size: 11,
                    width: 2,
                    stroke: function () {
                        return '#000';
                    },
                    fill: function () {
                        return 'rgba(255,255,255,0.4)';
                    }
                }
            },
            hooks: {
                setCursor: [function () {
                    showHovered(view);
                }]
            }
        };
        s.u = new uPlot(opts, scatterData(s), s.plot);
        s.u.over.addEventListener('click', function () {
            if (s.hovered != null && s.hovered < s.points) {
                view.api.setCursor(run.et[s.rowOf[s.hovered]]);
            }
        });
        // From the keyboard: the arrows (and Home, End, Page Up, Page Down)
        // step through the rows in range, Enter moves the charts' cursor to
        // the row shown.
        var over = s.u.over;
        over.tabIndex = 0;
        over.setAttribute('role', 'img');
        over.setAttribute('aria-label', 'Scatter plot: the arrow keys step through the rows, ' +
                          'Enter puts the charts\u2019 cursor on the row shown');
        over.addEventListener('mousemove', function () {
            s.keyed = null;
        });
        over.addEventListener('keydown', function (event) {
            var step = {ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1, PageDown: 100,
                PageUp: -100}[event.key];
            if (event.key === 'Enter' || event.key === ' ') {
                if (s.hovered != null && s.hovered < s.points) {
                    view.api.setCursor(run.et[s.rowOf[s.hovered]]);
                }
            } else if ((step || event.key === 'Home' || event.key === 'End') && s.points > 0) {
                var from = s.hovered == null ? (step > 0 ? -1 : s.points) : s.hovered;
                s.keyed = event.key === 'Home' ? 0 : event.key === 'End' ? s.points - 1 :
                          Math.max(0, Math.min(s.points - 1, from + step));
                s.u.setCursor({left: s.u.valToPos(s.xs[s.keyed], 'x'),
                               top: s.u.valToPos(s.ys[s.keyed], 'y')});
            } else {
                return;
            }
            event.preventDefault();
            event.stopPropagation();
        });
    }

    function scatterData(s) {
        return [null, [s.xs.subarray(0, s.points), s.ys.subarray(0, s.points)]];
    }

    function drawScatter(view) {
        var s = view.scatter, run = view.run;
        gatherPoints(view);
        s.hovered = null;
        s.keyed = null;
        if (s.zc >= 0) {
            s.scale.hidden = false;
            s.scaleName.textContent = 'Colour: ' + columnName(run, s.zc);
            var any = s.zRange[0] <= s.zRange[1];
            s.scaleLow.textContent = any ? formatValue(s.zRange[0]) : '-';
            s.scaleHigh.textContent = any ? formatValue(s.zRange[1]) : '-';
        } else {
            s.scale.hidden = true;
        }
        if (!s.u) {
            makePlot(view);
        } else {
            // The axis labels are canvas text, drawn anew with the data.
            s.u.axes[0].label = columnName(run, Number(s.x.value));
            s.u.axes[1].label = columnName(run, Number(s.y.value));
            s.u.setData(scatterData(s));
        }
        s.drawn.textContent = s.points + (s.points === 1 ? ' row' : ' rows') + ' with ET ' +
            formatValue(s.range[0]) + ' to ' + formatValue(s.range[1]) + ' s, one point each ' +
            '(rows with a gap in X or Y are left out). Hover a point for its row; click it to ' +
            'move the charts\u2019 cursor there.';
        showHovered(view);
    }

    // ---- The CSV export ----

    function makeExport(view) {
        var run = view.run, api = view.api;
        var box = element('section', 'kv-view kv-export');
        box.appendChild(element('h3', 'kv-heading', 'Export'));
        var save = button('Save rows in range as CSV');
        var note = element('span', 'kv-note');
        box.appendChild(save);
        box.appendChild(note);
        save.addEventListener('click', function () {
            var range = api.range();
            var span = rowSpan(run, range[0], range[1]);
            download(latin1Blob(csvText(run, span[0], span[1])),
                     logBaseName() + '_run' + run.number + '_ET' + formatValue(range[0]) + '-' +
                     formatValue(range[1]) + '.csv');
        });
        return {box: box, note: note};
    }

    // The header line and the rows, each with the log's own line end.
    function csvText(run, first, end) {
        var parts = [run.header, run.lineEnd];
        for (var i = first; i < end; i++) {
            parts.push(run.rowText(i), run.lineEnd);
        }
        return parts.join('');
    }

    function drawExportNote(view) {
        var range = view.api.range();
        var span = rowSpan(view.run, range[0], range[1]);
        var n = span[1] - span[0];
        view.exporter.note.textContent = ' the header and ' + n + (n === 1 ? ' row' : ' rows') +
            ' with ET ' + formatValue(range[0]) + ' to ' + formatValue(range[1]) + ' s, as logged.';
    }

    // ---- One run's views ----

    // The table first, painted in its own frame; the scatter (the larger
    // work) in the next. The times (performance.now()) are kept for the
    // benchmarks.
    function refreshTable(view) {
        var t = {started: performance.now(), tableAt: 0, doneAt: 0};
        view.timings = t;
        if (view.table) {
            drawCellTable(view);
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
        var view = {run: run, container: container, api: api, table: null, scatter: null,
            tablePending: false, scatterPending: false, timings: null};
        views[run.number] = view;
        container.classList.add('kv-views');
        if (run.names.length > 0 && run.rows > 0) {
            view.table = makeCellTable(view);
            container.appendChild(view.table.box);
            view.scatter = makeScatter(view);
            container.appendChild(view.scatter.box);
        }
        view.exporter = makeExport(view);
        container.appendChild(view.exporter.box);
        api.onRange(function () {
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
})();
