// The live clients' queues: bounded, a slow client dropped rather than waited for, what was
// queued before the end still delivered.
#include "app/cli/dashboard/EventFanout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using std::chrono::milliseconds;

// Message is a shared pointer to constant text, so a test message can sit in several queues at
// once.
EventFanout::Message Text(const char* text) {
  return std::make_shared<const std::string>(text);
}

TEST(EventFanoutTest, AClientThatFallsBehindIsDroppedAndTheOthersGoOn) {
  // At most four clients, each with a queue of two: "a" and "b" fill the slow client's queue, and
  // "c" overflows it.
  EventFanout fanout(4, 2);
  auto slow = fanout.Join();
  auto quick = fanout.Join();
  std::vector<EventFanout::Message> got;
  fanout.Push(Text("a"));
  fanout.Push(Text("b"));
  // Next takes the whole queue in one call, which leaves room for "c". The zero wait keeps the
  // test from blocking.
  ASSERT_EQ(fanout.Next(*quick, milliseconds(0), &got), EventFanout::Wait::kMessages);
  EXPECT_EQ(got.size(), 2u);
  fanout.Push(Text("c"));  // the slow one's queue is full: it goes
  // A dropped client gets the end at once, without the "a" and "b" it never fetched.
  EXPECT_EQ(fanout.Next(*slow, milliseconds(0), &got), EventFanout::Wait::kEnd);
  EXPECT_EQ(fanout.Dropped(), 1u);
  EXPECT_EQ(fanout.Clients(), 1u);
  ASSERT_EQ(fanout.Next(*quick, milliseconds(0), &got), EventFanout::Wait::kMessages);
  // One entry, not three: Next doesn't add to what the vector held from earlier calls.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(*got[0], "c");
  EXPECT_EQ(fanout.Next(*quick, milliseconds(0), &got), EventFanout::Wait::kIdle);
}

TEST(EventFanoutTest, TheNumberOfClientsIsBoundedAndALeaveFreesAPlace) {
  EventFanout fanout(2, 8);
  auto first = fanout.Join();
  auto second = fanout.Join();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(fanout.Join(), nullptr);
  fanout.Leave(first);
  EXPECT_NE(fanout.Join(), nullptr);
}

TEST(EventFanoutTest, CloseDeliversWhatWasQueuedThenEndsAndStopsPauses) {
  EventFanout fanout(2, 8);
  auto client = fanout.Join();
  fanout.Push(Text("last"));
  fanout.Close();
  EXPECT_EQ(fanout.Join(), nullptr);
  std::vector<EventFanout::Message> got;
  // Closing doesn't discard the queue: the first Next still returns the messages, and only the
  // following one reports the end.
  ASSERT_EQ(fanout.Next(*client, milliseconds(1000), &got), EventFanout::Wait::kMessages);
  EXPECT_EQ(*got.at(0), "last");
  EXPECT_EQ(fanout.Next(*client, milliseconds(1000), &got), EventFanout::Wait::kEnd);
  EXPECT_FALSE(fanout.Pause(milliseconds(1000)));
}
}  // namespace
