// "Contacting <node>…" on a terminal while a node keeps a command waiting, so that a node that
// does not answer is not twenty seconds of silence.
#pragma once

#include "winwallet/client.h"

namespace qel::cli {

// From now on, when a call of this client has had no answer for a second, standard error shows
// "Contacting <node>…" until an answer (or the call's end) clears it. Does nothing when standard
// error is not a terminal. The client must outlive its calls (it does: it makes them).
void ShowWaitsOn(winwallet::Client& client);

// Takes the notice off the screen now, before another line is written to standard error.
void ClearWaitNotice();

}  // namespace qel::cli
