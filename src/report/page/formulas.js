// Formulas and row filters: one small expression language over a run's
// columns, parsed here and evaluated row by row (never by the browser's own
// eval: a formula and a column name are text).
