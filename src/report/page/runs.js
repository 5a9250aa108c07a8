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
        // callback(channels, removed, from) after the filters or (channels
        // true) the computed channels from place from on changed; removed:
        // the place of a channel taken out, or -1.
        onRows: function (callback) {
            run.rowListeners.push(callback);
        },
        colours: COLOURS.slice(),
    };
}

function drawRun(data) {
    var charts = document.getElementById(K.chartsPrefix + data.number);
    var run = {data: data, charts: charts, panes: [], configs: [], gutter: [0, 0],
        rangeListeners: [], rowListeners: [], row: null};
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
    run.keptText = element('span', 'kept', keptText(data));
    tools.appendChild(add);
    tools.appendChild(reset);
    tools.appendChild(run.cursorText);
    tools.appendChild(run.rangeText);
    tools.appendChild(run.keptText);
    tools.appendChild(element('span', 'help',
                              'drag: zoom, wheel: zoom, Shift+drag: pan, arrows, + - Home End, ' +
                              'Esc: whole run, double-click: whole run, [ ]: jump'));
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
        columns: refreshShownColumns(run, []),
        unit: function (c) {
            return unitLabel(run, c);
        },
        decimals: function (c) {
            return unitDecimals(run, c);
        },
        rows: data.rows,
        rowFilter: data.rowFilter,
        header: data.header,
        lineEnd: data.lineEnd,
        rowText: function (i) {
            return rowText(data, i);
        },
    };
    run.view = seen;
    run.api = makeApi(run);
    // Before the views' own listener: they read the columns anew.
    run.rowListeners.push(function () {
        refreshShownColumns(run, seen.columns);
    });
    if (!window.kestruneViews) {
        return;
    }
    var container = document.getElementById(K.viewsPrefix + data.number);
    window.kestruneViews.attach(seen, container, run.api);
    // The channels and filters lead the views: they choose what the views show.
    container.insertBefore(makeFormulaPanel(run), container.firstChild);
    drawStatistics(run);
}

function failed(number, error) {
    var charts = document.getElementById(K.chartsPrefix + number);
    charts.appendChild(element('p', 'failed', 'The charts of this run could not be drawn: ' +
                               (error && error.message ? error.message : String(error))));
}
