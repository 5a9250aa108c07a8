#include "convert/postfix_expression.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

const size_t kExpressionMax = 254;
const int kStackSize = 256;

struct ValueStack {
    double values[kStackSize];
    uint8_t depth;
};

void Push(ValueStack *stack, double value) {
    // 254 characters hold at most 127 items, so this never wraps; the guard
    // keeps it so should the limit ever change.
    if (stack->depth < kStackSize - 1) {
        stack->values[stack->depth] = value;
        stack->depth += 1;
    }
}

double Pop(ValueStack *stack) {
    if (stack->depth == 0) {
        return 0.0;
    }
    stack->depth -= 1;
    return stack->values[stack->depth];
}

bool IsItem(const char *item, size_t length, char symbol) {
    return length == 1 && item[0] == symbol;
}

// The value below the top by this many places (1 is the top), or 0.0 where
// the stack is not that deep: what a pop would give.
double Peek(const ValueStack *stack, int place) {
    return stack->depth >= place ? stack->values[stack->depth - place] : 0.0;
}

// The one place that says what an operator is and what it does: a symbol is
// an operator exactly when a case here computes its result, so none can be
// recognised without its operation.
bool ApplyOperator(char symbol, double a, double b, double *result) {
    switch (symbol) {
    case '+':
        *result = a + b;
        return true;
    case '-':
        *result = a - b;
        return true;
    case '*':
        *result = a * b;
        return true;
    case '/':
        *result = a / b;
        return true;
    default:
        return false;
    }
}

} // namespace

double EvaluateExpression(const char *expression, double x) {
    char work[kExpressionMax + 1];
    size_t length = strnlen(expression, kExpressionMax);
    memcpy(work, expression, length);
    work[length] = '\0';

    // Only values below the depth are ever read, and the bottom is the result,
    // so clearing the bottom one gives the same as clearing them all.
    ValueStack stack;
    stack.values[0] = 0.0;
    stack.depth = 0;
    double scratch = 0.0;

    size_t position = 0;
    while (position < length) {
        if (work[position] == ',') {
            position += 1;
            continue;
        }
        char *item = &work[position];
        size_t itemLength = strcspn(item, ",");
        item[itemLength] = '\0';
        position += itemLength + 1;

        double result = 0.0;
        if (itemLength == 1 && ApplyOperator(item[0], Peek(&stack, 2), Peek(&stack, 1), &result)) {
            Pop(&stack);
            Pop(&stack);
            Push(&stack, result);
        } else if (IsItem(item, itemLength, 'x')) {
            Push(&stack, x);
        } else {
            char *end = nullptr;
            double parsed = strtod(item, &end);
            if (end != item) {
                scratch = parsed;
            }
            Push(&stack, scratch);
        }
    }
    return stack.values[0];
}
