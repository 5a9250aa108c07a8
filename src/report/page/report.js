// The report page's charts: each run's columns in short panes over ET, drawn
// by uPlot, one pane per column to begin with.
//
// The rows come in pieces (see page_writer.cpp): base64 of one varint per
// field, each the change since the field's last value, in hundredths; rows
// that those numbers cannot give back come as their text and values. They
// are laid out as one Float64Array per column, NaN for a gap.
//
// A pane holds any of its run's columns, each on its own value axis, and may
// overlay a column of another run. Past a few rows per pixel a pane draws each
// pixel's minimum and maximum of every channel (and a gap where the pixel
// holds one), so peaks survive; zoomed in that far, it draws every row. The
// legends read the run's rows themselves, so every pane shows the same row:
// the one nearest the cursor's ET. All panes of a run share the cursor and the
// zoom; the panes and the zoom are kept in the page's address (its fragment).
(function () {
    'use strict';

    var K = window.KESTRUNE_PAGE;
    var LANE_HEIGHT = 64;
    var X_AXIS_HEIGHT = 28;
    var SIDE_WIDTH = 250;
    var RAW_POINTS_PER_PIXEL = 4;
    // Runs at least this long (s) show ET on the axis as m:ss or h:mm:ss.
    var LONG_RUN = 600;
    var FONT = '11px system-ui, sans-serif';
    var COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
        '#17becf', '#7f7f00', '#e6550d'];
    var TIME_INCRS = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30,
        60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];

    // What the page's tests and benchmark read: its runs, and when every
    // chart first drew.
    var report = {runs: [], charts: 0, drawn: 0, startedAt: performance.now(), drawnAt: null};
    window.kestruneReport = report;

    var measure = document.createElement('canvas').getContext('2d');
    measure.font = FONT;

    function textWidth(text) {
        return measure.measureText(text).width;
    }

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

    // ---- The address: "key=value&..." in the fragment, keys per run.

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

    // ---- The rows.

    function bytesOf(text) {
        if (typeof Uint8Array.fromBase64 === 'function') {
            return Uint8Array.fromBase64(text);
        }
        var binary = atob(text);
        var bytes = new Uint8Array(binary.length);
        for (var i = 0; i < binary.length; i++) {
            bytes[i] = binary.charCodeAt(i);
        }
        return bytes;
    }

    function decodePiece(run, bytes, first, rows) {
        var fields = run.names.length + 2;
        var last = new Float64Array(fields);
        var columns = run.columns;
        var et = run.et;
        var p = 0;
        var prevRow = -2, prevId = 0;
        for (var i = first; i < first + rows; i++) {
            for (var f = 0; f < fields; f++) {
                var b = bytes[p++];
                var u = b;
                if (b >= 128) {
                    u = b & 127;
                    var scale = 128;
                    do {
                        b = bytes[p++];
                        u += (b & 127) * scale;
                        scale *= 128;
                    } while (b >= 128);
                }
                if (u === 0) {
                    // A row kept as text: all its fields are 0.
                    p += fields - 1 - f;
                    break;
                }
                var z = u - 1;
                var change = z < 0x40000000 ? (z >>> 1) ^ -(z & 1)
                                            : (z % 2 === 1 ? -(z + 1) / 2 : z / 2);
                var value = last[f] + change;
                last[f] = value;
                if (f === 0) {
                    if (!(prevRow === i - 1 && value === prevId + 1)) {
                        run.idRows.push(i);
                        run.ids.push(value);
                    }
                    prevRow = i;
                    prevId = value;
                } else if (f === 1) {
                    et[i] = value / 100;
                } else {
                    columns[f - 2][i] = value / 100;
                }
            }
        }
    }

    function decodeTexts(run, list) {
        list.forEach(function (entry) {
            var i = entry[0];
            var values = entry[2];
            run.texts.set(i, entry[1]);
            run.et[i] = values[0];
            for (var c = 0; c < run.columns.length; c++) {
                var v = values[c + 1];
                run.columns[c][i] = v === null || v === undefined ? NaN : v;
            }
        });
    }

    // The LogID of a row the numbers give back: the last one given plus the
    // rows since.
    function logIdAt(run, i) {
        var lo = 0, hi = run.idRows.length;
        while (lo < hi) {
            var mid = (lo + hi) >>> 1;
            if (run.idRows[mid] <= i) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo === 0 ? 0 : run.ids[lo - 1] + (i - run.idRows[lo - 1]);
    }

    // A value as the logger writes it ("%.2f").
    function hundredths(v) {
        var k = Math.round(v * 100);
        var digits = String(Math.abs(k));
        while (digits.length < 3) {
            digits = '0' + digits;
        }
        return (k < 0 ? '-' : '') + digits.slice(0, -2) + '.' + digits.slice(-2);
    }

    function rowText(run, i) {
        var text = run.texts.get(i);
        if (text !== undefined) {
            return text;
        }
        var parts = [String(logIdAt(run, i)), hundredths(run.et[i])];
        for (var c = 0; c < run.columns.length; c++) {
            parts.push(hundredths(run.columns[c][i]));
        }
        return parts.join(', ') + ', ';
    }

    // Field f of row i as the log shows it (1 is ET, 2... the columns).
    function fieldText(run, i, f) {
        var text = run.texts.get(i);
        if (text !== undefined) {
            var field = text.split(',')[f];
            return field === undefined ? '' : field.trim();
        }
        return hundredths(f === 1 ? run.et[i] : run.columns[f - 2][i]);
    }

    function loadRows(meta, pieces, texts) {
        var n = meta[K.rowsField];
        var run = {
            number: meta[K.numberField],
            names: meta[K.namesField],
            titles: meta[K.titlesField],
            header: meta[K.headerField],
            lineEnd: meta[K.lineEndField],
            rows: n,
            et: new Float64Array(n),
            columns: [],
            ids: [],
            idRows: [],
            texts: new Map(),
        };
        for (var c = 0; c < run.names.length; c++) {
            run.columns.push(new Float64Array(n));
        }
        (pieces || []).forEach(function (piece) {
            decodePiece(run, bytesOf(piece.text), piece.first, piece.rows);
        });
        (texts || []).forEach(function (list) {
            decodeTexts(run, list);
        });
        return run;
    }

    // ---- Finding rows.

    // The first index whose ET is at least value.
    function lowerBound(et, value) {
        var lo = 0, hi = et.length;
        while (lo < hi) {
            var mid = (lo + hi) >>> 1;
            if (et[mid] < value) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    function nearestRow(et, value) {
        var i = lowerBound(et, value);
        if (i >= et.length) {
            return et.length - 1;
        }
        if (i > 0 && value - et[i - 1] <= et[i] - value) {
            return i - 1;
        }
        return i;
    }

    // The rows a plot of width pixels draws of these columns between ET min
    // and max: every row, or each pixel's extremes and first gap per column.
    function pickRows(et, columns, min, max, width) {
        var n = et.length;
        // One row beyond each edge, so that lines run to the edges.
        var i0 = Math.max(0, lowerBound(et, min) - 1);
        var i1 = Math.min(n, lowerBound(et, max) + 1);
        var rows = [];
        var count = i1 - i0;
        var buckets = Math.max(1, Math.floor(width));
        if (count <= buckets * RAW_POINTS_PER_PIXEL) {
            for (var i = i0; i < i1; i++) {
                rows.push(i);
            }
            return rows;
        }
        rows.push(i0);
        var picked = [];
        for (var b = 0; b < buckets; b++) {
            var start = i0 + 1 + Math.floor(b * (count - 2) / buckets);
            var end = i0 + 1 + Math.floor((b + 1) * (count - 2) / buckets);
            if (start >= end) {
                continue;
            }
            picked.length = 0;
            for (var c = 0; c < columns.length; c++) {
                var ys = columns[c];
                var lo = -1, hi = -1, gap = -1, low = Infinity, high = -Infinity;
                for (var j = start; j < end; j++) {
                    var y = ys[j];
                    if (y !== y) {
                        if (gap < 0) {
                            gap = j;
                        }
                    } else {
                        if (y < low) {
                            low = y;
                            lo = j;
                        }
                        if (y > high) {
                            high = y;
                            hi = j;
                        }
                    }
                }
                if (lo >= 0) {
                    picked.push(lo);
                }
                if (hi >= 0 && hi !== lo) {
                    picked.push(hi);
                }
                if (gap >= 0) {
                    picked.push(gap);
                }
            }
            if (picked.length === 0) {
                picked.push(start);
            }
            picked.sort(function (x, y) {
                return x - y;
            });
            for (var k = 0; k < picked.length; k++) {
                if (k === 0 || picked[k] !== picked[k - 1]) {
                    rows.push(picked[k]);
                }
            }
        }
        rows.push(i1 - 1);
        return rows;
    }

    function valuesAt(ys, rows) {
        var out = new Array(rows.length);
        for (var k = 0; k < rows.length; k++) {
            var v = ys[rows[k]];
            out[k] = v !== v ? null : v;
        }
        return out;
    }

    // ---- Labels.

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

    // ---- Runs and panes.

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

    function runByNumber(number) {
        for (var r = 0; r < report.runs.length; r++) {
            if (report.runs[r].data.number === number) {
                return report.runs[r];
            }
        }
        return null;
    }

    function title(run, c) {
        return run.data.titles[c];
    }

    function colourOf(c) {
        return COLOURS[c % COLOURS.length];
    }

    function plotWidth(run) {
        return Math.max(200, (run.printWidth || run.charts.clientWidth) - SIDE_WIDTH - 4);
    }

    // The ET offset that puts another run's rows on this run's time: both
    // from their starts, plus the user's shift.
    function overlayShift(run, overlay) {
        var other = runByNumber(overlay.run);
        return run.data.et[0] - other.data.et[0] + overlay.offset;
    }

    function paneData(run, pane, min, max, width) {
        var data = run.data;
        var columns = pane.config.columns.map(function (c) {
            return data.columns[c];
        });
        var rows = pickRows(data.et, columns, min, max, width);
        var xs = valuesAt(data.et, rows);
        var series = columns.map(function (ys) {
            return valuesAt(ys, rows);
        });
        if (!pane.config.overlay) {
            return [xs].concat(series);
        }
        var other = runByNumber(pane.config.overlay.run).data;
        var shift = overlayShift(run, pane.config.overlay);
        var ys = other.columns[pane.config.overlay.column];
        var orows = pickRows(other.et, [ys], min - shift, max - shift, width);
        var oxs = orows.map(function (i) {
            return other.et[i] + shift;
        });
        var oys = valuesAt(ys, orows);
        // One x for both, each series undefined where it has no row.
        var mx = [], ms = series.map(function () {
            return [];
        }), mo = [];
        var i = 0, j = 0;
        while (i < xs.length || j < oxs.length) {
            var takeMain = j >= oxs.length || (i < xs.length && xs[i] <= oxs[j]);
            var takeOther = i >= xs.length || (j < oxs.length && oxs[j] <= xs[i]);
            mx.push(takeMain ? xs[i] : oxs[j]);
            for (var s = 0; s < series.length; s++) {
                ms[s].push(takeMain ? series[s][i] : undefined);
            }
            mo.push(takeOther ? oys[j] : undefined);
            if (takeMain) {
                i++;
            }
            if (takeOther) {
                j++;
            }
        }
        return [mx].concat(ms, [mo]);
    }

    function hasValues(ys) {
        for (var i = 0; i < ys.length; i++) {
            if (ys[i] === ys[i]) {
                return true;
            }
        }
        return false;
    }

    // The first draw of each chart the page opened with counts towards
    // data-drawn="all".
    function chartDrawn(u) {
        u.kestruneHasDrawn = true;
        if (!u.kestruneCounted || u.kestruneDrawn) {
            return;
        }
        u.kestruneDrawn = true;
        report.drawn++;
        if (report.drawn === report.charts) {
            report.drawnAt = performance.now();
            document.documentElement.setAttribute('data-drawn', 'all');
        }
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

    // Lines the panes' plots up: each side as wide as the widest pane's.
    function alignPanes(run) {
        var left = 0, right = 0;
        run.panes.forEach(function (pane) {
            left = Math.max(left, sideSize(pane.chart, 3));
            right = Math.max(right, sideSize(pane.chart, 1));
        });
        run.gutter = [left, right];
        run.panes.forEach(function (pane) {
            var u = pane.chart;
            if (sideSize(u, 3) + u._padding[3] !== left + 4 ||
                sideSize(u, 1) + u._padding[1] !== right + 12) {
                u.setSize({width: u.width, height: u.height});
            }
        });
    }

    function makePane(run, index, config, last) {
        var data = run.data;
        var pane = {config: config, index: index, values: [], chart: null};
        var root = element('div', 'pane');
        root.setAttribute('role', 'group');
        root.setAttribute('aria-label', 'Pane ' + (index + 1));
        pane.root = root;
        var side = element('div', 'pane-side');
        var plot = element('div', 'pane-plot');
        root.appendChild(side);
        root.appendChild(plot);

        var empty = true;
        config.columns.forEach(function (c, k) {
            var line = element('div', 'channel');
            var swatch = element('span', 'swatch');
            swatch.style.background = colourOf(c);
            line.appendChild(swatch);
            line.appendChild(element('span', 'name', title(run, c)));
            var value = element('span', 'value', '');
            line.appendChild(value);
            var any = hasValues(data.columns[c]);
            empty = empty && !any;
            if (!any) {
                value.textContent = 'no values';
            }
            pane.values.push({element: value, column: c, any: any});
            var remove = element('button', 'remove', '\u00d7');
            remove.type = 'button';
            remove.title = 'Take ' + title(run, c) + ' out of this pane';
            remove.setAttribute('aria-label', remove.title);
            remove.addEventListener('click', function () {
                setPane(run, index, {columns: config.columns.filter(function (x, at) {
                    return at !== k;
                }), overlay: config.overlay}, 'add');
            });
            line.appendChild(remove);
            side.appendChild(line);
        });
        if (config.overlay) {
            var other = runByNumber(config.overlay.run);
            var line = element('div', 'channel overlay');
            var swatch = element('span', 'swatch dashed');
            swatch.style.borderColor = colourOf(config.overlay.column);
            line.appendChild(swatch);
            line.appendChild(element('span', 'name', 'Run ' + config.overlay.run + ': ' +
                                     title(other, config.overlay.column)));
            var value = element('span', 'value', '');
            line.appendChild(value);
            pane.overlayValue = value;
            side.appendChild(line);
        }

        var tools = element('div', 'pane-tools');
        var add = element('select', 'add');
        add.setAttribute('aria-label', 'Add a channel to pane ' + (index + 1));
        add.appendChild(new Option('+ channel', ''));
        data.names.forEach(function (name, c) {
            if (config.columns.indexOf(c) < 0) {
                add.appendChild(new Option(title(run, c), String(c)));
            }
        });
        add.addEventListener('change', function () {
            if (add.value === '') {
                return;
            }
            setPane(run, index, {columns: config.columns.concat([Number(add.value)]),
                overlay: config.overlay}, 'add');
        });
        tools.appendChild(add);

        var others = report.runs.filter(function (o) {
            return o !== run && o.data.rows > 0 && o.data.names.length > 0;
        });
        if (others.length > 0) {
            var overlay = element('select', 'overlay-choice');
            overlay.setAttribute('aria-label', 'Overlay a column of another run on pane ' +
                                 (index + 1));
            overlay.appendChild(new Option('no overlay', ''));
            others.forEach(function (o) {
                o.data.names.forEach(function (name, c) {
                    overlay.appendChild(new Option('Run ' + o.data.number + ': ' + title(o, c),
                                                   o.data.number + ':' + c));
                });
            });
            overlay.value = config.overlay ? config.overlay.run + ':' + config.overlay.column
                                           : '';
            overlay.addEventListener('change', function () {
                var parts = overlay.value.split(':').map(Number);
                var chosen = overlay.value === '' ? null : {run: parts[0], column: parts[1],
                    offset: config.overlay ? config.overlay.offset : 0};
                setPane(run, index, {columns: config.columns, overlay: chosen}, 'overlay-choice');
            });
            tools.appendChild(overlay);
            if (config.overlay) {
                var offset = element('input', 'offset');
                offset.type = 'number';
                offset.step = '0.1';
                offset.value = String(config.overlay.offset);
                offset.title = 'Shift of the overlay, in seconds';
                offset.setAttribute('aria-label', 'Overlay shift in seconds, pane ' + (index + 1));
                offset.addEventListener('change', function () {
                    var shift = Number(offset.value);
                    if (!isFinite(shift)) {
                        return;
                    }
                    setPane(run, index, {columns: config.columns, overlay: {run: config.overlay.run,
                        column: config.overlay.column, offset: shift}}, 'offset');
                });
                tools.appendChild(offset);
            }
        }
        var drop = element('button', 'drop', '\u2212 pane');
        drop.type = 'button';
        drop.setAttribute('aria-label', 'Remove pane ' + (index + 1));
        drop.addEventListener('click', function () {
            var panes = run.configs.filter(function (p, at) {
                return at !== index;
            });
            setPanes(run, panes, {pane: Math.max(0, index - 1), control: 'drop'});
        });
        tools.appendChild(drop);
        var png = element('button', 'png', 'PNG');
        png.type = 'button';
        png.title = 'Save this pane as a PNG picture';
        png.setAttribute('aria-label', 'Save pane ' + (index + 1) + ' as a PNG picture');
        png.addEventListener('click', function () {
            savePanePng(run, pane);
        });
        tools.appendChild(png);
        side.appendChild(tools);

        if (empty) {
            plot.appendChild(element('div', 'no-values',
                                     config.columns.length ? 'no values' : 'no channels'));
        }

        var axisColour = styleColour('--axis', '#444');
        var gridColour = styleColour('--grid', 'rgba(0,0,0,0.08)');
        var stepped = uPlot.paths.stepped({align: 1});
        var series = [{}];
        var axes = [{
            scale: 'x',
            show: last,
            stroke: axisColour,
            font: FONT,
            size: X_AXIS_HEIGHT,
            gap: 3,
            ticks: {size: 4, stroke: gridColour},
            grid: {stroke: gridColour, width: 1},
            values: etLabels(run),
            incrs: run.long ? TIME_INCRS : undefined,
            space: function (u, axisIdx, min, max) {
                var labels = etLabels(run)(u, [min, max], axisIdx, 0, (max - min) / 10);
                return Math.max(textWidth(labels[0]), textWidth(labels[1])) + 24;
            },
        }];
        var scales = {x: {time: false}};
        config.columns.forEach(function (c, k) {
            var scale = 'y' + k;
            scales[scale] = {};
            series.push({label: title(run, c), scale: scale, stroke: colourOf(c), width: 1,
                paths: stepped, points: {show: false}});
            axes.push({scale: scale, side: k % 2 === 0 ? 3 : 1, stroke: colourOf(c), font: FONT,
                size: axisSize, gap: 3, space: 18, values: valueLabels,
                ticks: {size: 4, stroke: gridColour},
                grid: {show: k === 0, stroke: gridColour, width: 1}});
        });
        if (config.overlay) {
            var o = runByNumber(config.overlay.run);
            var name = o.data.names[config.overlay.column];
            var shared = config.columns.filter(function (c) {
                return data.names[c] === name;
            });
            var scale = shared.length ? 'y' + config.columns.indexOf(shared[0]) : 'o';
            if (scale === 'o') {
                scales.o = {};
                axes.push({scale: 'o', side: 1, stroke: colourOf(config.overlay.column),
                    font: FONT, size: axisSize, gap: 3, space: 18, values: valueLabels,
                    ticks: {size: 4, stroke: gridColour}, grid: {show: false}});
            }
            series.push({label: 'Run ' + config.overlay.run, scale: scale,
                stroke: colourOf(config.overlay.column), width: 1.5, dash: [5, 3],
                paths: stepped, points: {show: false}, spanGaps: false});
        }
        var width = plotWidth(run);
        var height = Math.max(LANE_HEIGHT, 18 * (config.columns.length + (config.overlay ? 1 : 0)) +
                              26) + (last ? X_AXIS_HEIGHT : 0);
        var opts = {
            width: width,
            height: height,
            scales: scales,
            series: series,
            axes: axes,
            legend: {show: false},
            padding: [7, function (u) {
                return Math.max(0, run.gutter[1] - sideSize(u, 1)) + 12;
            }, last ? 0 : 7, function (u) {
                return Math.max(0, run.gutter[0] - sideSize(u, 3)) + 4;
            }],
            cursor: {
                y: false,
                points: {show: false},
                drag: {x: true, y: false, setScale: false},
                bind: {
                    dblclick: function () {
                        return function () {
                            zoom(run, run.lo, run.hi);
                            return null;
                        };
                    }
                }
            },
            hooks: {
                setSelect: [function (u) {
                    if (u.select.width < 2) {
                        return;
                    }
                    var min = u.posToVal(u.select.left, 'x');
                    var max = u.posToVal(u.select.left + u.select.width, 'x');
                    u.setSelect({left: 0, top: 0, width: 0, height: 0}, false);
                    zoom(run, min, max);
                }],
                setCursor: [function (u) {
                    if (u.cursor.left == null || u.cursor.left < 0) {
                        return;
                    }
                    showRow(run, nearestRow(data.et, u.posToVal(u.cursor.left, 'x')), u);
                }],
                draw: [chartDrawn]
            }
        };
        var u = new uPlot(opts, paneData(run, pane, run.min, run.max, width), plot);
        u.setScale('x', {min: run.min, max: run.max});
        pane.chart = u;
        bindPan(run, u);
        return pane;
    }

    // A pane as a picture: its channels' names and values at the cursor
    // beside its chart, on the page's background.
    function panePicture(run, pane) {
        var u = pane.chart;
        var ratio = devicePixelRatio || 1;
        var chart = u.ctx.canvas;
        var side = SIDE_WIDTH * ratio;
        var picture = document.createElement('canvas');
        picture.width = side + chart.width;
        picture.height = chart.height;
        var context = picture.getContext('2d');
        context.fillStyle = styleColour('--bg', '#fff');
        context.fillRect(0, 0, picture.width, picture.height);
        context.font = (12 * ratio) + 'px system-ui, sans-serif';
        context.textBaseline = 'top';
        var lines = Array.prototype.slice.call(pane.root.querySelectorAll('.channel'));
        lines.forEach(function (line, k) {
            var swatch = line.querySelector('.swatch');
            context.fillStyle = swatch.style.background || swatch.style.borderColor;
            context.fillRect(4 * ratio, (8 + 16 * k) * ratio, 10 * ratio, 3 * ratio);
            context.fillStyle = styleColour('--fg', '#222');
            var text = line.querySelector('.name').textContent;
            var value = line.querySelector('.value').textContent;
            context.fillText(value ? text + ': ' + value : text, 18 * ratio, (3 + 16 * k) * ratio,
                             side - 22 * ratio);
        });
        context.drawImage(chart, side, 0);
        return picture;
    }

    function savePanePng(run, pane) {
        panePicture(run, pane).toBlob(function (blob) {
            var link = document.createElement('a');
            link.href = URL.createObjectURL(blob);
            link.download = 'run-' + run.data.number + '-pane-' + (pane.index + 1) + '.png';
            document.body.appendChild(link);
            link.click();
            link.remove();
            setTimeout(function () {
                URL.revokeObjectURL(link.href);
            }, 1000);
        }, 'image/png');
    }

    // Shows row i in every legend of the run and puts the other panes'
    // cursors at its ET.
    function showRow(run, i, from) {
        var data = run.data;
        if (i < 0 || i >= data.rows) {
            return;
        }
        run.row = i;
        var et = data.et[i];
        run.cursorText.textContent = 'ET ' + fieldText(data, i, 1) + ' s';
        run.panes.forEach(function (pane) {
            pane.values.forEach(function (entry) {
                if (entry.any) {
                    entry.element.textContent = fieldText(data, i, entry.column + 2);
                }
            });
            if (pane.overlayValue) {
                var other = runByNumber(pane.config.overlay.run).data;
                var j = nearestRow(other.et, et - overlayShift(run, pane.config.overlay));
                pane.overlayValue.textContent = fieldText(other, j, pane.config.overlay.column + 2);
            }
            if (pane.chart !== from) {
                var x = pane.chart.valToPos(et, 'x');
                pane.chart.setCursor({left: x >= 0 && x <= pane.chart.bbox.width / devicePixelRatio
                                                ? x : -10, top: 0}, false);
            }
        });
    }

    function redraw(run) {
        run.panes.forEach(function (pane) {
            var u = pane.chart;
            u.batch(function () {
                u.setData(paneData(run, pane, run.min, run.max, u.bbox.width / devicePixelRatio),
                          false);
                u.setScale('x', {min: run.min, max: run.max});
            });
        });
    }

    // The zoom range as the run's tools show it.
    function rangeLabel(run) {
        return run.min === run.lo && run.max === run.hi
                   ? 'whole run'
                   : 'ET ' + run.min.toFixed(2) + ' to ' + run.max.toFixed(2) + ' s';
    }

    // Shows ET min to max, kept inside the run; a range past the run's width
    // shows the whole run.
    function zoom(run, min, max) {
        if (!(max > min)) {
            return;
        }
        var span = max - min;
        if (span >= run.hi - run.lo) {
            min = run.lo;
            max = run.hi;
        } else if (min < run.lo) {
            min = run.lo;
            max = min + span;
        } else if (max > run.hi) {
            max = run.hi;
            min = max - span;
        }
        run.min = min;
        run.max = max;
        redraw(run);
        var whole = min === run.lo && max === run.hi;
        run.rangeText.textContent = rangeLabel(run);
        putState(run.data.number + '.zoom', whole ? null : min + ',' + max);
        run.rangeListeners.forEach(function (listener) {
            listener(min, max);
        });
    }

    function zoomBy(run, factor, centre) {
        if (centre == null || !(centre >= run.min && centre <= run.max)) {
            centre = (run.min + run.max) / 2;
        }
        zoom(run, centre - (centre - run.min) * factor, centre + (run.max - centre) * factor);
    }

    function pan(run, fraction) {
        var shift = (run.max - run.min) * fraction;
        zoom(run, run.min + shift, run.max + shift);
    }

    // Shift- (or Ctrl-, Alt-) drag or a middle-button drag pans; the wheel
    // zooms around the cursor.
    function bindPan(run, u) {
        u.over.addEventListener('wheel', function (event) {
            event.preventDefault();
            var rect = u.over.getBoundingClientRect();
            zoomBy(run, event.deltaY < 0 ? 0.8 : 1.25, u.posToVal(event.clientX - rect.left, 'x'));
        }, {passive: false});
        u.root.addEventListener('mousedown', function (event) {
            if (!(event.button === 1 || (event.button === 0 &&
                                          (event.shiftKey || event.ctrlKey || event.altKey)))) {
                return;
            }
            event.preventDefault();
            event.stopPropagation();
            var startX = event.clientX, min = run.min, max = run.max;
            var perPixel = (max - min) / (u.bbox.width / devicePixelRatio);
            function move(e) {
                var shift = -(e.clientX - startX) * perPixel;
                zoom(run, min + shift, max + shift);
            }
            function up() {
                document.removeEventListener('mousemove', move, true);
                document.removeEventListener('mouseup', up, true);
            }
            document.addEventListener('mousemove', move, true);
            document.addEventListener('mouseup', up, true);
        }, true);
    }

    function bindKeys(run) {
        run.charts.addEventListener('keydown', function (event) {
            var tag = event.target.tagName;
            if ((tag === 'SELECT' || tag === 'INPUT') && event.key !== 'Escape') {
                return;
            }
            var span = run.max - run.min;
            var cursorEt = run.row == null ? null : run.data.et[run.row];
            switch (event.key) {
            case 'ArrowLeft':
                pan(run, -0.1);
                break;
            case 'ArrowRight':
                pan(run, 0.1);
                break;
            case '+':
            case '=':
                zoomBy(run, 0.5, cursorEt);
                break;
            case '-':
            case '_':
                zoomBy(run, 2, cursorEt);
                break;
            case 'Home':
                zoom(run, run.lo, run.lo + span);
                break;
            case 'End':
                zoom(run, run.hi - span, run.hi);
                break;
            case 'Escape':
                zoom(run, run.lo, run.hi);
                break;
            default:
                return;
            }
            event.preventDefault();
        });
    }

    // Makes the run's panes anew from their configurations; focus goes back
    // to the control the user was on.
    function setPanes(run, configs, focus) {
        run.configs = configs;
        var text = panesText(configs);
        putState(run.data.number + '.panes', text === panesText(defaultPanes(run)) ? null : text);
        run.panes.forEach(function (pane) {
            pane.chart.destroy();
            pane.root.remove();
        });
        run.panes = [];
        run.gutter = [0, 0];
        configs.forEach(function (config, index) {
            var pane = makePane(run, index, config, index === configs.length - 1);
            run.paneList.appendChild(pane.root);
            run.panes.push(pane);
        });
        // After the charts' first layout, which measures their axes.
        queueMicrotask(function () {
            alignPanes(run);
        });
        if (run.row != null) {
            showRow(run, run.row, null);
        }
        if (focus) {
            var pane = run.panes[Math.min(focus.pane, run.panes.length - 1)];
            var control = pane ? pane.root.querySelector('.' + focus.control) : null;
            (control || run.addButton).focus();
        }
    }

    // The run's panes with pane index made anew from config; focus goes back
    // to that pane's control.
    function setPane(run, index, config, control) {
        var panes = run.configs.slice();
        panes[index] = config;
        setPanes(run, panes, {pane: index, control: control});
    }

    function makeApi(run) {
        var prefix = run.data.number + '.v.';
        return {
            range: function () {
                return [run.min, run.max];
            },
            onRange: function (callback) {
                run.rangeListeners.push(callback);
            },
            setCursor: function (et) {
                showRow(run, nearestRow(run.data.et, et), null);
            },
            getState: function (key) {
                var value = state.get(prefix + key);
                return value === undefined ? null : value;
            },
            setState: function (key, value) {
                putState(prefix + key, value);
            },
            colours: COLOURS.slice(),
        };
    }

    function drawRun(data) {
        var charts = document.getElementById(K.chartsPrefix + data.number);
        var run = {data: data, charts: charts, panes: [], configs: [], gutter: [0, 0],
            rangeListeners: [], row: null};
        run.lo = data.et[0];
        run.hi = data.et[data.rows - 1];
        if (!(run.hi > run.lo)) {
            // One row, or rows all at one ET: a second either side.
            run.lo -= 1;
            run.hi += 1;
        }
        run.long = data.et[data.rows - 1] - data.et[0] >= LONG_RUN;
        run.min = run.lo;
        run.max = run.hi;
        report.runs.push(run);

        var tools = element('div', 'run-tools');
        var add = element('button', 'add-pane', 'Add pane');
        add.type = 'button';
        add.addEventListener('click', function () {
            setPanes(run, run.configs.concat([{columns: [], overlay: null}]),
                     {pane: run.configs.length, control: 'add'});
        });
        run.addButton = add;
        var reset = element('button', 'reset', 'Whole run');
        reset.type = 'button';
        reset.title = 'Show the whole run (Esc)';
        reset.addEventListener('click', function () {
            zoom(run, run.lo, run.hi);
        });
        run.cursorText = element('span', 'cursor-et', 'ET --');
        run.rangeText = element('span', 'range', 'whole run');
        tools.appendChild(add);
        tools.appendChild(reset);
        tools.appendChild(run.cursorText);
        tools.appendChild(run.rangeText);
        tools.appendChild(element('span', 'help',
                                  'drag: zoom, wheel: zoom, Shift+drag: pan, arrows, + - Home End, ' +
                                  'Esc: whole run, double-click: whole run'));
        charts.appendChild(tools);
        run.paneList = element('div', 'panes');
        run.paneList.tabIndex = 0;
        run.paneList.setAttribute('role', 'region');
        run.paneList.setAttribute('aria-label', 'Charts of run ' + data.number +
                                  ' (arrow keys pan, + and - zoom, Esc shows the whole run)');
        charts.appendChild(run.paneList);
        charts.tabIndex = -1;
        bindKeys(run);
        return run;
    }

    // The panes the address asks for, or one per column.
    function startPanes(run) {
        var saved = state.get(run.data.number + '.panes');
        return saved != null ? parsePanes(run, saved) : defaultPanes(run);
    }

    function startRun(run, configs) {
        var number = run.data.number;
        var zoomed = (state.get(number + '.zoom') || '').split(',').map(Number);
        if (zoomed.length === 2 && zoomed[1] > zoomed[0]) {
            run.min = Math.max(run.lo, zoomed[0]);
            run.max = Math.min(run.hi, zoomed[1]);
            if (!(run.max > run.min)) {
                run.min = run.lo;
                run.max = run.hi;
            }
        }
        setPanes(run, configs, null);
        run.panes.forEach(function (pane) {
            pane.chart.kestruneCounted = true;
            if (pane.chart.kestruneHasDrawn) {
                chartDrawn(pane.chart);
            }
        });
        run.rangeText.textContent = rangeLabel(run);
    }

    function attachViews(run) {
        var data = run.data;
        var seen = {
            number: data.number,
            names: data.names,
            titles: data.titles,
            et: data.et,
            columns: data.columns,
            rows: data.rows,
            header: data.header,
            lineEnd: data.lineEnd,
            rowText: function (i) {
                return rowText(data, i);
            },
        };
        run.view = seen;
        run.api = makeApi(run);
        if (!window.kestruneViews) {
            return;
        }
        var container = document.getElementById(K.viewsPrefix + data.number);
        window.kestruneViews.attach(seen, container, run.api);
    }

    function failed(number, error) {
        var charts = document.getElementById(K.chartsPrefix + number);
        charts.appendChild(element('p', 'failed', 'The charts of this run could not be drawn: ' +
                                   (error && error.message ? error.message : String(error))));
    }

    // ---- The page.

    var metas = JSON.parse(document.getElementById(K.runListId).textContent);
    var pieces = new Map(), texts = new Map();
    Array.prototype.forEach.call(document.getElementsByClassName(K.piecesClass), function (e) {
        var run = Number(e.getAttribute(K.runAttribute));
        if (!pieces.has(run)) {
            pieces.set(run, []);
        }
        pieces.get(run).push({text: e.textContent, first: Number(e.getAttribute(K.firstAttribute)),
            rows: Number(e.getAttribute(K.rowsAttribute))});
    });
    Array.prototype.forEach.call(document.getElementsByClassName(K.textsClass), function (e) {
        var run = Number(e.getAttribute(K.runAttribute));
        if (!texts.has(run)) {
            texts.set(run, []);
        }
        texts.get(run).push(JSON.parse(e.textContent));
    });
    // The text is in the arrays now: let the browser free it.
    [K.piecesClass, K.textsClass].forEach(function (name) {
        Array.prototype.slice.call(document.getElementsByClassName(name)).forEach(function (e) {
            e.remove();
        });
    });

    var drawable = [];
    metas.forEach(function (meta) {
        var number = meta[K.numberField];
        if (meta[K.rowsField] === 0 || meta[K.namesField].length === 0) {
            return;
        }
        try {
            var data = loadRows(meta, pieces.get(number), texts.get(number));
            pieces.delete(number);
            drawable.push(drawRun(data));
        } catch (error) {
            failed(number, error);
        }
    });
    pieces = null;
    texts = null;
    // Every chart is counted before the first one draws.
    var starts = drawable.map(function (run) {
        var configs = startPanes(run);
        report.charts += configs.length;
        return configs;
    });
    if (report.charts === 0) {
        report.drawnAt = performance.now();
        document.documentElement.setAttribute('data-drawn', 'all');
    }
    drawable.forEach(function (run, k) {
        try {
            startRun(run, starts[k]);
        } catch (error) {
            failed(run.data.number, error);
        }
    });
    drawable.forEach(attachViews);

    function resizeAll() {
        report.runs.forEach(function (run) {
            var width = plotWidth(run);
            run.panes.forEach(function (pane) {
                pane.chart.setSize({width: width, height: pane.chart.height});
            });
            redraw(run);
        });
    }
    report.zoom = zoom;
    window.addEventListener('resize', resizeAll);
    // Printed, each pane fits the page's width.
    window.addEventListener('beforeprint', function () {
        report.runs.forEach(function (run) {
            run.printWidth = 680;
        });
        resizeAll();
    });
    window.addEventListener('afterprint', function () {
        report.runs.forEach(function (run) {
            run.printWidth = 0;
        });
        resizeAll();
    });
    // The axes' colours follow the system's scheme.
    if (window.matchMedia) {
        window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', function () {
            report.runs.forEach(function (run) {
                setPanes(run, run.configs, null);
            });
        });
    }
})();
