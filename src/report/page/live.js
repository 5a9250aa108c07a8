// The live page: the rows of the log as the logger writes them, pushed by
// kestrune-report --live over Server-Sent Events (docs/live.md).
//
// A first page that prints what it gets; the charts and readouts build on it.
(function () {
    'use strict';

    var live = {runs: [], rows: 0, status: null, ended: false};
    // What the page's tests read.
    window.kestruneLive = live;

    function line(className, text) {
        var p = document.createElement('p');
        p.className = className;
        p.textContent = text;
        document.getElementById('live-lines').appendChild(p);
    }

    var source = new EventSource('events');
    source.addEventListener('hello', function (e) {
        var hello = JSON.parse(e.data);
        document.title = hello.log + ' - kestrune-report --live';
        document.getElementById('live-log').textContent = hello.log;
    });
    source.addEventListener('run', function (e) {
        var run = JSON.parse(e.data);
        live.runs.push({run: run.run, names: run.names, rows: []});
        line('live-run', 'Run ' + run.run + ': ' + run.header);
    });
    source.addEventListener('rows', function (e) {
        var batch = JSON.parse(e.data);
        var run = live.runs[live.runs.length - 1];
        batch.rows.forEach(function (row) {
            if (run) {
                run.rows.push(row);
            }
            live.rows += 1;
            line('live-row', row.join(', '));
        });
    });
    source.addEventListener('status', function (e) {
        var status = JSON.parse(e.data);
        live.status = status;
        var text = status.state + ', ' + (status.size - status.read) + ' bytes behind';
        if (status.skipped > 0) {
            text += ', ' + status.skipped + ' lines skipped (the first at line ' +
                status.firstSkippedLine + ')';
        }
        if (status.lastRowMs >= 2000) {
            text += ', no row for ' + Math.round(status.lastRowMs / 1000) + ' s';
        }
        if (status.state === 'ended') {
            live.ended = true;
            text = 'The live view has ended.';
            source.close();
        }
        document.getElementById('live-status').textContent = text;
    });
})();
