// One run's frame: its tools above the panes, the first panes and zoom, and
// the hand-over to the views below (window.kestruneViews.attach).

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
    readUnits(run);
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
        // As shown: in the units the user chose (units.js).
        columns: run.shownColumns.slice(),
        unit: function (c) {
            return unitLabel(run, c);
        },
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
