// The graphical face: the bridge behind the wallet page, shown in the user's browser.
#pragma once

namespace qel::host {

// Makes the bridge and serves the page in browser mode; does not return while serving (the
// idle watcher ends the process), and ends through Die when the server cannot start.
int runGUI(bool keep_console);

}  // namespace qel::host
