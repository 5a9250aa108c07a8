// The page itself: the runs read from the page writer's elements, drawn, and
// kept drawn through resizing, printing and the system's light or dark scheme.

// Reads and draws every run. A function of its own, so that the page's text
// it reads is let go with its variables when it returns.
function loadRuns() {
    var metas = JSON.parse(document.getElementById(K.runListId).textContent);
    var pieces = new Map(), texts = new Map();
    Array.prototype.forEach.call(document.getElementsByClassName(K.piecesClass), function (e) {
        var run = Number(e.getAttribute(K.runAttribute));
        if (!pieces.has(run)) {
            pieces.set(run, []);
        }
        pieces.get(run).push({text: e.textContent, first: Number(e.getAttribute(K.firstAttribute)),
            rows: Number(e.getAttribute(K.rowsAttribute))});
    });
    Array.prototype.forEach.call(document.getElementsByClassName(K.textsClass), function (e) {
        var run = Number(e.getAttribute(K.runAttribute));
        if (!texts.has(run)) {
            texts.set(run, []);
        }
        texts.get(run).push(JSON.parse(e.textContent));
    });
    // The text is in the arrays now: let the browser free it.
    [K.piecesClass, K.textsClass].forEach(function (name) {
        Array.prototype.slice.call(document.getElementsByClassName(name)).forEach(function (e) {
            e.remove();
        });
    });

    var drawable = [];
    metas.forEach(function (meta) {
        var number = meta[K.numberField];
        if (meta[K.rowsField] === 0 || meta[K.namesField].length === 0) {
            return;
        }
        try {
            var data = loadRows(meta, pieces.get(number), texts.get(number));
            pieces.delete(number);
            startFormulas(data);
            drawable.push(drawRun(data));
        } catch (error) {
            failed(number, error);
        }
    });
    pieces = null;
    texts = null;
    // Every chart is counted before the first one draws.
    var starts = drawable.map(function (run) {
        var configs = startPanes(run);
        report.charts += configs.length;
        return configs;
    });
    if (report.charts === 0) {
        report.drawnAt = performance.now();
        document.documentElement.setAttribute('data-drawn', 'all');
    }
    drawable.forEach(function (run, k) {
        try {
            startRun(run, starts[k]);
        } catch (error) {
            failed(run.data.number, error);
        }
    });
    drawable.forEach(attachViews);
    makeViewsNav(drawable);
}
loadRuns();

function resizeAll() {
    report.runs.forEach(function (run) {
        var width = plotWidth(run);
        run.panes.forEach(function (pane) {
            pane.chart.setSize({width: width, height: pane.chart.height});
        });
        if (run.timeAxis) {
            run.timeAxis.chart.setSize({width: width, height: run.timeAxis.chart.height});
        }
        redraw(run);
    });
}
report.zoom = zoom;
window.addEventListener('resize', resizeAll);
// Printed, each pane fits the page's width.
window.addEventListener('beforeprint', function () {
    report.runs.forEach(function (run) {
        run.printWidth = 680;
    });
    resizeAll();
});
window.addEventListener('afterprint', function () {
    report.runs.forEach(function (run) {
        run.printWidth = 0;
    });
    resizeAll();
});
// The axes' colours follow the system's scheme.
if (window.matchMedia) {
    window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', function () {
        report.runs.forEach(function (run) {
            setPanes(run, run.configs, null);
            if (views[run.data.number]) {
                restyleScatter(views[run.data.number]);
            }
        });
    });
}
