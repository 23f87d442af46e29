// The host's entry: everything happens in run.
#include "src/app/run.hpp"

int main(int argc, char** argv) { return korvella::run(argc, argv); }
