// Arbitrary postfix expressions and raw values: no crash and no undefined
// behaviour, the caller's text left as it was, and nothing past the 254th
// character taken into account.
//
// Input layout: a mode byte; when it is even, two bytes (most significant
// first) give a raw reading 0..65535, as the logger passes; when it is odd,
// eight bytes give any double (NaN, infinities, subnormals). The rest is the
// expression text. Missing bytes read as zero.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "convert/postfix_expression.h"
#include "fuzz_check.h"

namespace {

const size_t kExpressionLimit = 254;

size_t TakeBytes(const uint8_t **data, size_t *size, uint8_t *target, size_t count) {
    size_t taken = *size < count ? *size : count;
    memset(target, 0, count);
    memcpy(target, *data, taken);
    *data += taken;
    *size -= taken;
    return taken;
}

double TakeRawValue(const uint8_t **data, size_t *size) {
    uint8_t mode = 0;
    TakeBytes(data, size, &mode, 1);
    if (mode % 2 == 0) {
        uint8_t bytes[2];
        TakeBytes(data, size, bytes, sizeof bytes);
        return (double)(bytes[0] * 256u + bytes[1]);
    }
    uint8_t bytes[sizeof(double)];
    TakeBytes(data, size, bytes, sizeof bytes);
    double value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

bool SameResult(double a, double b) {
    return (isnan(a) && isnan(b)) || memcmp(&a, &b, sizeof a) == 0;
}

// The text in a block of its own exact size, so that ASan sees any read past
// the terminator.
char *CopyText(const uint8_t *data, size_t size) {
    char *text = (char *)malloc(size + 1);
    FUZZ_REQUIRE(text != nullptr);
    memcpy(text, data, size);
    text[size] = '\0';
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    double x = TakeRawValue(&data, &size);
    char *expression = CopyText(data, size);
    char *original = CopyText(data, size);

    double result = EvaluateExpression(expression, x);
    FUZZ_REQUIRE(memcmp(expression, original, size + 1) == 0);

    size_t length = strlen(expression);
    if (length > kExpressionLimit) {
        char *prefix = CopyText((const uint8_t *)expression, kExpressionLimit);
        FUZZ_REQUIRE(SameResult(EvaluateExpression(prefix, x), result));
        free(prefix);
    }

    free(original);
    free(expression);
    return 0;
}
