// A short list at the top of the page that leads to each run's charts and
// views: on a short screen the first view shows the charts alone, and
// nothing else says that the cell table or the scatter plot are below.
// Buttons, not links: the address's fragment is the page's state.

function makeViewsNav(runs) {
    var header = document.querySelector('header');
    if (!header || runs.length === 0) {
        return;
    }
    var nav = element('nav', 'views-nav');
    nav.setAttribute('aria-label', 'The runs and their views');
    runs.forEach(function (run) {
        var line = element('span', 'views-nav-run');
        line.appendChild(element('span', 'views-nav-name', 'Run ' + run.data.number + ':'));
        var targets = [['charts', run.charts]];
        var viewsBox = document.getElementById(K.viewsPrefix + run.data.number);
        if (viewsBox) {
            Array.prototype.forEach.call(viewsBox.querySelectorAll('.kv-view'), function (box) {
                var heading = box.querySelector('.kv-heading');
                targets.push([heading ? heading.textContent.toLowerCase() : 'views', box]);
            });
        }
        targets.forEach(function (target) {
            var go = element('button', 'views-nav-go', target[0]);
            go.type = 'button';
            go.addEventListener('click', function () {
                if (target[1].tagName === 'DETAILS') {
                    target[1].open = true;
                }
                target[1].scrollIntoView({block: 'start'});
                var focusable = target[1].querySelector('.panes, select, input, button');
                if (focusable) {
                    focusable.focus({preventScroll: true});
                }
            });
            line.appendChild(go);
        });
        nav.appendChild(line);
    });
    header.appendChild(nav);
}
