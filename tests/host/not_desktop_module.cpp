// A loadable module that is not the wallet's desktop: it lacks the desktop's entry.
extern "C" int qel_wallet_something_else() { return 42; }
