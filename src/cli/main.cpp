/*
 * Registers the graphical face before Main runs, so that Main can start it.
 */
#include "cli/entry.h"
#include "host/gui.h"

int main(int argc, char** argv) {
  qel::cli::SetGraphicalFace(qel::host::runGUI);
  return qel::cli::Main(argc, argv);
}
