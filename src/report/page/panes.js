// The report page's charts: each run's columns in short panes over ET, drawn
// by uPlot, one pane per column to begin with.
//
// A pane holds any of its run's columns, each on its own value axis, and may
// overlay a column of another run. Past a few rows per pixel a pane draws each
// pixel's minimum and maximum of every channel (and a gap where the pixel
// holds one), so peaks survive; zoomed in that far, it draws every row. The
// legends read the run's rows themselves, so every pane shows the same row:
// the one nearest the cursor's ET. All panes of a run share the cursor and the
// zoom.

// What the page's tests and benchmark read: its runs, and when every
// chart first drew.
var report = {runs: [], charts: 0, drawn: 0, startedAt: performance.now(), drawnAt: null};
window.kestruneReport = report;

// Runs at least this long (s) show ET on the axis as m:ss or h:mm:ss.
var LONG_RUN = 600;

function runByNumber(number) {
    for (var r = 0; r < report.runs.length; r++) {
        if (report.runs[r].data.number === number) {
            return report.runs[r];
        }
    }
    return null;
}

// ---- The panes in the address (the run's key "panes").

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

function title(run, c) {
    return run.data.titles[c];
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
        return shownColumn(run, c);
    });
    var rows = pickRows(data.et, columns, min, max, width);
    var xs = valuesAt(data.et, rows);
    var series = columns.map(function (ys) {
        return valuesAt(ys, rows);
    });
    if (!pane.config.overlay) {
        return [xs].concat(series);
    }
    var otherRun = runByNumber(pane.config.overlay.run), other = otherRun.data;
    var shift = overlayShift(run, pane.config.overlay);
    var ys = shownColumn(otherRun, pane.config.overlay.column);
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
    if (!u.kestruneDrawnAt) {
        u.kestruneDrawnAt = performance.now();
    }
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
    if (run.timeAxis) {
        var axis = run.timeAxis.chart;
        axis.setSize({width: axis.width, height: axis.height});
    }
}

// A value axis: as wide as its labels, at least two of them however short
// the lane (a lane of 64 px had room for one at 18 px apart), and the
// column's unit as its title when it has one.
function valueAxisOptions(scale, side, colour, unit, gridColour, grid) {
    var opts = {scale: scale, side: side, stroke: colour, font: FONT, size: axisSize, gap: 3,
        space: function (u, axisIdx, min, max, dim) {
            return Math.max(11, Math.min(18, dim / 3.5));
        },
        values: valueLabels, ticks: {size: 4, stroke: gridColour},
        grid: {show: grid, stroke: gridColour, width: 1}};
    if (unit) {
        opts.label = unit;
        opts.labelSize = 13;
        opts.labelGap = 0;
        opts.labelFont = FONT;
    }
    return opts;
}

function timeAxisOptions(run, axisColour, gridColour, show) {
    return {
        scale: 'x',
        show: show,
        stroke: axisColour,
        font: FONT,
        size: X_AXIS_HEIGHT,
        gap: 3,
        ticks: {size: 4, stroke: gridColour},
        grid: {show: !show, stroke: gridColour, width: 1},
        values: etLabels(run),
        incrs: run.long ? TIME_INCRS : undefined,
        space: function (u, axisIdx, min, max) {
            var labels = etLabels(run)(u, [min, max], axisIdx, 0, (max - min) / 10);
            return Math.max(textWidth(labels[0]), textWidth(labels[1])) + 24;
        },
    };
}

// The run's time axis, below its panes and lined up with them. It sticks
// to the bottom of the window while the panes go on below it, so that a
// short screen shows the time of what it shows.
function makeTimeAxis(run) {
    var root = element('div', 'time-axis');
    root.setAttribute('aria-hidden', 'true');
    root.appendChild(element('div', 'pane-side'));
    var plot = element('div', 'pane-plot');
    root.appendChild(plot);
    var axisColour = styleColour('--axis', '#444');
    var gridColour = styleColour('--grid', 'rgba(0,0,0,0.08)');
    var opts = {
        width: plotWidth(run),
        height: X_AXIS_HEIGHT + 1,
        scales: {x: {time: false}},
        series: [{}],
        axes: [timeAxisOptions(run, axisColour, gridColour, true)],
        legend: {show: false},
        cursor: {show: false},
        padding: [1, function () {
            return run.gutter[1] + 12;
        }, 0, function () {
            return run.gutter[0] + 4;
        }],
    };
    var u = new uPlot(opts, [[run.lo, run.hi]], plot);
    u.setScale('x', {min: run.min, max: run.max});
    return {root: root, chart: u};
}

// A pane's list of the run's channels it does not show yet.
function fillAddChoices(run, add, config) {
    add.replaceChildren(new Option('+ channel', ''));
    run.data.names.forEach(function (name, c) {
        if (config.columns.indexOf(c) < 0) {
            add.appendChild(new Option(title(run, c), String(c)));
        }
    });
}

// The columns of the other runs that pane config may overlay, its own chosen;
// the choice is cut to the tools' width, so it reads whole on hover.
function fillOverlayChoices(run, overlay, config) {
    overlay.replaceChildren(new Option('no overlay', ''));
    report.runs.forEach(function (o) {
        if (o === run || o.data.rows === 0) {
            return;
        }
        o.data.names.forEach(function (name, c) {
            overlay.appendChild(new Option('Run ' + o.data.number + ': ' + title(o, c),
                                           o.data.number + ':' + c));
        });
    });
    overlay.value = config.overlay ? config.overlay.run + ':' + config.overlay.column : '';
    var chosen = overlay.options[overlay.selectedIndex];
    overlay.title = chosen ? chosen.textContent : '';
}

function makePane(run, index, config) {
    var data = run.data;
    var pane = {config: config, index: index, values: [], chart: null};
    var frame = paneFrame(index), root = frame.root, side = frame.side, plot = frame.plot;
    pane.root = root;

    var empty = true;
    config.columns.forEach(function (c, k) {
        var line = element('div', 'channel');
        // A border, not a background: it prints without background graphics.
        var swatch = element('span', 'swatch');
        swatch.style.borderColor = colourOf(c);
        line.appendChild(swatch);
        var name = element('span', 'name', titleWithUnit(run, c));
        name.title = name.textContent;
        line.appendChild(name);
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
        // Cut to the legend's width: the whole name on hover.
        var overlayName = element('span', 'name', 'Run ' + config.overlay.run + ': ' +
                                  titleWithUnit(other, config.overlay.column));
        overlayName.title = overlayName.textContent;
        line.appendChild(overlayName);
        var value = element('span', 'value', '');
        line.appendChild(value);
        pane.overlayValue = value;
        side.appendChild(line);
    }

    var tools = element('div', 'pane-tools');
    var add = element('select', 'add');
    add.setAttribute('aria-label', 'Add a channel to pane ' + (index + 1));
    fillAddChoices(run, add, config);
    pane.add = add;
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
        fillOverlayChoices(run, overlay, config);
        pane.overlayChoice = overlay;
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
    // The time axis is the run's own, below its panes (makeTimeAxis); each
    // pane keeps its grid.
    var axes = [timeAxisOptions(run, axisColour, gridColour, false)];
    var scales = {x: {time: false}};
    config.columns.forEach(function (c, k) {
        var scale = 'y' + k;
        scales[scale] = {};
        series.push({label: title(run, c), scale: scale, stroke: colourOf(c), width: 1,
            paths: stepped, points: {show: false}});
        axes.push(valueAxisOptions(scale, k % 2 === 0 ? 3 : 1, colourOf(c), unitLabel(run, c),
                                   gridColour, k === 0));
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
            axes.push(valueAxisOptions('o', 1, colourOf(config.overlay.column),
                                       unitLabel(o, config.overlay.column), gridColour, false));
        }
        series.push({label: 'Run ' + config.overlay.run, scale: scale,
            stroke: colourOf(config.overlay.column), width: 1.5, dash: [5, 3],
            paths: stepped, points: {show: false}, spanGaps: false});
    }
    var width = plotWidth(run);
    var height = Math.max(LANE_HEIGHT, 18 * (config.columns.length + (config.overlay ? 1 : 0)) +
                          26);
    var opts = {
        width: width,
        height: height,
        scales: scales,
        series: series,
        axes: axes,
        legend: {show: false},
        padding: [7, function (u) {
            return Math.max(0, run.gutter[1] - sideSize(u, 1)) + 12;
        }, 7, function (u) {
            return Math.max(0, run.gutter[0] - sideSize(u, 3)) + 4;
        }],
        cursor: dragCursor(function () {
            zoom(run, run.lo, run.hi);
        }),
        hooks: {
            setSelect: [selectHook(function (min, max) {
                zoom(run, min, max);
            })],
            setCursor: [function (u) {
                if (u.cursor.left == null || u.cursor.left < 0) {
                    return;
                }
                showRow(run, nearestRow(data.et, u.posToVal(u.cursor.left, 'x')), u);
            }],
            drawClear: [function (u) {
                shadeRemoved(run, u);
            }],
            draw: [chartDrawn]
        }
    };
    var u = new uPlot(opts, paneData(run, pane, run.min, run.max, width), plot);
    u.setScale('x', {min: run.min, max: run.max});
    pane.chart = u;
    bindPan(u, function (factor, centre) {
        zoomBy(run, factor, centre);
    }, function (min, max) {
        zoom(run, min, max);
    }, function () {
        return [run.min, run.max];
    });
    return pane;
}

// The stretches of ET the filters take out that are in view, merged where
// less than a pixel lies between them: worked out once per range and width
// for all the run's panes, which share their x scale.
function shadedStretches(run, min, max, width) {
    var spans = run.data.rowFilter.spans, cache = run.shadeCache;
    if (cache && cache.spans === spans && cache.min === min && cache.max === max &&
        cache.width === width) {
        return cache.stretches;
    }
    var count = spans.length / 2, lo = 0, hi = count;
    while (lo < hi) {
        var mid = (lo + hi) >>> 1;
        if (spans[2 * mid + 1] < min) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    var pixel = (max - min) / Math.max(1, width), stretches = [];
    for (var k = lo; k < count && spans[2 * k] <= max; k++) {
        var n = stretches.length;
        if (n > 0 && spans[2 * k] - stretches[n - 1] < pixel) {
            stretches[n - 1] = spans[2 * k + 1];
        } else {
            stretches.push(spans[2 * k], spans[2 * k + 1]);
        }
    }
    run.shadeCache = {spans: spans, min: min, max: max, width: width, stretches: stretches};
    return stretches;
}

// The time the filters take out, shaded behind the lines.
function shadeRemoved(run, u) {
    if (run.data.rowFilter.spans.length === 0) {
        return;
    }
    var box = u.bbox;
    var stretches = shadedStretches(run, u.scales.x.min, u.scales.x.max, box.width);
    var context = u.ctx, left = box.left, right = box.left + box.width;
    context.save();
    context.fillStyle = styleColour('--removed', 'rgba(128, 128, 128, 0.25)');
    for (var k = 0; k < stretches.length; k += 2) {
        var x0 = Math.max(left, Math.floor(u.valToPos(stretches[k], 'x', true)));
        var x1 = Math.min(right, Math.ceil(u.valToPos(stretches[k + 1], 'x', true)));
        context.fillRect(x0, box.top, Math.max(1, x1 - x0), box.height);
    }
    context.restore();
}

// Shows row i in every legend of the run and puts the other panes'
// cursors at its ET.
function showRow(run, i, from) {
    var data = run.data;
    var shown = run.units ? shownText : function (r, row, c) {
        return fieldText(r.data, row, c + 2);
    };
    if (i < 0 || i >= data.rows) {
        return;
    }
    run.row = i;
    var et = data.et[i];
    run.cursorText.textContent = 'ET ' + fieldText(data, i, 1) + ' s';
    run.panes.forEach(function (pane) {
        pane.values.forEach(function (entry) {
            if (entry.any) {
                entry.element.textContent = shown(run, i, entry.column);
            }
        });
        if (pane.overlayValue) {
            var otherRun = runByNumber(pane.config.overlay.run);
            var j = nearestRow(otherRun.data.et, et - overlayShift(run, pane.config.overlay));
            pane.overlayValue.textContent = otherRun.units
                ? shownText(otherRun, j, pane.config.overlay.column)
                : fieldText(otherRun.data, j, pane.config.overlay.column + 2);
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
    if (run.timeAxis) {
        run.timeAxis.chart.setScale('x', {min: run.min, max: run.max});
    }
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
    if (run.timeAxis) {
        run.timeAxis.chart.destroy();
        run.timeAxis.root.remove();
    }
    run.panes = [];
    run.gutter = [0, 0];
    configs.forEach(function (config, index) {
        var pane = makePane(run, index, config);
        run.paneList.appendChild(pane.root);
        run.panes.push(pane);
    });
    run.timeAxis = makeTimeAxis(run);
    run.paneList.appendChild(run.timeAxis.root);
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

// The run's panes for configs, as setPanes makes them, except that a pane
// whose configuration and place stay and that stale(config) does not call
// out is kept (the time axis is the run's own, below the last pane), only its list of channels to add made anew: a
// new computed channel draws its own pane, not every pane again.
function updatePanes(run, configs, stale) {
    var old = run.panes;
    run.configs = configs;
    var text = panesText(configs);
    putState(run.data.number + '.panes', text === panesText(defaultPanes(run)) ? null : text);
    var kept = configs.map(function (config, index) {
        var pane = old[index];
        if (pane && panesText([pane.config]) === panesText([config]) && !stale(config)) {
            old[index] = null;
            fillAddChoices(run, pane.add, config);
            return pane;
        }
        return null;
    });
    old.forEach(function (pane) {
        if (pane) {
            pane.chart.destroy();
            pane.root.remove();
        }
    });
    run.panes = [];
    configs.forEach(function (config, index) {
        var pane = kept[index] || makePane(run, index, config);
        run.paneList.appendChild(pane.root);
        run.panes.push(pane);
    });
    if (run.timeAxis) {
        run.paneList.appendChild(run.timeAxis.root);
    }
    queueMicrotask(function () {
        alignPanes(run);
    });
    if (run.row != null) {
        showRow(run, run.row, null);
    }
}

// The run's panes with pane index made anew from config; focus goes back
// to that pane's control.
function setPane(run, index, config, control) {
    var panes = run.configs.slice();
    panes[index] = config;
    setPanes(run, panes, {pane: index, control: control});
}
