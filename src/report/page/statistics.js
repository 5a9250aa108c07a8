// The run's statistics table (minimum, maximum, mean, last value and gaps of
// each column), which the page writer fills from every row: while a filter
// is on or a channel is computed, the page fills it anew from the rows the
// filters keep, with a line per computed channel.

// Figures of one column over the kept rows, as the page writer has them:
// extremes and mean over the finite values, the last kept row's value, and
// the kept rows whose value is not finite.
function columnFigures(values, keep) {
    var f = {min: Infinity, max: -Infinity, sum: 0, values: 0, last: NaN, gaps: 0};
    for (var from = 0; from < values.length; from += ROW_BLOCK) {
        figuresBlock(f, values, keep, from, Math.min(values.length, from + ROW_BLOCK));
    }
    f.mean = f.values > 0 ? f.sum / f.values : NaN;
    return f;
}

function figuresBlock(f, values, keep, first, end) {
    var lo = f.min, hi = f.max, sum = f.sum, count = f.values, gaps = f.gaps, last = f.last;
    for (var i = first; i < end; i++) {
        if (keep[i] === 0) {
            continue;
        }
        var v = values[i];
        last = v;
        if (!isFinite(v)) {
            gaps++;
            continue;
        }
        if (v < lo) {
            lo = v;
        }
        if (v > hi) {
            hi = v;
        }
        sum += v;
        count++;
    }
    f.min = lo;
    f.max = hi;
    f.sum = sum;
    f.values = count;
    f.gaps = gaps;
    f.last = last;
}

// The run's statistics table, with the note above it made the first time;
// null when the run has none.
function statisticsTable(run) {
    var section = document.getElementById(K.runSectionPrefix + run.data.number);
    var table = section ? section.querySelector('table.' + K.statisticsClass) : null;
    if (table && !run.statistics) {
        var note = element('p', 'statistics-note');
        note.setAttribute('role', 'status');
        table.parentNode.insertBefore(note, table);
        run.statistics = {original: table.tBodies[0], note: note};
    }
    return table;
}

// Whether the page writer's figures hold: no filter on, no channel.
function statisticsAsWritten(run) {
    return run.data.rowFilter.keep === null && run.data.names.length === run.data.logged;
}

// The table's lines from the figures of each column.
function showStatistics(run, table, figures) {
    var data = run.data, keep = data.rowFilter.keep;
    var body = element('tbody');
    figures.forEach(function (f, c) {
        var tr = element('tr');
        tr.appendChild(element('td', null, c >= data.logged ? title(run, c) + ' (computed)'
                                                            : title(run, c)));
        var cells = f.values > 0 ? [formatValue(f.min), formatValue(f.max), formatValue(f.mean)]
                                 : ['-', '-', '-'];
        cells.push(formatValue(f.last), String(f.gaps));
        cells.forEach(function (text) {
            tr.appendChild(element('td', null, text));
        });
        body.appendChild(tr);
    });
    table.replaceChild(body, table.tBodies[0]);
    run.statistics.note.textContent = keep === null ? 'Statistics of every row.' :
        'Statistics of the ' + data.rowFilter.kept.toLocaleString('en-US') + ' of ' +
        data.rows.toLocaleString('en-US') + ' rows that the filters keep.';
    // In the units shown (units.js).
    statisticsInUnits(run);
}

// The statistics at once (as the page opens).
function drawStatistics(run) {
    var table = statisticsTable(run);
    if (!table || statisticsAsWritten(run)) {
        statisticsInUnits(run);
        return;
    }
    var data = run.data;
    showStatistics(run, table, data.columns.map(function (values) {
        return columnFigures(values, keptRows(data));
    }));
}

// The statistics after a change, once the views have followed it (after the
// frames of their table and scatter), a column per task so that the page
// answers meanwhile; a change before they are done starts them again.
function statisticsLater(run) {
    var generation = (run.statisticsGeneration || 0) + 1;
    run.statisticsGeneration = generation;
    run.statisticsPending = true;
    var data = run.data, figures = [];
    function next() {
        if (run.statisticsGeneration !== generation) {
            return;
        }
        var table = statisticsTable(run);
        if (table && !statisticsAsWritten(run) && figures.length < data.columns.length) {
            figures.push(columnFigures(data.columns[figures.length], keptRows(data)));
            setTimeout(next, 0);
            return;
        }
        if (table && statisticsAsWritten(run)) {
            table.replaceChild(run.statistics.original, table.tBodies[0]);
            run.statistics.note.textContent = '';
            statisticsInUnits(run);
        } else if (table) {
            showStatistics(run, table, figures);
        }
        run.statisticsPending = false;
        if (run.rowTimings) {
            run.rowTimings.statisticsAt = performance.now();
        }
    }
    requestAnimationFrame(function () {
        requestAnimationFrame(function () {
            setTimeout(next, 0);
        });
    });
}
