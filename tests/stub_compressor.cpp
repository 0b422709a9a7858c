// SPDX-License-Identifier: MIT
// stub_compressor.cpp - stands in for the host's compressor in tests: it only
// records the arguments it got, one run a line, in COMPRESSOR.LOG. Where the
// station holds a file named SLOW it then takes its time, as a compressor on
// a long message does, so that a user break can come while it runs; where
// it holds a file named STATUS, it ends with the number written there, as
// a compressor that failed does.
#include <chrono>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  {
    std::ofstream log("COMPRESSOR.LOG", std::ios::binary | std::ios::app);
    log << (argc - 1);
    for (int i = 1; i < argc; ++i) log << " [" << argv[i] << "]";
    log << "\n";
  }
  if (std::ifstream("SLOW").good()) std::this_thread::sleep_for(std::chrono::seconds(5));
  int status = 0;
  std::ifstream("STATUS") >> status;
  return status;
}
