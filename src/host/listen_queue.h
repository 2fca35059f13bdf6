// The browser-mode server's queue of connections the system has accepted for it but the server
// has not yet taken. The HTTP library asks for only 5; a burst beyond that (a page opening its
// connections while another program floods the port) is held back by the system for seconds of
// handshake retries. This asks for the system's maximum instead.
#pragma once

namespace qel::host {

// Finds the program's listening socket on 127.0.0.1:port and widens its queue; false when no
// such socket is found or the system refuses.
bool WidenListenQueue(int port);

}  // namespace qel::host
