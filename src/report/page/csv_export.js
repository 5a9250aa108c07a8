// The rows of the zoom range as CSV, in the log's own format.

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
