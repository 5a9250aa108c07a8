// The rows of the zoom range as CSV, in the log's own format.

function makeExport(view) {
    var run = view.run, api = view.api;
    var box = element('section', 'kv-view kv-export');
    box.appendChild(element('h3', 'kv-heading', 'Export'));
    var save = button('Save rows in range as CSV');
    var note = element('span', 'kv-note');
    var kept = element('input', 'kv-kept-only');
    kept.type = 'checkbox';
    kept.checked = api.getState('ek') === '1';
    var keptLabel = element('label', 'kv-kept-field');
    keptLabel.appendChild(kept);
    keptLabel.appendChild(document.createTextNode(' only the rows the filters keep'));
    box.appendChild(save);
    box.appendChild(note);
    box.appendChild(keptLabel);
    kept.addEventListener('change', function () {
        api.setState('ek', kept.checked ? '1' : null);
        drawExportNote(view);
    });
    save.addEventListener('click', function () {
        var range = api.range();
        var span = rowSpan(run, range[0], range[1]);
        download(latin1Blob(csvText(run, span[0], span[1], exportMask(view))),
                 logBaseName() + '_run' + run.number + '_ET' + formatValue(range[0]) + '-' +
                 formatValue(range[1]) + '.csv');
    });
    return {box: box, note: note, kept: kept};
}

// The filters' rows when the export is to keep to them and a filter is on.
function exportMask(view) {
    var f = view.run.rowFilter;
    return view.exporter && view.exporter.kept.checked && f && f.keep ? f.keep : null;
}

// The header line and the rows (those keep holds, when given), each with
// the log's own line end.
function csvText(run, first, end, keep) {
    var parts = [run.header, run.lineEnd];
    for (var i = first; i < end; i++) {
        if (!keep || keep[i]) {
            parts.push(run.rowText(i), run.lineEnd);
        }
    }
    return parts.join('');
}

function drawExportNote(view) {
    var range = view.api.range();
    var span = rowSpan(view.run, range[0], range[1]);
    var n = span[1] - span[0], keep = exportMask(view);
    if (keep) {
        n = 0;
        for (var i = span[0]; i < span[1]; i++) {
            n += keep[i];
        }
    }
    view.exporter.note.textContent = ' the header and ' + n + (n === 1 ? ' row' : ' rows') +
        (keep ? ' that the filters keep' : '') + ' with ET ' + formatValue(range[0]) + ' to ' +
        formatValue(range[1]) + ' s, as logged.';
}
