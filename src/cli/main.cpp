#include "cli/entry.h"

int main(int argc, char** argv) { return qel::cli::Main(argc, argv); }
