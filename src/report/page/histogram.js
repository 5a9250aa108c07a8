// The histogram of one column over the rows in the zoom range: the rows (or
// the seconds) per bin. Its bins are breakpoints as the cell table's are, and
// a row counts in the bin of its nearest breakpoint, so that a histogram of
// Load with the map's own breakpoints shows how many rows each map row gets.
// A row's time is the time until the next row, as the panes draw it held.
// Rows that the filters leave out are not counted.

function makeHistogram(view) {
    var run = view.run, api = view.api, names = run.names;
    var box = element('section', 'kv-view kv-histogram');
    box.appendChild(element('h3', 'kv-heading', 'Histogram'));
    var channel = columnSelect(names);
    var bins = element('input', 'kv-breakpoints');
    bins.type = 'text';
    bins.placeholder = 'automatic, or a list: 800, 1200, 1600';
    bins.spellcheck = false;
    var per = element('select', 'kv-measure');
    [['rows', 'Rows'], ['time', 'Time (s)']].forEach(function (m) {
        var option = element('option', null, m[1]);
        option.value = m[0];
        per.appendChild(option);
    });
    var copy = button('Copy');
    box.appendChild(controlRow([['Channel', channel], ['Bins', bins], ['Per bin', per]],
                               copy));
    var note = element('p', 'kv-note');
    var bars = element('div', 'kv-bars');
    var message = element('p', 'kv-message');
    message.setAttribute('role', 'status');
    box.appendChild(note);
    box.appendChild(bars);
    box.appendChild(message);

    channel.value = String(readIndex(api, 'hc', names.length, guessAxes(names)[1]));
    bins.value = api.getState('hb') || '';
    per.value = api.getState('hm') === 'time' ? 'time' : 'rows';
    bins.addEventListener('paste', function (event) {
        pasteBreakpoints(bins, event);
    });
    var histogram = {box: box, channel: channel, bins: bins, measure: per, note: note,
        bars: bars, message: message, result: null};
    [['hc', channel], ['hb', bins], ['hm', per]].forEach(function (pair) {
        pair[1].addEventListener('change', function () {
            var value = pair[1].value.trim();
            api.setState(pair[0], value === '' || (pair[0] === 'hm' && value === 'rows') ? null
                                                                                   : value);
            drawHistogram(view);
        });
    });
    copy.addEventListener('click', function () {
        if (histogram.result) {
            copyText(histogramText(histogram.result), function (ok) {
                message.textContent = ok ? 'Copied the histogram as tab-separated text.' :
                                           'The browser refused to copy.';
            });
        }
    });
    return histogram;
}

function computeHistogram(view) {
    var run = view.run, h = view.histogram;
    var c = Number(h.channel.value), time = h.measure.value === 'time';
    var problems = [];
    var bins = breakpointsFor(run, c, h.bins, problems, 'Bins');
    var range = view.api.range();
    var span = rowSpan(run, range[0], range[1]);
    var figures = new Float64Array(bins.length), rows = 0;
    if (bins.length > 0) {
        var k = breakpointIndexes(run, c, bins), keep = keptRows(run);
        for (var from = span[0]; from < span[1]; from += ROW_BLOCK) {
            rows += histogramBlock(figures, k, keep, time ? run.et : null, from,
                                   Math.min(span[1], from + ROW_BLOCK), run.rows);
        }
    }
    return {bins: bins, figures: Array.from(figures), measure: time ? 'time' : 'rows',
        column: c, range: range, rows: rows, problems: problems};
}

// Adds rows first to end - 1 to their bins (with et, the seconds each holds
// until the next row); gives how many it added.
function histogramBlock(figures, k, keep, et, first, end, total) {
    var indexes = k.indexes, gap = k.gap, rows = 0;
    for (var i = first; i < end; i++) {
        var b = indexes[i];
        if (b === gap || keep[i] === 0) {
            continue;
        }
        rows++;
        figures[b] += et === null ? 1 : i + 1 < total ? et[i + 1] - et[i] : 0;
    }
    return rows;
}

function histogramFigure(result, v) {
    return result.measure === 'time' ? v.toFixed(2) : String(v);
}

function histogramText(result) {
    var lines = result.bins.map(function (b, k) {
        return formatBreakpoint(b) + '\t' + histogramFigure(result, result.figures[k]);
    });
    return lines.join('\n') + '\n';
}

// One line per bin: its breakpoint, a bar and its figure, as text and as a
// border (which prints without the browser's background graphics).
function drawHistogram(view) {
    var run = view.run, h = view.histogram;
    var result = computeHistogram(view);
    h.result = result;
    var top = 0;
    result.figures.forEach(function (v) {
        top = Math.max(top, v);
    });
    var name = columnName(run, result.column);
    h.note.textContent = (result.measure === 'time' ? 'Seconds' : 'Rows') + ' per bin of ' +
        name + ', from ' + result.rows + ' rows' +
        (run.rowFilter && run.rowFilter.keep ? ' that the filters keep' : '') + ' with ET ' +
        formatValue(result.range[0]) +
        ' to ' + formatValue(result.range[1]) + ' s; a row counts in the bin of its nearest ' +
        'breakpoint' + (result.measure === 'time' ? ', for the time until the next row.' : '.');
    var list = element('table', 'kv-histogram-table');
    result.bins.forEach(function (b, k) {
        var tr = element('tr');
        var th = element('th', null, formatBreakpoint(b));
        th.scope = 'row';
        tr.appendChild(th);
        var cell = element('td', 'kv-bar-cell');
        var bar = element('span', 'kv-bar');
        bar.style.width = (top > 0 ? (100 * result.figures[k] / top) : 0).toFixed(1) + '%';
        bar.style.borderTopColor = (view.api.colours && view.api.colours[0]) || '#1f77b4';
        cell.appendChild(bar);
        tr.appendChild(cell);
        tr.appendChild(element('td', 'kv-bar-figure', histogramFigure(result,
                                                                      result.figures[k])));
        list.appendChild(tr);
    });
    h.bars.replaceChildren(list);
    h.message.textContent = result.problems.join(' ');
}
