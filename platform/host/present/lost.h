// The window system going away under the program: the X server dying, the
// Wayland compositor quitting. Ends the run the orderly way, with its own
// message and exit code, instead of the window system library's, and within
// moments whatever the program is inside: a watcher thread polls the
// connection's socket and, should the main thread not end the run itself at
// once (stuck in a driver's swap or a read-back), finishes the files and
// ends the process from its side.
#pragma once

struct SDL_Window;

// The exit code of a run whose display went away.
constexpr int kExitDisplayLost = 3;

// Before SDL connects: the program's own handling of a broken X connection,
// of an X error, and of a driver's crash on a connection found dead, so that a
// display lost during the video start ends the run the same way as later.
void hostGuardDisplayStart();
// Notes the video driver SDL started ("x11", "wayland") and puts the program's
// X handlers back in force over those SDL installed.
void hostWatchDisplay(const char* driver);
// Starts the watcher on the connection `window` belongs to (once per video
// start; later windows share the connection).
void hostWatchConnection(SDL_Window* window);
// Stops the watcher (before the connection is closed, and at the end of a run).
void hostStopWatching();
// True once the connection is known to be gone: nothing may talk to it then.
bool hostDisplayLost();
// For the main thread's event turns and presents: when the watcher found the
// connection gone, ends the run the lost display's way (does not return then).
void hostEndIfDisplayLost();
// For a quit event: ends the run the lost display's way when the connection broke.
void hostCheckDisplayConnection(SDL_Window* window);
// For a window SDL does not draw into (the GL renderer's): writes one no-op
// request on SDL's X connection, so a dead server is met at once.
void hostPingDisplay(SDL_Window* window);

// Sanitizer builds: keeps every loaded library mapped until exit, so the leak
// check can name (and the suppression file match) the window system's own.
void hostKeepLibrariesForLeakCheck();
