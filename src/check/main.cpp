// SPDX-License-Identifier: MIT
// main.cpp - tagreply-check, the station check: what the filter will do with a station's configuration.
#include <string_view>

#include "check/station_check.h"
#include "platform/platform_check.h"
#include "text/fatal.h"

namespace {

// Reads the command line, enters the station folder and runs the check there with a report of its
// own. The folder must be entered first, because the check looks for its files by bare names in
// the current folder.
void Print(std::string_view text) { platform::WriteStandardOutput(text.data(), text.size()); }

void PrintLine(std::string_view text) {
  Print(text);
  Print(platform::NativeLineEnd());
}

// Hands the status back so that a caller can print and return at once: 0 for help asked for,
// kCheckNoStation for arguments it cannot use.
int Usage(int status) {
  PrintLine("usage: tagreply-check [-q] [--user NAME] [FOLDER]");
  PrintLine("Checks the station in FOLDER (the current folder if none is given) and prints every setting as");
  PrintLine("tagreply will use it, and each mistake found. -q prints the mistakes alone; --user NAME judges");
  PrintLine("reading and writing as that user (the host's) would. Exit status: 0 nothing to report, 1 warnings");
  PrintLine("or errors found, 2 no configuration to check.");
  return status;
}

Report gReport;

}  // namespace

int main(int argc, char** argv) {
  SetProgramName("tagreply-check");
  std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--version") {
    PrintLine("tagreply-check " TAGREPLY_VERSION);
    return 0;
  }
  std::string_view native = platform::NativeHelpWord();
  // Without the test for an empty native word, a single empty argument would count as a call for
  // help.
  if (argc == 2 && (first == "--help" || (!native.empty() && first == native))) return Usage(0);
  CheckOptions options;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "-q") {
      options.quiet = true;
    } else if (word == "--user" && i + 1 < argc) {
      options.user = argv[++i];
    } else if ((word.size() > 1 && word.front() == '-') || folder != nullptr) {
      // Reached by an unknown option, a "--user" with no name behind it and a second folder. A
      // lone "-" passes as a folder name.
      return Usage(kCheckNoStation);
    } else {
      folder = argv[i];
    }
  }
  if (folder == nullptr) folder = ".";
  if (platform::ChangeFolder(folder) != platform::kOk) {
    Print("no station: cannot enter the folder ");
    PrintLine(folder);
    return kCheckNoStation;
  }
  if (!options.quiet) {
    Print("station folder ");
    PrintLine(folder);
  }
  static_cast<void>(platform::CreateWrite("", gReport.out));
  return CheckStation(gReport, options);
}
