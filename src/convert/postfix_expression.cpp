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

typedef double (*Operation)(double a, double b);

double Add(double a, double b) {
    return a + b;
}

double Subtract(double a, double b) {
    return a - b;
}

double Multiply(double a, double b) {
    return a * b;
}

double Divide(double a, double b) {
    return a / b;
}

struct Operator {
    char symbol;
    Operation apply;
};

// The one list of operators: what an item must be to be one, and what it
// does. An entry without its operation does not build.
constexpr Operator kOperators[] = {
    {'+', Add},
    {'-', Subtract},
    {'*', Multiply},
    {'/', Divide},
};

constexpr bool EveryOperatorApplies() {
    for (const Operator &entry : kOperators) {
        if (entry.apply == nullptr) {
            return false;
        }
    }
    return true;
}
static_assert(EveryOperatorApplies(), "every operator needs its operation");

// The operation an item names, or null when it is no operator.
Operation FindOperation(const char *item, size_t length) {
    for (const Operator &entry : kOperators) {
        if (IsItem(item, length, entry.symbol)) {
            return entry.apply;
        }
    }
    return nullptr;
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

        Operation operation = FindOperation(item, itemLength);
        if (operation != nullptr) {
            double b = Pop(&stack);
            double a = Pop(&stack);
            Push(&stack, operation(a, b));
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
