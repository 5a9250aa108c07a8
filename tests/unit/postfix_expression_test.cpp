// EvaluateExpression: postfix items separated by ",", the four operators, x
// and numbers.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/postfix_expression.h"

namespace {

struct ExpressionCase {
    std::string expression;
    double x;
    double expected;
};

void PrintTo(const ExpressionCase &c, std::ostream *os) {
    std::string shown =
        c.expression.size() > 60 ? c.expression.substr(0, 60) + "..." : c.expression;
    *os << "\"" << shown << "\" with x = " << c.x;
}

// An expression of exactly 254 characters that ends in an operator:
// x, then 62 times ",1,+", then ",10,+": x + 72.
std::string Expression254() {
    std::string text = "x";
    for (int i = 0; i < 62; i++) {
        text += ",1,+";
    }
    text += ",10,+";
    return text;
}

// 127 number items, the most that 254 characters hold: "1,1,...,1".
std::string ManyItems() {
    std::string text = "1";
    for (int i = 1; i < 127; i++) {
        text += ",1";
    }
    return text;
}

std::vector<ExpressionCase> ExpressionCases() {
    return {
        // The documented examples.
        {"x", 123.0, 123.0},
        {"x,4,/", 170.0, 170.0 / 4},
        {"x,40,-", 130.0, 130.0 - 40},
        {"100,x,*,255,/", 51.0, 100 * 51.0 / 255},
        {"x,0.5,*,10,+", 33.0, 33.0 * 0.5 + 10},
        {"14.7,x,128,/,*", 100.0, 14.7 * (100.0 / 128)},
        {"", 5.0, 0.0},
        {"x,2", 9.0, 9.0},
        // Separators.
        {",", 5.0, 0.0},
        {",,,,,", 5.0, 0.0},
        {",,x,,,4,,/,,", 8.0, 2.0},
        // Numbers.
        {" 3 ", 1.0, 3.0},
        {"\t3,x,+", 1.0, 4.0},
        {"1e3,x,*", 7.0, 7000.0},
        {"-2.5,x,*", 2.0, -5.0},
        {"+4", 0.0, 4.0},
        {"4abc,x,+", 1.0, 5.0},
        {"0x10", 0.0, 16.0},
        {"x,3", 0.5, 0.5},
        {"2,3,4,*,+", 0.0, 14.0},
        {"2,3,4,+,*", 0.0, 14.0},
        {"10,4,-", 0.0, 6.0},
        {"10,4,/", 0.0, 2.5},
        // x and the operators are compared whole and case-sensitively.
        {"X", 5.0, 0.0},
        {"2,X,*", 5.0, 4.0},
        {"x ", 5.0, 0.0},
        {" x", 5.0, 0.0},
        {"3,x ,+", 10.0, 6.0},
        {"6,3,+ ", 0.0, 6.0},
        {"6,3,++", 0.0, 6.0},
        // An operator short of values takes the missing ones as 0.
        {"5,-", 0.0, -5.0},
        {"-", 0.0, 0.0},
        {"5,/", 0.0, 0.0},
        {"x,*", 5.0, 0.0},
        {"5,+", 0.0, 5.0},
        {"1,2,+,+", 0.0, 3.0},
        // ...and the depth never goes below zero.
        {"-,-,-,9,+", 0.0, 9.0},
        {"+,+,+,4,5,+", 0.0, 0.0},
        {"+,+,+,4,5,+,+", 0.0, 9.0},
        // An item that is not a number pushes the last number parsed before.
        {"foo", 5.0, 0.0},
        {"foo,5,+", 5.0, 5.0},
        {"7,foo", 5.0, 7.0},
        {"7,foo,+", 5.0, 14.0},
        {"7,x,foo,+,+", 1.0, 15.0},
        {"7,2.5,y,*", 0.0, 7.0},
        {"7,2.5,y,*,+", 0.0, 13.25},
        // Lengths.
        {Expression254(), 1.0, 73.0},
        {Expression254() + "0", 1.0, 73.0},
        {Expression254() + ",1000,+,1000,+", 1.0, 73.0},
        {ManyItems(), 0.0, 1.0},
        {ManyItems() + ",x,*", 3.0, 1.0},
    };
}

class EvaluateExpressionTest : public testing::TestWithParam<ExpressionCase> {};

TEST_P(EvaluateExpressionTest, GivesTheBottomOfTheStack) {
    const ExpressionCase &c = GetParam();
    SCOPED_TRACE("expression \"" + c.expression + "\" (" + std::to_string(c.expression.size()) +
                 " characters)");
    EXPECT_DOUBLE_EQ(c.expected, EvaluateExpression(c.expression.c_str(), c.x));
}

INSTANTIATE_TEST_SUITE_P(Items, EvaluateExpressionTest, testing::ValuesIn(ExpressionCases()));

TEST(EvaluateExpressionLengthTest, TheTestExpressionsHaveTheirLengths) {
    EXPECT_EQ(254u, Expression254().size());
    EXPECT_EQ(253u, ManyItems().size());
}

TEST(EvaluateExpressionTest, TheCutAt254CharactersMatters) {
    // Read whole, a final "+0" is a number item, not the operator, and the
    // bottom stays below the last sum.
    EXPECT_DOUBLE_EQ(1.0, EvaluateExpression("x,10,+0", 1.0));
    // At 255 characters the "0" is cut off, so the "+" is the operator.
    std::string cut = Expression254() + "0";
    EXPECT_DOUBLE_EQ(73.0, EvaluateExpression(cut.c_str(), 1.0));
}

TEST(EvaluateExpressionTest, DivisionByZeroGivesInfinityOrNan) {
    double positive = EvaluateExpression("x,0,/", 1.0);
    EXPECT_TRUE(std::isinf(positive) && positive > 0);
    double negative = EvaluateExpression("0,x,-,0,/", 1.0);
    EXPECT_TRUE(std::isinf(negative) && negative < 0);
    EXPECT_TRUE(std::isnan(EvaluateExpression("0,0,/", 1.0)));
    EXPECT_TRUE(std::isnan(EvaluateExpression("x,0,/,0,*", 1.0)));
    // Only a short stack gives 0 ÷ 0.
    EXPECT_TRUE(std::isnan(EvaluateExpression("/", 1.0)));
}

TEST(EvaluateExpressionTest, LeavesTheExpressionUnchanged) {
    char expression[] = "x,4,/,,2,*";
    EXPECT_DOUBLE_EQ(4.0, EvaluateExpression(expression, 8.0));
    EXPECT_STREQ("x,4,/,,2,*", expression);
}

TEST(EvaluateExpressionTest, EachEvaluationStartsAfresh) {
    // The scratch number and the stack do not outlive an evaluation.
    EXPECT_DOUBLE_EQ(7.0, EvaluateExpression("7", 1.0));
    EXPECT_DOUBLE_EQ(0.0, EvaluateExpression("foo", 1.0));
    EXPECT_DOUBLE_EQ(5.0, EvaluateExpression("5,6,7", 1.0));
    EXPECT_DOUBLE_EQ(0.0, EvaluateExpression("", 1.0));
    EXPECT_DOUBLE_EQ(0.0, EvaluateExpression("-", 1.0));
}

} // namespace
