// Postfix conversion of a raw reading: items separated by ",", the operators
// + - * /, x for the raw value, and numbers.
#pragma once

// Evaluates expression (at most its first 254 characters) with raw value x.
// The result is the bottom of the value stack. An operator that finds fewer
// than two values takes the missing ones as 0.0; an item that is not a number
// pushes the last number parsed in this evaluation (0.0 when none was).
double EvaluateExpression(const char *expression, double x);
