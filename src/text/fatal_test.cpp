// fatal_test.cpp - the fatal-error rule: its location code.
#include "text/fatal.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(FatalLocation, IsFixedPerCallSite) {
  auto site = [](Site s = Site::current()) { return s; };
  Site first = site();
  Site second = site();
  char a[10];
  char b[10];
  char c[10];
  FormatLocation(first, a);
  FormatLocation(first, b);
  FormatLocation(second, c);
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{4}:[0-9A-F]{4}"))) << a;
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
}

}  // namespace
