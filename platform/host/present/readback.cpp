// The GL window's read-backs (readback.h).
#include "platform/host/capture/image.h"
#include "platform/host/capture/record.h"
#include "platform/host/present/looks.h"
#include "platform/host/present/lost.h"
#include "platform/host/present/readback.h"
#include "platform/host/present/renderer.h"

#include "platform/gl/window.h"

namespace {

// Written by the calls of this file only.
struct GlReadBack {
  bool pending = false;      // a frame's read-back for the files is under way
  bool shotPending = false;  // and one for F12
  bool shotAsShown = false;  // Shift+F12's: the look applied
  long number = 0;
  int held = 1;
  bool capture = false;  // decided when it was shown (--every-seconds moves on)
  RgbImage recorded;     // the read-back frame for the files
};
GlReadBack readBack;

}  // namespace

void hostReadBackStart(long number, int held, bool capture) {
  if (!glWindowReadStart()) return;
  readBack.pending = true;
  readBack.number = number;
  readBack.held = held;
  readBack.capture = capture;
}

void hostReadBackFinish() {
  if (!readBack.pending) return;
  readBack.pending = false;
  if (hostDisplayLost()) return;  // with the display, the context's surface is gone
  GlideFrame frame;
  if (!glWindowReadFinish(frame)) return;
  // Exact unless --record-look asks for the look.
  hostLookRecorded(frame, readBack.recorded);
  hostRecordFrameAs(readBack.number, readBack.recorded, readBack.held, readBack.capture);
}

bool hostReadBackShotStart(bool asShown) {
  readBack.shotPending = glWindowShotStart();
  readBack.shotAsShown = asShown;
  return readBack.shotPending;
}

bool hostReadBackShotPoll(bool wait, RgbImage& image, bool* asShown) {
  if (!readBack.shotPending || hostDisplayLost()) return false;
  GlideFrame frame;
  if (!glWindowShotPoll(frame, wait)) return false;
  readBack.shotPending = false;
  if (asShown) *asShown = readBack.shotAsShown;
  // The look as the card applies it, by the same arithmetic; the enlargement is the caller's.
  if (readBack.shotAsShown && hostLookActive())
    hostLookPicture(frame, image);
  else
    expandFrame(frame, image);
  return true;
}

void hostReadBackDrop() {
  readBack.pending = false;
  readBack.shotPending = false;
}
