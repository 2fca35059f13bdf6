// Everything a command needs from the terminal dialogue, in one include: its settings and node
// client, contexts that Ctrl+C cancels, passphrase and yes/no prompts, the wallet path, unlocking
// and the wallet's address. Every function here ends the command through Die on failure.
#pragma once

#include "cli/node_client.h"  // client(cfg), ctx()
#include "cli/prompts.h"      // readPass(prompt), newPass(), confirm(question)
#include "cli/settings.h"     // loadConfig(), config()
#include "cli/unlock.h"       // walletPath(), unlock(), myAddress()
