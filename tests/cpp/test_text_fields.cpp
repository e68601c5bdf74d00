// Fixed-width number fields: the same text as printf's "%*d" and "%*f", and a
// blank before a value that fills its width when it must stay separate.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "population/text_fields.h"

namespace tamrel {
namespace {

// INT_MIN, the longest value used, takes 11 characters and the largest width is 13, so 64 bytes
// hold the whole text. snprintf cuts longer text silently, and the comparison would then be
// against a shortened string.
std::string printf_int(int value, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "%*d", width, value);
  return text;
}

// 1e300 prints as 301 digits, a point and six decimals, 308 characters in all, hence the larger
// buffer.
std::string printf_fixed(double value, int width) {
  char text[400];
  std::snprintf(text, sizeof text, "%*f", width, value);
  return text;
}

TEST(TextFields, IntegersMatchPrintf) {
  // INT_MIN has no positive counterpart in int; INT_MIN + 1 is the last value that can simply be
  // negated.
  const int values[] = {0,     1,       -1,      9,       10,          99999,
                        -9999, 1234567, -123456, INT_MAX, INT_MIN + 1, INT_MIN};
  for (int width : {0, 1, 3, 5, 8, 12, 13}) {
    for (int value : values) {
      std::string out;
      append_int_field(out, value, width, false);
      EXPECT_EQ(out, printf_int(value, width)) << value << " in " << width;
    }
  }
}

TEST(TextFields, FixedMatchesPrintf) {
  // 99.9999996 carries to 100.000000 and gains a digit, while 99.9999994 stays at 99.999999. Tiny
  // negatives keep their sign and print as -0.000000.
  const double values[] = {0.0,           1.0,       -1.0,      2.4089995,  99.9999994,
                           99.9999996,    0.0000005, 0.0000015, -0.0000004, 1.0 / 3.0,
                           123456789.125, 1e300,     -1e-300};
  for (int width : {0, 10, 12}) {
    for (double value : values) {
      std::string out;
      append_fixed_field(out, value, width, false);
      EXPECT_EQ(out, printf_fixed(value, width)) << value << " in " << width;
    }
  }
}

TEST(TextFields, ValueThatFillsItsWidthIsSetApart) {
  struct Case {
    int value;
    int width;
    const char* expected;
  };
  // Seven digits in a width of 8 already get a blank from the padding; eight digits fill the
  // field, so one is added and the text grows to nine.
  const Case cases[] = {{1234567, 8, " 1234567"},
                        {12345678, 8, " 12345678"},
                        {-1234567, 8, " -1234567"},
                        {123456789, 8, " 123456789"},
                        {7, 1, " 7"},
                        {0, 0, " 0"}};
  for (const Case& c : cases) {
    std::string out = "      ";
    append_int_field(out, c.value, c.width, true);
    EXPECT_EQ(out, std::string("      ") + c.expected) << c.value;
  }
  std::string fixed;
  append_fixed_field(fixed, 150.0, 10, true);
  EXPECT_EQ(fixed, " 150.000000");
  fixed.clear();
  append_fixed_field(fixed, 99.5, 10, true);
  EXPECT_EQ(fixed, " 99.500000");
}

}  // namespace
}  // namespace tamrel
