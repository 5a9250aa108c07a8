// What every part of the pages' scripts shares: the names the page writer
// uses (window.KESTRUNE_PAGE, from page_contract.txt), the width of a text in
// the charts' font, and elements made with their text set as text.
//
// A page's script is its files, joined in the order that
// src/report/CMakeLists.txt lists them inside one function: each file's names
// are seen by the others, nothing reaches the window but what is put there.
// The files both pages share do nothing when they load but set up their
// names and read the address.

var K = window.KESTRUNE_PAGE;

var FONT = '11px system-ui, sans-serif';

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

// A pane's elements: its side (the legend and tools) and its plot.
function paneFrame(index) {
    var root = element('div', 'pane');
    root.setAttribute('role', 'group');
    root.setAttribute('aria-label', 'Pane ' + (index + 1));
    var side = element('div', 'pane-side');
    var plot = element('div', 'pane-plot');
    root.appendChild(side);
    root.appendChild(plot);
    return {root: root, side: side, plot: plot};
}
