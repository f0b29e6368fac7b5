// The window, its procedure and the message queue.
#include <gtest/gtest.h>

#include "tests/platform/host/test_support.h"

namespace {

// Drives the host's message queue through a recording window and compares two views of the
// traffic: what drainQueue took off the queue, and what the window procedure received. The two
// differ: WM_QUIT shows only in the first, while WM_DESTROY is sent straight to the procedure and
// shows only in the second. makeRecordingWindow also discards events left by an earlier run, so it
// has to come before anything a test posts.
int countOf(UINT message) {
  int count = 0;
  for (const Received& r : receivedMessages()) count += r.message == message;
  return count;
}

TEST(HostMessages, EscapeKeyArrivesAsCharacter27AndQuits) {
  HWND window = makeRecordingWindow();
  ASSERT_NE(window, nullptr);
  hostPostMessage(window, WM_KEYDOWN, 0x1B, 1);
  const std::vector<UINT> removed = drainQueue();
  ASSERT_EQ(removed, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_QUIT}));
  // Two, not three: WM_QUIT is taken off the queue but never reaches the procedure.
  ASSERT_EQ(receivedMessages().size(), 2u);
  EXPECT_EQ(receivedMessages()[1].message, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(receivedMessages()[1].wParam, 27u);
  EXPECT_EQ(receivedMessages()[1].window, window);
}

TEST(HostMessages, OtherKeysGiveNoCharacter) {
  HWND window = makeRecordingWindow();
  hostPostMessage(window, WM_KEYDOWN, 'A', 1);
  hostPostMessage(window, WM_KEYDOWN, 0x70, 1);  // F1
  // Unlike Escape, neither key is followed by a WM_CHAR while the queue drains.
  EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN}));
}

TEST(HostMessages, QuitIsRemovedAfterEarlierMessages) {
  HWND window = makeRecordingWindow();
  hostPostMessage(window, WM_KEYDOWN, 'A', 1);
  hostPostMessage(window, WM_CHAR, 'a', 1);
  PostQuitMessage(7);
  // Posted behind the quit, so the expected order shows WM_QUIT keeping its place in line instead
  // of waiting for an empty queue.
  hostPostMessage(window, WM_CHAR, 'b', 1);
  MSG message;
  std::vector<UINT> order;
  WPARAM quitCode = 0;
  // The loop runs until the queue is empty and does not stop at WM_QUIT, otherwise the 'b' behind
  // it would go unseen.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(message.message);
    if (message.message == WM_QUIT) quitCode = message.wParam;
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_QUIT, WM_CHAR}));
  EXPECT_EQ(quitCode, 7u);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(HostMessages, PeekWithoutRemoveLeavesTheMessage) {
  HWND window = makeRecordingWindow();
  hostPostMessage(window, WM_CHAR, 'x', 1);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, 0));
  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.wParam, static_cast<WPARAM>('x'));
  // Empty after one removal, so the first look neither took the message nor duplicated it.
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(HostMessages, DestroyWindowSendsDestroyOnce) {
  HWND window = makeRecordingWindow();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(countOf(WM_DESTROY), 1);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  // The procedure's PostQuitMessage is waiting; messages to the dead window go nowhere.
  hostPostMessage(window, WM_CHAR, 27, 1);
  // The quit was queued during DestroyWindow, ahead of the character. The character still leaves
  // the queue, but dispatching it reaches no procedure.
  EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_QUIT, WM_CHAR}));
  EXPECT_EQ(countOf(WM_CHAR), 0);
}

TEST(HostMessages, CloseDestroysThroughTheDefaultProcedure) {
  HWND window = makeRecordingWindow();
  EXPECT_EQ(DefWindowProcA(window, WM_CHAR, 'q', 0), 0);
  EXPECT_EQ(countOf(WM_DESTROY), 0);
  // What closing the window or an interrupt queues.
  hostPostMessage(window, WM_CLOSE, 0, 0);
  // Dispatching WM_CLOSE destroys the window, and the procedure's answer to WM_DESTROY queues the
  // quit.
  EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_CLOSE, WM_QUIT}));
  EXPECT_EQ(countOf(WM_DESTROY), 1);
  EXPECT_FALSE(DestroyWindow(window));
}

TEST(HostMessages, HostEscapeRequestIsQueuedOnce) {
  HWND window = makeRecordingWindow();
  hostRequestEscape();
  hostRequestEscape();
  // No WM_KEYDOWN here: the request queues the character itself, and the second request adds
  // nothing while the first is waiting.
  EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_CHAR, WM_QUIT}));
  ASSERT_EQ(receivedMessages().size(), 1u);
  EXPECT_EQ(receivedMessages()[0].wParam, 27u);
  EXPECT_EQ(receivedMessages()[0].window, window);
}

// What the lower parts of the host post (the window system's keys, a close) reaches
// the main window as messages, in the order posted, at the next look at the queue.
TEST(HostMessages, PostedEventsArriveAsMessagesToTheMainWindowInOrder) {
  HWND window = makeRecordingWindow();
  hostPostEvent({HostEventKind::Key, 'A', 1});
  hostPostEvent({HostEventKind::Char, 'a', 1});
  hostPostEvent({HostEventKind::Close, 0, 0});
  EXPECT_EQ(drainQueue(), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_CLOSE, WM_QUIT}));
  // At least three, because the close also brings a WM_DESTROY.
  ASSERT_GE(receivedMessages().size(), 3u);
  EXPECT_EQ(receivedMessages()[0].wParam, WPARAM{'A'});
  EXPECT_EQ(receivedMessages()[1].wParam, WPARAM{'a'});
  for (const Received& r : receivedMessages()) EXPECT_EQ(r.window, window);
  // A new run forgets what the last one left.
  hostPostEvent({HostEventKind::Close, 0, 0});
  // Made without draining first, so the pending close must vanish instead of reaching the new
  // window.
  makeRecordingWindow();
  EXPECT_TRUE(drainQueue().empty());
}

TEST(HostMessages, UnknownClassGivesNoWindow) {
  makeRecordingWindow();
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  MSG message = {};
  // A handle that belongs to no window; dispatching to it must return 0.
  message.hwnd = reinterpret_cast<HWND>(uintptr_t{0x9999});
  message.message = WM_CHAR;
  EXPECT_EQ(DispatchMessageA(&message), 0);
}

}  // namespace
