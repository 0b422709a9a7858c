// stub_compressor.cpp - stands in for the host's compressor in tests: it only
// records the arguments it got, one run a line, in COMPRESSOR.LOG.
#include <fstream>

int main(int argc, char** argv) {
  std::ofstream log("COMPRESSOR.LOG", std::ios::binary | std::ios::app);
  log << (argc - 1);
  for (int i = 1; i < argc; ++i) log << " [" << argv[i] << "]";
  log << "\n";
  return 0;
}
