// What every part of the page's script shares: the names the page writer
// uses (window.KESTRUNE_PAGE, from page_contract.txt), what the tests and
// benchmarks read, and elements made with their text set as text.
//
// The page's script is these files, joined in the order that
// src/report/CMakeLists.txt lists them inside one function: each file's names
// are seen by the others, nothing reaches the window but what is put there.

var K = window.KESTRUNE_PAGE;

var FONT = '11px system-ui, sans-serif';

// What the page's tests and benchmark read: its runs, and when every
// chart first drew.
var report = {runs: [], charts: 0, drawn: 0, startedAt: performance.now(), drawnAt: null};
window.kestruneReport = report;

var measure = document.createElement('canvas').getContext('2d');
measure.font = FONT;

function textWidth(text) {
    return measure.measureText(text).width;
}

// An element, its text set as text.
function element(tag, className, text) {
    var e = document.createElement(tag);
    if (className) {
        e.className = className;
    }
    if (text != null) {
        e.textContent = text;
    }
    return e;
}
