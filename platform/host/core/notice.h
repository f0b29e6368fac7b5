#pragma once

#include <string>

// A brief notice over the window's picture, under the panel, for a second and a
// half of the host's real clock (hostClockRealSeconds): a screenshot saved, a
// restart refused, a speed, a pause. Never in a file, like the panel.
void hostNotice(const std::string& text);
// The same for a time of its own, in the host's real seconds.
void hostNoticeFor(const std::string& text, double seconds);
// The notice shown now; "" once it has run out (or when there was none).
std::string hostNoticeText();
// True when the window shows another notice than hostNoticeText (one ran out, or a
// new one came) and wants drawing again.
bool hostNoticeChanged();
// Tests: how long a notice stays up (1.5 s), for windows photographed on a loaded machine.
void hostNoticeSetSeconds(double seconds);
// A demo time as a watcher reads it: 1:23.4, or 2:00:00.0 from an hour on.
std::string hostTimeText(double seconds);
// The overlay notes what it drew, so hostNoticeChanged sees a notice end.
void hostNoticeMarkShown(const std::string& text);
