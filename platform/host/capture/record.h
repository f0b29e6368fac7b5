// The files (platform/host/capture/): PNG captures, screenshots' encoding, the
// video containers and YUV4MPEG2, the resizer for videos of their own size,
// the progress line and the digest. Given finished RGB pictures by the run
// and by presentation's read-backs; it calls only the core records (options,
// clock, signals, events) and its own writer threads.
#pragma once

#include <string>

#include "platform/host/core/options.h"
#include "platform/host/core/present.h"

// Recording (record.cpp): the files shown frames go to.
struct RgbImage;
// Prepares the capture folder and the video; false (with a message) when one cannot be.
bool hostRecordOpen(const HostOptions& options);
// Whether shown frame `number` (from 1) goes to any file, so the display expands it.
bool hostRecordWants(long number);
// Writes shown frame `number`, held for `held` retraces, to the files that want it.
void hostRecordFrame(long number, const RgbImage& image, int held);
// The same in two steps, for pixels that come later (a read-back from the card):
// whether frame `number` is captured, decided when it is shown, then the writing.
bool hostRecordTakeCapture(long number);
void hostRecordFrameAs(long number, const RgbImage& image, int held, bool capture);
// The same from the device's buffer as stored (whole, not drawing): its pixels are copied
// now and widened to RGB on the writers' threads.
struct GlideFrame;
void hostRecordStoredFrame(long number, const GlideFrame& frame, int held, bool capture);
// The record key's video: every frame the window shows, from now until Stop, into path
// (a Matroska file, playable up to its last half-second after a kill) at width x height,
// pictures of another size fitted with filter. A failure to write it stops it and leaves
// the run going (TakeFailure says so once).
bool hostRecordKeyStart(const std::string& path, int width, int height, ScaleFilter filter,
                        std::string& error);
bool hostRecordKeyStop(std::string& error, long& frames);
// Seconds of video it holds so far; negative while there is none.
double hostRecordKeySeconds();
bool hostRecordKeyTakeFailure();
// The demo clock, once a frame (--every-seconds).
void hostRecordDemoTime(double elapsed);
// Waits for the PNGs queued so far; a failure among them counts as a failed write.
void hostRecordDrain();
// Finishes the files; a failure counts as a failed write.
void hostRecordClose();
// True once a write failed this run (the run was ended then).
bool hostRecordFailed();
// The display was lost and the main thread is stuck: the watcher (lost.cpp)
// finishes the files from its thread, and nothing is recorded after.
void hostRecordFinishFromWatcher();
