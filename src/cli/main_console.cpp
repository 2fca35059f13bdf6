// The program without a graphical face: the command line only. Starting the graphical face
// ("gui", no words, a payment link) then says that it is not part of this build.
#include "cli/entry.h"

int main(int argc, char** argv) { return qel::cli::Main(argc, argv); }
