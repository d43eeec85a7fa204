/*
 * Checks frame encoding and frame reception against each other and against fixed byte sequences. A
 * frame is 0x01, the payload, a two-byte CRC with its low byte first, then 0x04; a 0x01, 0x04 or
 * 0x10 between the delimiters is preceded by 0x10. The helpers turn a payload into a frame, feed
 * bytes to a receiver, and read the payload back without its CRC. A receiver keeps its progress
 * between feeds, so tests needing a clean start construct a new one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/Crc16.h"
#include "link/Frame.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes Encode(Bytes payload) {
  // Taken before the resize, which grows the vector to the whole buffer and would lose the real
  // payload length. The encoder needs that spare room for the CRC.
  const size_t length = payload.size();
  payload.resize(frame::kPayloadBufferSize);
  Bytes out(frame::kTxBufferSize);
  const size_t n = EncodeFrame(payload.data(), length, payload.size(), out.data(), out.size());
  // A refused payload gives 0, so the caller gets an empty vector.
  out.resize(n);
  return out;
}

void Feed(FrameReceiver& rx, const Bytes& bytes) {
  ParseReceivedBytes(rx, bytes.data(), static_cast<uint16_t>(bytes.size()));
}

// Call only once m_replyComplete is set: m_rxIndex also counts the two CRC bytes, and below 2 the
// end would precede the start.
Bytes Payload(const FrameReceiver& rx) {
  return Bytes(rx.m_rxBuffer, rx.m_rxBuffer + rx.m_rxIndex - 2);
}
}  // namespace

TEST(FrameEncode, CommandExamples) {
  // The CRC is 0x1021, sent as 0x21 then 0x10, so both the payload byte and the high CRC byte need
  // an escape.
  EXPECT_EQ(Encode({0x01}), (Bytes{0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04}));
  EXPECT_EQ(Encode({0x02}), (Bytes{0x01, 0x02, 0x42, 0x20, 0x04}));
  EXPECT_EQ(Encode({0x05}), (Bytes{0x01, 0x05, 0xA5, 0x50, 0x04}));
}

TEST(FrameEncode, ReadCrcRequestStuffsControlBytesInData) {
  // Start 0x9D000010, length 0x00000104, CRC 0x0401: five bytes need a DLE.
  const Bytes payload = {0x04, 0x10, 0x00, 0x00, 0x9D, 0x04, 0x01, 0x00, 0x00, 0x01, 0x04};
  const Bytes frame = Encode(payload);
  ASSERT_FALSE(frame.empty());
  FrameReceiver rx;
  Feed(rx, frame);
  ASSERT_TRUE(rx.m_replyComplete);
  EXPECT_EQ(Payload(rx), payload);
  size_t dles = 0;
  // Skips both delimiters. Stepping over each escaped byte keeps an escaped 0x10 from counting as
  // a second escape.
  for (size_t i = 1; i + 1 < frame.size(); ++i) {
    if (frame[i] == frame::kDle) {
      ++dles;
      ++i;  // the escaped byte
    }
  }
  const uint16_t crc = CalculateCrc(payload.data(), 11);
  size_t expected = 0;
  for (uint8_t b : payload)
    expected += (b == 1 || b == 4 || b == 0x10) ? 1 : 0;
  // CRC bytes are escaped like payload bytes, so they belong in the expected count.
  for (uint8_t b : {uint8_t(crc & 0xFF), uint8_t(crc >> 8)})
    expected += (b == 1 || b == 4 || b == 0x10) ? 1 : 0;
  EXPECT_EQ(dles, expected);
}

TEST(FrameEncode, RefusesWhatDoesNotFit) {
  // A payload of 998 bytes fills the payload buffer with its CRC; one more byte does not fit.
  Bytes payload(frame::kPayloadBufferSize, 0x20);
  // The 0xEE fill is shared by all three refusals, so one check afterwards covers them.
  Bytes out(frame::kTxBufferSize, 0xEE);
  EXPECT_EQ(EncodeFrame(payload.data(), 999, payload.size(), out.data(), out.size()), 0u);
  // 998 plain bytes plus CRC and the two delimiters overflow the 1000-byte frame buffer.
  EXPECT_EQ(EncodeFrame(payload.data(), 998, payload.size(), out.data(), out.size()), 0u);
  // A payload of 600 bytes that all need stuffing cannot fit either.
  Bytes stuffed(frame::kPayloadBufferSize, frame::kDle);
  EXPECT_EQ(EncodeFrame(stuffed.data(), 600, stuffed.size(), out.data(), out.size()), 0u);
  for (uint8_t b : out)
    ASSERT_EQ(b, 0xEE) << "nothing is written when refused";
  // The largest that fits: 995 plain bytes give 1 + 995 + 2 + 1 = 999 bytes (CRC unstuffed).
  Bytes fits(frame::kPayloadBufferSize, 0x20);
  const size_t n = EncodeFrame(fits.data(), 995, fits.size(), out.data(), out.size());
  EXPECT_GE(n, 999u);
  EXPECT_LE(n, frame::kTxBufferSize);
}

TEST(FrameReceive, ReplySplitAcrossReadsEvenInsideAnEscape) {
  const Bytes frame = Encode({0x01, 0x10, 0x04, 0x01, 0x7F});
  // Every cut leaves both parts non-empty, including one between a 0x10 and the byte it escapes,
  // so the pending escape must survive in the receiver.
  for (size_t cut = 1; cut < frame.size(); ++cut) {
    FrameReceiver rx;
    Feed(rx, Bytes(frame.begin(), frame.begin() + cut));
    EXPECT_FALSE(rx.m_replyComplete) << cut;
    Feed(rx, Bytes(frame.begin() + cut, frame.end()));
    ASSERT_TRUE(rx.m_replyComplete) << cut;
    EXPECT_EQ(Payload(rx), (Bytes{0x01, 0x10, 0x04, 0x01, 0x7F}));
  }
}

TEST(FrameReceive, BytesAfterACompleteFrameAreDropped) {
  Bytes stream = Encode({0x04, 0x34, 0x12});
  const Bytes second = Encode({0x02});
  stream.insert(stream.end(), second.begin(), second.end());
  FrameReceiver rx;
  Feed(rx, stream);
  ASSERT_TRUE(rx.m_replyComplete);
  EXPECT_EQ(Payload(rx), (Bytes{0x04, 0x34, 0x12}));
  // Still complete: further input is dropped until the owner clears the flag.
  Feed(rx, second);
  EXPECT_EQ(Payload(rx), (Bytes{0x04, 0x34, 0x12}));
  rx.m_replyComplete = false;
  Feed(rx, second);
  ASSERT_TRUE(rx.m_replyComplete);
  EXPECT_EQ(Payload(rx), (Bytes{0x02}));
}

TEST(FrameReceive, RejectedFrames) {
  const struct {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"bad CRC", {0x01, 0x02, 0x42, 0x21, 0x04}},
      {"CRC of nothing with too few bytes", {0x01, 0x00, 0x00, 0x04}},
      {"EOT alone", {0x01, 0x04}},
      {"one byte", {0x01, 0x02, 0x04}},
  };
  for (const auto& c : cases) {
    FrameReceiver rx;
    Feed(rx, c.stream);
    EXPECT_FALSE(rx.m_replyComplete) << c.what;
  }
}

TEST(FrameReceive, FrameWithoutLeadingSohIsAccepted) {
  Bytes frame = Encode({0x02});
  frame.erase(frame.begin());
  FrameReceiver rx;
  Feed(rx, frame);
  EXPECT_TRUE(rx.m_replyComplete);
}

TEST(FrameReceive, LongestFrameAndOneByteMore) {
  for (size_t payloadLength : {250u, 251u}) {
    Bytes payload(payloadLength, 0x33);
    payload[0] = 0x03;
    const Bytes frame = Encode(payload);
    FrameReceiver rx;
    Feed(rx, frame);
    if (payloadLength == 250) {
      ASSERT_TRUE(rx.m_replyComplete);
      EXPECT_EQ(Payload(rx), payload);
    } else {
      // 250 payload bytes plus the CRC make 252 stored bytes, which fit; 253 do not.
      EXPECT_FALSE(rx.m_replyComplete) << "index wraps before the EOT";
      EXPECT_LT(rx.m_rxIndex, frame::kRxWrapIndex);
    }
  }
}

TEST(FrameReceive, NeverWritesPastTheBufferOnEndlessInput) {
  FrameReceiver rx;
  Bytes junk(5000, 0x55);
  // No byte is 0x04, so the frame never ends and the index must keep wrapping.
  for (size_t i = 0; i < junk.size(); i += 7)
    junk[i] = frame::kDle;
  Feed(rx, junk);
  EXPECT_LT(rx.m_rxIndex, frame::kRxBufferSize);
  EXPECT_FALSE(rx.m_replyComplete);
}
