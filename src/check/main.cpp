// SPDX-License-Identifier: MIT
// main.cpp - tagreply-check, the station check: what the filter will do with a station's configuration.
#include <string_view>

#include "check/station_check.h"
#include "platform/platform.h"
#include "text/fatal.h"

namespace {

void Print(std::string_view text) { platform::WriteStandardOutput(text.data(), text.size()); }

void PrintLine(std::string_view text) {
  Print(text);
  Print(platform::NativeLineEnd());
}

Report gReport;

}  // namespace

int main(int argc, char** argv) {
  SetProgramName("tagreply-check");
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--version") {
    PrintLine("tagreply-check " TAGREPLY_VERSION);
    return 0;
  }
  if (argc > 2 || first == "--help" || (first.size() > 1 && first.front() == '-')) {
    PrintLine("usage: tagreply-check [FOLDER]");
    PrintLine("Checks the station in FOLDER (the current folder if none is given) and prints every setting as");
    PrintLine("tagreply will use it, and each mistake found. Exit status: 0 nothing to report, 1 warnings or");
    PrintLine("errors found, 2 no configuration to check.");
    return first == "--help" ? 0 : kCheckNoStation;
  }
  const char* folder = argc > 1 ? argv[1] : ".";
  if (platform::ChangeFolder(folder) != platform::kOk) {
    Print("no station: cannot enter the folder ");
    PrintLine(folder);
    return kCheckNoStation;
  }
  Print("station folder ");
  PrintLine(folder);
  int status = CheckStation(gReport);
  Print(ReportText(gReport));
  return status;
}
