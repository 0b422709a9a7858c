// SPDX-License-Identifier: MIT
// run_order_test.cpp - the exit status the host gets from a run, and the filter that must not start itself.
#include "frame/run_order.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform-memory.h"
#include "text/own_program.h"

namespace {

namespace memory = platform::memory;

// A received private message that asks for an acknowledgement.
constexpr std::string_view kAsking =
    "SPQX1ABC@QY1BBS<QX9ZZB\r\nVia the gateway\r\nFROM: QX9ZZB@QY7KMD.ITA.EU\r\n\r\nBody\r\n/ACK\r\n";

class RunOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { memory::Reset(); }

  static int Run(std::initializer_list<const char*> words) {
    const char* argv[8] = {"tagreply"};
    int argc = 1;
    for (const char* word : words) argv[argc++] = word;
    return memory::RunUntilExit([&] { return RunFilter(ParseArguments(argc, argv)); });
  }
};

// The host sees what it saw from the compressor itself, or why it did not
// start; the outgoing and incoming steps run as before either way.
TEST_F(RunOrderTest, ExitsWithTheCompressorsStatusOrWhyItDidNotStart) {
  struct Case {
    platform::ProgramEnd end;
    int status;
    const char* said;  // standard error
  };
  const Case cases[] = {
      {{platform::kOk, 0}, 0, ""},
      {{platform::kOk, 7}, 7, ""},
      {{platform::kOk, 128 + 9}, 128 + 9, ""},
      {{platform::kFileNotFound, 0},
       2,
       "tagreply: error 002 (file not found) starting TPK-COMP.EXE: no such file or folder; nothing was compressed "
       "or decoded\n"},
      {{platform::kAccessDenied, 0},
       5,
       "tagreply: error 005 (access denied) starting TPK-COMP.EXE: not allowed; nothing was compressed or "
       "decoded\n"},
      {{platform::kInvalidFormat, 0},
       11,
       "tagreply: error 011 (invalid format) starting TPK-COMP.EXE: not a program this system runs; nothing was "
       "compressed or decoded\n"},
  };
  for (const Case& c : cases) {
    memory::Reset();
    memory::SetProgramEnd(c.end);
    EXPECT_EQ(Run({"D", "1.CMP", "GONE.TXT"}), c.status) << c.status;
    EXPECT_EQ(memory::StandardError(), c.said);
    EXPECT_EQ(memory::StandardOutput(), "");
  }
}

// A fatal error after the compressor ran is the filter's own failure, and
// its code is what the host gets.
TEST_F(RunOrderTest, AFatalErrorAfterTheCompressorWins) {
  memory::PutFile("F.TXT", kAsking);
  memory::SetProgramEnd({platform::kOk, 7});
  EXPECT_EQ(Run({"D", "1.CMP", "F.TXT"}), platform::kFileNotFound);
  EXPECT_EQ(memory::ProgramRuns(), 1);
  EXPECT_EQ(memory::StandardError(),
            "tagreply: error 002 (file not found) opening TAGREPLY.CFG in /station: no such file or folder\n");
}

// The compressor's file is the filter's own, a copy of it, or another
// program; only the last is started, with the mark in its environment.
TEST_F(RunOrderTest, NeverStartsItself) {
  struct Case {
    const char* compressor;  // nullptr: the running program's own file
    int status;
    int runs;
    const char* said;
  };
  const std::string program =
      "\x7f"
      "ELF the filter's bytes";
  const Case cases[] = {
      {nullptr, 5, 0, "it is tagreply itself, not the host's compressor"},
      {"copy", 5, 0, "it is a copy of tagreply, not the host's compressor"},
      {"\x7f"
       "ELF the filter's bytez",
       0, 1, ""},
      {"short", 0, 1, ""},
  };
  for (const Case& c : cases) {
    memory::Reset();
    memory::PutFile("bin/tagreply", program);
    if (c.compressor == nullptr) {
      memory::SetRunningProgram(kCompressorName);
      memory::PutFile(kCompressorName, program);
    } else {
      memory::SetRunningProgram("bin/tagreply");
      memory::PutFile(kCompressorName, std::string_view(c.compressor) == "copy" ? program : c.compressor);
    }
    EXPECT_EQ(Run({"x"}), c.status) << c.said;
    EXPECT_EQ(memory::ProgramRuns(), c.runs) << c.said;
    EXPECT_NE(std::string(memory::StandardError()).find(c.said), std::string::npos) << memory::StandardError();
    EXPECT_EQ(memory::HandedOn(kDepthVariable), c.runs > 0 ? "1" : "") << c.said;
  }
}

// A filter that a filter started (behind a wrapper, or of another version)
// starts nothing and touches nothing: the message keeps its text, the
// configuration its number, and the lock is not asked for.
TEST_F(RunOrderTest, StartedByAFilterItDoesNothing) {
  memory::PutFile("TAGREPLY.CFG", "00100\r\nQX1ABC\r\nACKS.IMP\r\nNOLOGO\r\nNOLOGO\r\nNOLOGO\r\nNOLOGO\r\nA\r\n");
  memory::PutFile("00123.MSG", "SPQX2DEF@QY1BBS<QX1ABC\r\nHello\r\nBody\r\n");
  memory::PutFile("F.TXT", kAsking);
  memory::SetEnvironment(kDepthVariable, "1");
  for (const char* mode : {"E", "D"}) {
    EXPECT_EQ(Run({mode, "00123.MSG", "F.TXT"}), 5) << mode;
  }
  EXPECT_EQ(memory::ProgramRuns(), 0);
  EXPECT_EQ(memory::FileContent("00123.MSG"), "SPQX2DEF@QY1BBS<QX1ABC\r\nHello\r\nBody\r\n");
  EXPECT_EQ(memory::FileContent("TAGREPLY.CFG").substr(0, 7), "00100\r\n");
  EXPECT_FALSE(memory::FileExists("ACKS.IMP"));
  EXPECT_FALSE(memory::FileExists("TAGREPLY.LCK"));
  EXPECT_EQ(memory::StandardError(),
            "tagreply: error 005 (access denied) started by tagreply in place of TPK-COMP.EXE: not the host's "
            "compressor; nothing was compressed or decoded\n"
            "tagreply: error 005 (access denied) started by tagreply in place of TPK-COMP.EXE: not the host's "
            "compressor; nothing was compressed or decoded\n");
}

// The station check knows a filter of any version by a sentence of its
// help, which every version prints.
TEST_F(RunOrderTest, TheHelpCarriesTheMarkTheCheckKnowsTheFilterBy) {
  const char* argv[] = {"tagreply", "--help"};
  EXPECT_TRUE(AnswerAlone(2, argv));
  EXPECT_NE(std::string(memory::StandardOutput()).find(kFilterMark), std::string::npos);
}

}  // namespace
