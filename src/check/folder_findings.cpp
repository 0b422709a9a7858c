// SPDX-License-Identifier: MIT
// folder_findings.cpp - what the station check finds in the station folder: the compressor, the rights, left-overs.
#include "check/folder_findings.h"

#include "check/check_report.h"
#include "config/config_file.h"

namespace {

// The names the filter itself uses in the station folder.
constexpr const char* kCompressor = "TPK-COMP.EXE";
constexpr const char* kWorkFile = "TMP.ACK";
// The stand-ins of the sample station and the demo are scripts that say
// what they are.
constexpr std::string_view kStandInMarks[] = {"stands in for the host's message compressor",
                                              "stand-in for the host's message compressor"};

}  // namespace

void CheckCompressor() {
  platform::FileFacts facts = platform::Inspect(kCompressor);
  if (!facts.exists) {
    Line({"compressor: TPK-COMP.EXE, missing"});
    Error({"TPK-COMP.EXE is missing, so no message is ever compressed, and the host is not told: put the host's ",
           "compressor into the station folder under that name"});
    return;
  }
  if (facts.folder || !facts.executable) {
    Line({"compressor: TPK-COMP.EXE, cannot be run"});
    Error({"TPK-COMP.EXE ", facts.folder ? "is a folder" : "is not executable",
           ", so no message is ever compressed, and the host is not told: make it the host's compressor, ",
           "executable by the host's user"});
    return;
  }
  static char head[1024];
  platform::File file;
  std::size_t got = 0;
  if (platform::OpenRead(kCompressor, file) == platform::kOk) {
    platform::Read(file, head, sizeof head, got);
    platform::Close(file);
  }
  bool standIn = false;
  for (std::string_view mark : kStandInMarks)
    standIn = standIn || std::string_view(head, got).find(mark) != std::string_view::npos;
  if (standIn) {
    Line({"compressor: TPK-COMP.EXE, the sample station's stand-in"});
    Warning({"TPK-COMP.EXE is the sample station's stand-in, which only notes its arguments: put the host's ",
             "compressor in its place"});
    return;
  }
  Line({"compressor: TPK-COMP.EXE, can be run"});
}

void CheckFolder() {
  if (!platform::Inspect(".").writable) {
    Error({"this user cannot make or rename files in the station folder, so every run in mode E stops with error ",
           "005, and mode D keeps no note in LASTACK.TMP against a second acknowledgement after a kill: let the ",
           "host's user write the folder"});
  }
  platform::FileFacts config = platform::Inspect(kConfigName);
  if (!config.writable) {
    Error({"TAGREPLY.CFG cannot be written by this user, so every run in mode E that handles a message stops ",
           "with error 005: let the host's user write it"});
  }
  for (const char* name : {kWorkFile, kAddRecipientCopy, kRecordNumberCopy}) {
    if (!platform::Inspect(name).exists) continue;
    if (std::string_view(name) == kWorkFile) {
      Warning({"TMP.ACK is left over: it holds a rebuilt message of an interrupted run in mode E; when the host ",
               "runs that message again the filter finishes it from there, so leave it in place"});
    } else {
      Warning({name,
               " is left over from an interrupted rewrite of TAGREPLY.CFG, which is whole without it: ", "remove it"});
    }
  }
}
