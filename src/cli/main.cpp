// tpx: TpxAdmin's engines without a window, for scripted and batch work.
#include "cli/command.h"

int main(int argc, char** argv) { return tpx::cli::runTpx(argc, argv); }
