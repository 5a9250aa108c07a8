// The live page: the rows of the log as kestrune-report takes them from the
// file, pushed over Server-Sent Events ("events", beside the page), drawn by
// uPlot in panes over ET as the report page draws them.
//
// Each run's rows are kept as the report keeps them: one Float64Array per
// column (NaN for a gap), grown by doubling, so the memory is proportional to
// the rows taken. The charts show a window of the last seconds (or the whole
// run) and follow the newest row; a drag, the wheel or "Pause" stops the
// window where it is while the rows go on coming in, and "Follow" goes back to
// the newest row. Readouts show the newest value of the channels the user
// picks, coloured (and, when the user switches it on, a beep) while a value is
// beyond the thresholds the user typed. The window, the panes and the readouts
// are kept in the page's address (its fragment).
//
// The script is the files both pages share (see src/report/CMakeLists.txt),
// then this one: the rows are picked per pixel, found by ET, labelled and
// coloured as the report's.

// No row for this long (ms) is said on the page: the logger stopped, or
// the cable is lost.
var STALL_MS = 2000;
var BEEP_EVERY_MS = 1000;
// The live rows' ET is in hundredths: no step below 0.01 s.
var WINDOW_INCRS = TIME_INCRS.slice(TIME_INCRS.indexOf(0.01));
var WINDOWS = [{key: '30', label: '30 s', seconds: 30}, {key: '120', label: '2 min', seconds: 120},
    {key: '600', label: '10 min', seconds: 600}, {key: 'all', label: 'whole run', seconds: 0}];
// When each of the last rows was first drawn, for the tests and the
// latency benchmark: [run, LogID, ms since the epoch] per row. The frames,
// the draws and the time they took are counted for the benchmark too.
var SHOWN_ROWS = 8192;

var live = {
    log: '',
    runs: [],
    run: null,
    status: null,
    ended: false,
    connections: 0,
    frames: 0,
    draws: 0,
    drawMs: 0,
    // The benchmark's: a draw on every frame, new rows or not.
    everyFrame: false,
    beeps: 0,
    following: true,
    span: 30,
    min: 0,
    max: 0,
    panes: [],
    readouts: [],
    shown: new Float64Array(SHOWN_ROWS * 3),
    shownCount: 0,
};
window.kestruneLive = live;

function button(className, text, title) {
    var b = element('button', className, text);
    b.type = 'button';
    if (title) {
        b.title = title;
    }
    return b;
}


// ---- The rows.

function makeRun(number, names, header) {
    var capacity = 1024;
    var run = {number: number, names: names.slice(2), header: header, count: 0,
        capacity: capacity, ids: new Float64Array(capacity), et: new Float64Array(capacity),
        columns: [], summaries: [], texts: new Map(), replays: 0};
    for (var c = 0; c < run.names.length; c++) {
        run.columns.push(new Float64Array(capacity));
        run.summaries.push({lo: new Int32Array(capacity / BLOCK),
            hi: new Int32Array(capacity / BLOCK), gap: new Int32Array(capacity / BLOCK)});
    }
    return run;
}

function grownIndexes(array, size) {
    var bigger = new Int32Array(size);
    bigger.set(array);
    return bigger;
}

// The first minimum, first maximum and first gap of each column in the
// block of rows that ends at the run's count, so that a long stretch is
// summed up block by block.
function summariseBlock(run) {
    var b = run.count / BLOCK - 1;
    for (var c = 0; c < run.columns.length; c++) {
        extremes(run.columns[c], null, b * BLOCK, (b + 1) * BLOCK, found);
        var summary = run.summaries[c];
        summary.lo[b] = found.lo;
        summary.hi[b] = found.hi;
        summary.gap[b] = found.gap;
    }
}

function grown(array, capacity) {
    var bigger = new Float64Array(capacity);
    bigger.set(array);
    return bigger;
}

function addRow(run, row) {
    if (run.count === run.capacity) {
        run.capacity *= 2;
        run.ids = grown(run.ids, run.capacity);
        run.et = grown(run.et, run.capacity);
        for (var k = 0; k < run.columns.length; k++) {
            run.columns[k] = grown(run.columns[k], run.capacity);
            var summary = run.summaries[k];
            summary.lo = grownIndexes(summary.lo, run.capacity / BLOCK);
            summary.hi = grownIndexes(summary.hi, run.capacity / BLOCK);
            summary.gap = grownIndexes(summary.gap, run.capacity / BLOCK);
        }
    }
    var i = run.count;
    run.ids[i] = row[0];
    run.et[i] = row[1];
    for (var c = 0; c < run.columns.length; c++) {
        var v = row[c + 2];
        if (typeof v === 'number') {
            run.columns[c][i] = v;
        } else {
            // A gap (nan or inf in the log) breaks the line.
            run.columns[c][i] = NaN;
            run.texts.set(i * run.columns.length + c, v == null ? 'gap' : String(v));
        }
    }
    run.count = i + 1;
    if (run.count % BLOCK === 0) {
        summariseBlock(run);
    }
}

function runByNumber(number) {
    for (var r = 0; r < live.runs.length; r++) {
        if (live.runs[r].number === number) {
            return live.runs[r];
        }
    }
    return null;
}

// Column c of row i as the log shows it (-1: ET).
function cellText(run, i, c) {
    if (c < 0) {
        return hundredths(run.et[i]);
    }
    var v = run.columns[c][i];
    if (v === v) {
        return hundredths(v);
    }
    var text = run.texts.get(i * run.columns.length + c);
    return text === undefined ? '' : text;
}

// ---- Labels.

// ET as m:ss (or h:mm:ss), whole seconds, once the run has grown ten minutes
// long: the report's labels are fixed by a run's length, the live page's
// follow the run as it grows.
function etLabel(v, decimals) {
    if (!(live.run && live.run.count && live.run.et[live.run.count - 1] >= 600)) {
        return grouped(v, decimals);
    }
    var t = Math.abs(v);
    var h = Math.floor(t / 3600);
    var m = Math.floor((t - h * 3600) / 60);
    var s = Math.floor(t - h * 3600 - m * 60);
    var text = (h ? h + ':' + (m < 10 ? '0' : '') + m : String(m)) + ':' + (s < 10 ? '0' : '') +
               s;
    return (v < 0 ? '-' : '') + text;
}

function windowEtLabels(u, splits, axisIdx, space, incr) {
    var decimals = decimalsFor(incr);
    return splits.map(function (v) {
        return etLabel(v, decimals);
    });
}

// ---- The page's parts.

var body = document.body;
var heading = element('h1', null, 'Live view');
var statusLine = element('p', 'live-status');
statusLine.setAttribute('role', 'status');
var stateText = element('span', 'live-state', 'Connecting to kestrune-report...');
var behindText = element('span', 'live-behind', '');
var skippedText = element('span', 'live-skipped skipped', '');
var stallText = element('span', 'live-stall', '');
[stateText, behindText, skippedText, stallText].forEach(function (part) {
    statusLine.appendChild(part);
});
var runText = element('p', 'live-run', 'No run yet: the view starts at the next header.');
var noteText = element('p', 'live-note note', '');
var header = element('header');
header.appendChild(heading);
header.appendChild(statusLine);
header.appendChild(runText);
header.appendChild(noteText);
body.appendChild(header);

var readoutTools = element('div', 'run-tools live-readout-tools');
var addReadout = element('select', 'add-readout');
addReadout.setAttribute('aria-label', 'Add a readout');
var soundLabel = element('label', 'sound');
var soundBox = element('input');
soundBox.type = 'checkbox';
soundLabel.appendChild(soundBox);
soundLabel.appendChild(document.createTextNode(' beep on warnings'));
readoutTools.appendChild(addReadout);
readoutTools.appendChild(soundLabel);
readoutTools.appendChild(element('span', 'help',
                                 'a readout warns (colour) below its low or above its high ' +
                                 'value'));
var readoutList = element('div', 'readouts');
body.appendChild(readoutTools);
body.appendChild(readoutList);

var tools = element('div', 'run-tools live-tools');
var windowChoice = element('select', 'window-choice');
windowChoice.setAttribute('aria-label', 'Seconds shown');
WINDOWS.forEach(function (w) {
    windowChoice.appendChild(new Option(w.label, w.key));
});
var followButton = button('follow', 'Pause', 'Pause the charts here (the rows go on coming in)');
var addPane = button('add-pane', 'Add pane');
var rangeText = element('span', 'range', '');
var pausedText = element('span', 'paused', '');
var cursorText = element('span', 'cursor-et', 'ET --');
[windowChoice, followButton, addPane, cursorText, rangeText, pausedText].forEach(function (e) {
    tools.appendChild(e);
});
tools.appendChild(element('span', 'help',
                          'drag: zoom, wheel: zoom, Shift+drag: pan, arrows (each pauses); ' +
                          'Esc or End: follow'));
var charts = element('div', 'charts');
var paneList = element('div', 'panes');
paneList.tabIndex = 0;
paneList.setAttribute('role', 'region');
paneList.setAttribute('aria-label', 'Charts (arrow keys pan, + and - zoom, End follows)');
charts.appendChild(tools);
charts.appendChild(paneList);
body.appendChild(charts);

// ---- The window of ET shown.

function firstEt() {
    return live.run && live.run.count ? live.run.et[0] : 0;
}

function lastEt() {
    return live.run && live.run.count ? live.run.et[live.run.count - 1] : 0;
}

// While following: the last span seconds up to the newest row (the whole
// run for span 0).
function followedRange() {
    var first = firstEt(), max = lastEt();
    if (!live.span) {
        return max > first ? [first, max] : [first, first + 1];
    }
    // A run shorter than the window fills it from the left.
    return max - first < live.span ? [first, first + live.span] : [max - live.span, max];
}

var dirty = true;
var pausedRows = 0;

function setFollowing(following) {
    live.following = following;
    pausedRows = 0;
    followButton.textContent = following ? 'Pause' : 'Follow';
    followButton.title = following ? 'Pause the charts here (the rows go on coming in)'
                                   : 'Follow the newest row again (End)';
    pausedText.textContent = following ? '' : 'paused';
    dirty = true;
}

// Shows ET min to max and pauses; kept inside the run.
function showRange(min, max) {
    if (!(max > min) || !live.run || !live.run.count) {
        return;
    }
    var lo = firstEt(), hi = Math.max(lastEt(), lo + 1);
    var span = max - min;
    if (span >= hi - lo) {
        min = lo;
        max = hi;
    } else if (min < lo) {
        min = lo;
        max = lo + span;
    } else if (max > hi) {
        max = hi;
        min = hi - span;
    }
    live.min = min;
    live.max = max;
    if (live.following) {
        setFollowing(false);
    }
    dirty = true;
}

function zoomBy(factor, centre) {
    if (centre == null || !(centre >= live.min && centre <= live.max)) {
        centre = (live.min + live.max) / 2;
    }
    showRange(centre - (centre - live.min) * factor, centre + (live.max - centre) * factor);
}

function panBy(fraction) {
    var shift = (live.max - live.min) * fraction;
    showRange(live.min + shift, live.max + shift);
}

function chooseWindow(key) {
    var chosen = WINDOWS[0];
    WINDOWS.forEach(function (w) {
        if (w.key === key) {
            chosen = w;
        }
    });
    windowChoice.value = chosen.key;
    live.span = chosen.seconds;
    putState('window', chosen.key === WINDOWS[0].key ? null : chosen.key);
    setFollowing(true);
}

windowChoice.addEventListener('change', function () {
    chooseWindow(windowChoice.value);
});
followButton.addEventListener('click', function () {
    if (live.following) {
        var range = followedRange();
        live.min = range[0];
        live.max = range[1];
        setFollowing(false);
    } else {
        setFollowing(true);
    }
});
paneList.addEventListener('keydown', function (event) {
    var tag = event.target.tagName;
    if (tag === 'SELECT' || tag === 'INPUT') {
        return;
    }
    var centre = live.cursorRow == null || !live.run ? null : live.run.et[live.cursorRow];
    switch (event.key) {
    case 'ArrowLeft':
        panBy(-0.1);
        break;
    case 'ArrowRight':
        panBy(0.1);
        break;
    case '+':
    case '=':
        zoomBy(0.5, centre);
        break;
    case '-':
    case '_':
        zoomBy(2, centre);
        break;
    case 'Home':
        showRange(firstEt(), firstEt() + (live.max - live.min));
        break;
    case 'End':
    case 'Escape':
        setFollowing(true);
        break;
    default:
        return;
    }
    event.preventDefault();
});

// ---- Panes.

function defaultPanes(run) {
    return run.names.map(function (name, c) {
        return [c];
    });
}

function panesText(configs) {
    return configs.length ? configs.map(function (columns) {
        return columns.join('+');
    }).join(',') : 'none';
}

function parsePanes(run, text) {
    if (text === 'none') {
        return [];
    }
    var count = run.names.length;
    var fits = true;
    var configs = text.split(',').map(function (part) {
        return (part === '' ? [] : part.split('+').map(Number)).filter(function (c, at, all) {
            var good = c >= 0 && c < count && Math.floor(c) === c;
            fits = fits && good;
            return good && all.indexOf(c) === at;
        });
    });
    // Panes saved for a run of other columns: one per column instead.
    return fits ? configs : defaultPanes(run);
}

function plotWidth() {
    return Math.max(200, charts.clientWidth - SIDE_WIDTH - 4);
}

function paneData(pane, min, max, width) {
    var run = live.run;
    var rows = pickRows(run.et.subarray(0, run.count), pane.columns.map(function (c) {
        return run.columns[c];
    }), min, max, width, pane.columns.map(function (c) {
        return run.summaries[c];
    }));
    return [valuesAt(run.et, rows)].concat(pane.columns.map(function (c) {
        return valuesAt(run.columns[c], rows);
    }));
}

// Lines the panes' plots up: each side as wide as the widest pane's.
var gutter = [0, 0];

function alignPanes() {
    var left = 0, right = 0;
    live.panes.forEach(function (pane) {
        left = Math.max(left, sideSize(pane.chart, 3));
        right = Math.max(right, sideSize(pane.chart, 1));
    });
    if (left !== gutter[0] || right !== gutter[1]) {
        gutter = [left, right];
        live.panes.forEach(function (pane) {
            pane.chart.setSize({width: pane.chart.width, height: pane.chart.height});
        });
    }
}

function setPanes(configs) {
    var run = live.run;
    live.configs = configs;
    var text = panesText(configs);
    putState('panes', text === panesText(defaultPanes(run)) ? null : text);
    live.panes.forEach(function (pane) {
        pane.chart.destroy();
        pane.root.remove();
    });
    live.panes = [];
    gutter = [0, 0];
    configs.forEach(function (columns, index) {
        var pane = makePane(run, index, columns, index === configs.length - 1);
        paneList.appendChild(pane.root);
        live.panes.push(pane);
    });
    dirty = true;
}

function setPane(index, columns) {
    var configs = live.configs.slice();
    configs[index] = columns;
    setPanes(configs);
}

function makePane(run, index, columns, last) {
    var pane = {columns: columns, index: index, values: []};
    var frame = paneFrame(index), root = frame.root, side = frame.side, plot = frame.plot;
    pane.root = root;
    columns.forEach(function (c, k) {
        var line = element('div', 'channel');
        var swatch = element('span', 'swatch');
        swatch.style.borderColor = colourOf(c);
        line.appendChild(swatch);
        line.appendChild(element('span', 'name', run.names[c]));
        var value = element('span', 'value', '');
        line.appendChild(value);
        pane.values.push({element: value, column: c});
        var remove = button('remove', '\u00d7', 'Take ' + run.names[c] + ' out of this pane');
        remove.setAttribute('aria-label', remove.title);
        remove.addEventListener('click', function () {
            setPane(index, columns.filter(function (x, at) {
                return at !== k;
            }));
        });
        line.appendChild(remove);
        side.appendChild(line);
    });
    var paneTools = element('div', 'pane-tools');
    var add = element('select', 'add');
    add.setAttribute('aria-label', 'Add a channel to pane ' + (index + 1));
    add.appendChild(new Option('+ channel', ''));
    run.names.forEach(function (name, c) {
        if (columns.indexOf(c) < 0) {
            add.appendChild(new Option(name, String(c)));
        }
    });
    add.addEventListener('change', function () {
        if (add.value !== '') {
            setPane(index, columns.concat([Number(add.value)]));
        }
    });
    paneTools.appendChild(add);
    var drop = button('drop', '\u2212 pane');
    drop.setAttribute('aria-label', 'Remove pane ' + (index + 1));
    drop.addEventListener('click', function () {
        setPanes(live.configs.filter(function (p, at) {
            return at !== index;
        }));
    });
    paneTools.appendChild(drop);
    side.appendChild(paneTools);

    var axisColour = styleColour('--axis', '#444');
    var gridColour = styleColour('--grid', 'rgba(0,0,0,0.08)');
    var stepped = uPlot.paths.stepped({align: 1});
    var series = [{}];
    var axes = [{scale: 'x', show: last, stroke: axisColour, font: FONT, size: X_AXIS_HEIGHT,
        gap: 3, ticks: {size: 4, stroke: gridColour}, grid: {stroke: gridColour, width: 1},
        values: windowEtLabels, space: 60, incrs: WINDOW_INCRS}];
    var scales = {x: {time: false}};
    columns.forEach(function (c, k) {
        var scale = 'y' + k;
        scales[scale] = {};
        series.push({label: run.names[c], scale: scale, stroke: colourOf(c), width: 1,
            paths: stepped, points: {show: false}});
        axes.push({scale: scale, side: k % 2 === 0 ? 3 : 1, stroke: colourOf(c), font: FONT,
            size: axisSize, gap: 3, space: 18, values: valueLabels,
            ticks: {size: 4, stroke: gridColour}, grid: {show: k === 0, stroke: gridColour,
                width: 1}});
    });
    var range = live.following ? followedRange() : [live.min, live.max];
    var width = plotWidth();
    var opts = {
        width: width,
        height: Math.max(LANE_HEIGHT, 18 * columns.length + 26) + (last ? X_AXIS_HEIGHT : 0),
        scales: scales,
        series: series,
        axes: axes,
        legend: {show: false},
        padding: [7, function (u) {
            return Math.max(0, gutter[1] - sideSize(u, 1)) + 12;
        }, last ? 0 : 7, function (u) {
            return Math.max(0, gutter[0] - sideSize(u, 3)) + 4;
        }],
        cursor: dragCursor(function () {
            setFollowing(true);
        }),
        hooks: {
            setSelect: [selectHook(showRange)],
            setCursor: [function (u) {
                if (u.cursor.left == null || u.cursor.left < 0 || !live.run.count) {
                    live.cursorRow = null;
                } else {
                    live.cursorRow = nearestRow(live.run.et.subarray(0, live.run.count),
                                           u.posToVal(u.cursor.left, 'x'));
                }
                showLegends(u);
            }],
        }
    };
    var u = new uPlot(opts, paneData(pane, range[0], range[1], width), plot);
    u.setScale('x', {min: range[0], max: range[1]});
    pane.chart = u;
    // The wheel and a pan drag stop the window where it is.
    bindPan(u, function (factor, centre) {
        if (live.following) {
            var followed = followedRange();
            live.min = followed[0];
            live.max = followed[1];
        }
        zoomBy(factor, centre);
    }, showRange, function () {
        return [u.scales.x.min, u.scales.x.max];
    });
    return pane;
}

// The legends show the row under the cursor, or else the newest row; the
// other panes' cursors go to the same ET.
function showLegends(from) {
    var run = live.run;
    if (!run || !run.count) {
        return;
    }
    var i = live.cursorRow == null ? run.count - 1 : live.cursorRow;
    cursorText.textContent = (live.cursorRow == null ? 'newest ET ' : 'ET ') +
                             hundredths(run.et[i]) + ' s';
    live.panes.forEach(function (pane) {
        pane.values.forEach(function (entry) {
            entry.element.textContent = cellText(run, i, entry.column);
        });
        if (from && pane.chart !== from) {
            var x = live.cursorRow == null ? -10 : pane.chart.valToPos(run.et[i], 'x');
            pane.chart.setCursor({left: x >= 0 && x <= pane.chart.bbox.width / devicePixelRatio
                                            ? x : -10, top: 0}, false);
        }
    });
}

addPane.addEventListener('click', function () {
    if (live.run) {
        setPanes(live.configs.concat([[]]));
    }
});

// ---- Readouts.

var audio = null;
var lastBeep = -Infinity;

soundBox.addEventListener('change', function () {
    if (soundBox.checked && !audio && window.AudioContext) {
        // Made on the user's click, as browsers let a page play sound.
        audio = new AudioContext();
    }
    if (audio && soundBox.checked) {
        audio.resume();
    }
});

function beep() {
    live.beeps++;
    if (!audio) {
        return;
    }
    var tone = audio.createOscillator();
    var gain = audio.createGain();
    tone.frequency.value = 880;
    gain.gain.value = 0.2;
    tone.connect(gain);
    gain.connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + 0.15);
}

// "2:90:110,5::0.5": each readout's column, low and high warning values
// (empty for none).
function readoutsText() {
    return live.readouts.map(function (r) {
        return r.column + ':' + (isFinite(r.low) ? r.low : '') + ':' +
               (isFinite(r.high) ? r.high : '');
    }).join(',');
}

function thresholdOf(text) {
    var v = text === '' || text == null ? NaN : Number(text);
    return isFinite(v) ? v : NaN;
}

function makeReadout(run, column, low, high) {
    var r = {column: column, low: low, high: high, warning: false};
    var root = element('div', 'readout');
    root.style.borderLeftColor = colourOf(column);
    var top = element('div', 'readout-top');
    top.appendChild(element('span', 'name', run.names[column]));
    var remove = button('remove', '\u00d7', 'Remove the readout of ' + run.names[column]);
    remove.setAttribute('aria-label', remove.title);
    remove.addEventListener('click', function () {
        live.readouts.splice(live.readouts.indexOf(r), 1);
        root.remove();
        putState('readouts', readoutsText());
        fillReadoutChoice();
    });
    top.appendChild(remove);
    root.appendChild(top);
    r.value = element('div', 'readout-value', '--');
    root.appendChild(r.value);
    var limits = element('div', 'readout-limits');
    [['low', 'below'], ['high', 'above']].forEach(function (pair) {
        var label = element('label', null, 'warn ' + pair[1] + ' ');
        var input = element('input', pair[0]);
        input.type = 'number';
        input.step = 'any';
        input.value = isFinite(r[pair[0]]) ? String(r[pair[0]]) : '';
        input.setAttribute('aria-label', 'Warn when ' + run.names[column] + ' is ' + pair[1]);
        input.addEventListener('change', function () {
            r[pair[0]] = thresholdOf(input.value);
            putState('readouts', readoutsText());
            showReadout(r);
        });
        label.appendChild(input);
        limits.appendChild(label);
    });
    root.appendChild(limits);
    r.root = root;
    return r;
}

function showReadout(r) {
    var run = live.run;
    if (!run || !run.count) {
        return;
    }
    var i = run.count - 1;
    var v = run.columns[r.column][i];
    r.value.textContent = cellText(run, i, r.column);
    var warning = v < r.low || v > r.high;
    if (warning !== r.warning) {
        r.warning = warning;
        r.root.classList.toggle('warning', warning);
    }
}

function fillReadoutChoice() {
    addReadout.textContent = '';
    addReadout.appendChild(new Option('+ readout', ''));
    if (!live.run) {
        return;
    }
    live.run.names.forEach(function (name, c) {
        var taken = live.readouts.some(function (r) {
            return r.column === c;
        });
        if (!taken) {
            addReadout.appendChild(new Option(name, String(c)));
        }
    });
}

function setReadouts(list) {
    readoutList.textContent = '';
    live.readouts = list.map(function (entry) {
        var r = makeReadout(live.run, entry[0], entry[1], entry[2]);
        readoutList.appendChild(r.root);
        showReadout(r);
        return r;
    });
    fillReadoutChoice();
}

function parseReadouts(run, text) {
    var taken = [];
    if (!text) {
        return [];
    }
    return text.split(',').map(function (part) {
        var fields = part.split(':');
        return [Number(fields[0]), thresholdOf(fields[1]), thresholdOf(fields[2])];
    }).filter(function (entry) {
        var c = entry[0];
        var fits = c >= 0 && c < run.names.length && Math.floor(c) === c &&
                   taken.indexOf(c) < 0;
        taken.push(c);
        return fits;
    });
}

addReadout.addEventListener('change', function () {
    if (addReadout.value === '' || !live.run) {
        return;
    }
    var r = makeReadout(live.run, Number(addReadout.value), NaN, NaN);
    live.readouts.push(r);
    readoutList.appendChild(r.root);
    showReadout(r);
    putState('readouts', readoutsText());
    fillReadoutChoice();
});

// ---- The runs as they come.

function sameNames(a, b) {
    return a && b && a.length === b.length && a.every(function (name, k) {
        return name === b[k];
    });
}

function showRun(run) {
    var before = live.run;
    live.run = run;
    live.cursorRow = null;
    runText.textContent = 'Run ' + run.number + ' of this view: ' + run.names.length +
                          ' channels';
    // The panes and readouts stay as they are for a run of the same
    // columns (the logger started again with the same config.txt).
    if (before && sameNames(before.names, run.names)) {
        setFollowing(true);
        return;
    }
    var saved = state.get('panes');
    setPanes(saved != null ? parsePanes(run, saved) : defaultPanes(run));
    setReadouts(parseReadouts(run, state.get('readouts')));
    setFollowing(true);
}

function onRun(data) {
    var run = runByNumber(data.run);
    if (run) {
        // A new connection replays the run from its header.
        run.count = 0;
        run.texts.clear();
        run.replays++;
    } else {
        run = makeRun(data.run, data.names, data.header);
        live.runs.push(run);
    }
    showRun(run);
}

var rowClock = {ms: -1, at: 0};

function onRows(data) {
    var run = runByNumber(data.run);
    if (!run) {
        return;
    }
    for (var k = 0; k < data.rows.length; k++) {
        addRow(run, data.rows[k]);
    }
    if (!live.following) {
        pausedRows += data.rows.length;
    }
    rowClock = {ms: 0, at: performance.now()};
    dirty = true;
}

var STATES = {
    waiting: 'Waiting for the log to appear (start the logger)',
    following: 'Following the log',
    shrunk: 'The log got shorter: followed again from its start',
    replaced: 'The log was replaced by another file: followed again from its start',
    ended: 'The view has ended.',
};

function onStatus(data) {
    live.status = data;
    // -1: no row yet.
    rowClock = {ms: Number(data.lastRowMs), at: performance.now()};
    if ((data.state === 'shrunk' || data.state === 'replaced') && live.run) {
        // The state lasts a moment; what happened stays said.
        noteText.textContent = STATES[data.state] + ' at ' + new Date().toLocaleTimeString() +
                               '.';
    }
    if (data.state === 'ended') {
        end('The view has ended: kestrune-report stopped.', true);
        return;
    }
    stateText.textContent = (STATES[data.state] || data.state) + '.';
    var behind = data.size - data.read;
    behindText.textContent = behind > 0 ? grouped(behind, 0) + ' bytes behind the file.'
                                        : 'Up to date with the file.';
    skippedText.textContent = data.skipped > 0
        ? data.skipped + (data.skipped === 1 ? ' damaged line' : ' damaged lines') +
          ' skipped (the first is line ' + data.firstSkippedLine + ').'
        : '';
    showStall();
}

function showStall() {
    var since = rowClock.ms + (performance.now() - rowClock.at);
    var stalled = !live.ended && live.run !== null && live.status !== null &&
                  live.status.state !== 'waiting' && rowClock.ms >= 0 && since >= STALL_MS;
    stallText.textContent = stalled ? 'No row for ' + Math.floor(since / 1000) +
                                      ' s: the logger stopped, or the cable is lost?'
                                    : '';
    statusLine.classList.toggle('stalled', stalled);
}

var source = null;

// The view has ended: for good (closed), or until EventSource, which
// tries again by itself, is answered again (a tab the server dropped gets
// the run replayed).
function end(text, closed) {
    live.ended = true;
    if (closed && source) {
        source.close();
    }
    stateText.textContent = text;
    behindText.textContent = '';
    stallText.textContent = '';
    statusLine.classList.remove('stalled');
    statusLine.classList.add('ended');
}

function listen(name, handler) {
    source.addEventListener(name, function (event) {
        var data;
        try {
            data = JSON.parse(event.data);
        } catch (error) {
            return;
        }
        handler(data);
    });
}

function connect() {
    source = new EventSource('events');
    listen('hello', function (data) {
        live.connections++;
        live.log = String(data.log || '');
        live.ended = false;
        statusLine.classList.remove('ended');
        heading.textContent = live.log + ' - live';
        document.title = live.log + ' - kestrune-report live';
        stateText.textContent = 'Connected.';
    });
    listen('run', onRun);
    listen('rows', onRows);
    listen('status', onStatus);
    source.addEventListener('error', function () {
        if (live.ended && source.readyState !== EventSource.CLOSED) {
            return;
        }
        var closed = source.readyState === EventSource.CLOSED;
        end(closed ? 'The view has ended: the connection to kestrune-report is gone.'
                   : 'The view has ended: the connection to kestrune-report is gone ' +
                     '(trying again).', closed);
    });
}

// ---- Drawing, once per frame when something changed.

function noteShown(run, from, to, at) {
    for (var i = from; i < to; i++) {
        var k = (live.shownCount % SHOWN_ROWS) * 3;
        live.shown[k] = run.number;
        live.shown[k + 1] = run.ids[i];
        live.shown[k + 2] = at;
        live.shownCount++;
    }
}

var drawnRows = {run: null, count: 0};

function draw() {
    var run = live.run;
    if (!run) {
        return;
    }
    var started = performance.now();
    var range = live.following ? followedRange() : [live.min, live.max];
    if (live.following) {
        live.min = range[0];
        live.max = range[1];
    }
    var width = plotWidth();
    live.panes.forEach(function (pane) {
        var u = pane.chart;
        u.batch(function () {
            u.setData(paneData(pane, range[0], range[1], width), false);
            u.setScale('x', {min: range[0], max: range[1]});
        });
    });
    alignPanes();
    rangeText.textContent = 'ET ' + range[0].toFixed(2) + ' to ' + range[1].toFixed(2) + ' s';
    pausedText.textContent = live.following ? ''
                                            : 'paused, ' + pausedRows + ' rows since';
    showLegends(null);
    live.readouts.forEach(showReadout);
    var at = performance.timeOrigin + performance.now();
    if (drawnRows.run !== run) {
        drawnRows = {run: run, count: 0};
    }
    if (run.count < drawnRows.count) {
        drawnRows.count = 0;
    }
    noteShown(run, drawnRows.count, run.count, at);
    drawnRows.count = run.count;
    live.draws++;
    live.drawMs += performance.now() - started;
}

function warnings() {
    var any = live.readouts.some(function (r) {
        return r.warning;
    });
    var now = performance.now();
    if (any && soundBox.checked && now - lastBeep >= BEEP_EVERY_MS) {
        lastBeep = now;
        beep();
    }
}

function frame() {
    live.frames++;
    if (dirty || live.everyFrame) {
        dirty = false;
        draw();
    }
    warnings();
    requestAnimationFrame(frame);
}

window.addEventListener('resize', function () {
    var width = plotWidth();
    live.panes.forEach(function (pane) {
        pane.chart.setSize({width: width, height: pane.chart.height});
    });
    dirty = true;
});

live.showRange = showRange;
// A new connection, as EventSource makes after the server dropped it.
live.reconnect = function () {
    source.close();
    connect();
};
live.valueText = cellText;
live.follow = function () {
    setFollowing(true);
};
chooseWindow(state.get('window'));
fillReadoutChoice();
connect();
setInterval(showStall, 250);
requestAnimationFrame(frame);
