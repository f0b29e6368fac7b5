// The run's event records (events.h), on the main thread.
#include "platform/host/core/events.h"

#include <deque>

namespace {

// Written by the calls of this file only.
struct Events {
  std::deque<HostEvent> queue;
  bool escapeRequested = false;
};
Events events;

}  // namespace

void hostPostEvent(const HostEvent& event) { events.queue.push_back(event); }

bool hostTakeEvent(HostEvent& event) {
  if (events.queue.empty()) return false;
  event = events.queue.front();
  events.queue.pop_front();
  return true;
}

void hostRequestEscape() {
  if (events.escapeRequested) return;
  events.escapeRequested = true;
  hostPostEvent({HostEventKind::Char, 27, 1});
}

void hostResetEvents() { events = Events(); }
