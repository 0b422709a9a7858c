// SPDX-License-Identifier: MIT
// outgoing_test.cpp - the message name that numbers outgoing messages.
#include "outgoing/outgoing.h"

#include "test_support.h"

namespace {

TEST(MessageName, StripsFoldersAndExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"00123.MSG", "00123"},
      {R"(C:\BBS\MAIL\00123.MSG)", "00123"},
      {"D:00123.MSG", "00123"},
      {"mail/00123.MSG", "00123"},
      {"./spool/out/4711", "4711"},
      {"123456789.MSG", "12345678"},
      {"README.TXT", "README"},
      {"a.b.c", "a"},
      {"mail/", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(test::Str(MessageName(MakeText(path))), name) << path;
}

}  // namespace
