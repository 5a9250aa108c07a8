// The run's statistics table (minimum, maximum, mean, last value and gaps of
// each column), which the page writer fills from every row: while a filter
// is on or a channel is computed, the page fills it anew from the rows the
// filters keep, with a line per computed channel.

// Figures of one column over the kept rows, as the page writer has them:
// extremes and mean over the finite values, the last kept row's value, and
// the kept rows whose value is not finite.
function columnFigures(values, keep) {
    var lo = Infinity, hi = -Infinity, sum = 0, count = 0, gaps = 0, last = NaN;
    for (var i = 0; i < values.length; i++) {
        if (keep && !keep[i]) {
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
    return {min: lo, max: hi, mean: count > 0 ? sum / count : NaN, values: count, last: last,
        gaps: gaps};
}

function drawStatistics(run) {
    var data = run.data;
    var section = document.getElementById(K.runSectionPrefix + data.number);
    var table = section ? section.querySelector('table.' + K.statisticsClass) : null;
    if (!table) {
        return;
    }
    if (!run.statistics) {
        var note = element('p', 'statistics-note');
        note.setAttribute('role', 'status');
        table.parentNode.insertBefore(note, table);
        run.statistics = {original: table.tBodies[0], note: note};
    }
    var keep = data.rowFilter.keep;
    if (keep === null && data.names.length === data.logged) {
        table.replaceChild(run.statistics.original, table.tBodies[0]);
        run.statistics.note.textContent = '';
        showStatistics(run);
        return;
    }
    var body = element('tbody');
    data.names.forEach(function (name, c) {
        var figures = columnFigures(data.columns[c], keep);
        var tr = element('tr');
        tr.appendChild(element('td', null, c >= data.logged ? title(run, c) + ' (computed)'
                                                            : title(run, c)));
        var cells = figures.values > 0 ? [formatValue(figures.min), formatValue(figures.max),
            formatValue(figures.mean)] : ['-', '-', '-'];
        cells.push(formatValue(figures.last), String(figures.gaps));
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
    showStatistics(run);
}
