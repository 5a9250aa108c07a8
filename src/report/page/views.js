// The page's analysis views beside the charts (filled in separately from the
// charts' own script, which calls window.kestruneViews.attach for each run).
(function () {
    'use strict';
    window.kestruneViews = null;
})();
