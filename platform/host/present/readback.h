// The GL window's read-backs: the frames the files want and F12's picture,
// read from the card behind a fence and taken once it is done, so the demo
// does not wait for the card at each frame.
#pragma once

struct RgbImage;

// Shown frame `number`, held `held` retraces, is read back for the files
// (`capture`: a PNG too, decided when it was shown); it is handed to them by
// the next Finish, a frame on.
void hostReadBackStart(long number, int held, bool capture);
// The read-back under way, if any, handed to the files.
void hostReadBackFinish();
// F12: reads the window's picture back; false when there is none to read.
// asShown (Shift+F12): the picture is wanted with its look.
bool hostReadBackShotStart(bool asShown = false);
// F12's picture, once the card has it (at once with wait), expanded into
// image (with the look, before enlargement, when it was asked as shown, which
// *asShown then says); false while there is none.
bool hostReadBackShotPoll(bool wait, RgbImage& image, bool* asShown = nullptr);
// The display went away: what was under way is dropped without a call to it.
void hostReadBackDrop();
