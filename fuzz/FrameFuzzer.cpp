// The frame receiver fed arbitrary bytes in arbitrary pieces, and encode -> receive round
// trips of arbitrary payloads.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/Crc16.h"
#include "fuzz/FuzzCheck.h"
#include "link/Frame.h"

namespace {
// Feeds `bytes` to the receiver in pieces whose sizes the provider picks. Every completed
// frame must carry a payload of at least one byte and a CRC that matches it, inside the
// buffer; the owner then takes it up as the link thread does.
void FeedInPieces(FuzzedDataProvider& provider, FrameReceiver& rx,
                  const std::vector<uint8_t>& bytes, std::vector<std::vector<uint8_t>>* frames) {
  size_t position = 0;
  while (position < bytes.size()) {
    const size_t piece =
        provider.ConsumeIntegralInRange<size_t>(1, std::min<size_t>(bytes.size() - position, 300));
    // A piece of its own, so ASan sees any read past it.
    const std::vector<uint8_t> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(position + piece));
    ParseReceivedBytes(rx, chunk.data(), static_cast<uint16_t>(chunk.size()));
    position += piece;
    FUZZ_CHECK(rx.m_rxIndex <= frame::kRxBufferSize);
    if (rx.m_replyComplete) {
      FUZZ_CHECK(rx.m_rxIndex >= 3);
      const uint16_t payload = static_cast<uint16_t>(rx.m_rxIndex - 2);
      const uint16_t crc =
          static_cast<uint16_t>(rx.m_rxBuffer[payload] | rx.m_rxBuffer[payload + 1] << 8);
      FUZZ_CHECK(CalculateCrc(rx.m_rxBuffer, payload) == crc);
      frames->emplace_back(rx.m_rxBuffer, rx.m_rxBuffer + payload);
      rx.m_replyComplete = false;
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  if (provider.ConsumeBool()) {
    // Arbitrary bytes off the wire.
    const std::vector<uint8_t> bytes = provider.ConsumeBytes<uint8_t>(
        provider.ConsumeIntegralInRange<size_t>(0, provider.remaining_bytes()));
    FrameReceiver rx;
    std::vector<std::vector<uint8_t>> frames;
    FeedInPieces(provider, rx, bytes, &frames);
    return 0;
  }

  // Round trip: a payload that fits the receive buffer without wrapping comes back whole.
  const size_t payloadCapacity = provider.ConsumeIntegralInRange<size_t>(0, 1000);
  const size_t outCapacity = provider.ConsumeIntegralInRange<size_t>(0, 1000);
  std::vector<uint8_t> payload =
      provider.ConsumeBytes<uint8_t>(provider.ConsumeIntegralInRange<size_t>(0, payloadCapacity));
  const std::vector<uint8_t> original = payload;
  payload.resize(payloadCapacity);  // exactly the buffer EncodeFrame may write its CRC into
  std::vector<uint8_t> out(outCapacity);
  const size_t length =
      EncodeFrame(payload.data(), original.size(), payload.size(), out.data(), out.size());
  FUZZ_CHECK(length <= outCapacity);
  if (length == 0) {
    FUZZ_CHECK(original.size() + 2 > payloadCapacity ||
               original.size() * 2 + 6 > outCapacity);  // refused only when it might not fit
    return 0;
  }
  FUZZ_CHECK(out[0] == frame::kSoh && out[length - 1] == frame::kEot);
  FUZZ_CHECK(std::equal(original.begin(), original.end(), payload.begin()));
  out.resize(length);

  FrameReceiver rx;
  std::vector<std::vector<uint8_t>> frames;
  FeedInPieces(provider, rx, out, &frames);
  // The index wraps before each byte, EOT included, so payload and CRC must stay below it.
  if (!original.empty() && original.size() + 2 < frame::kRxWrapIndex) {
    FUZZ_CHECK(frames.size() == 1);
    FUZZ_CHECK(frames[0] == original);
  }
  return 0;
}
