// The boxes' channel read from a box's process that sends anything: each
// message of the input goes over a real SEQPACKET socket pair, as a helper
// would send it, and the reader must take it for exactly the frame it holds
// or end the channel, never crash, never wait for more. A request taken from
// it must be one that encodes back to the very payload.
//
// Input: messages, each a byte that says how it is made, then either a
// 24-bit length (held to a little past the longest frame, so that messages
// too long for any frame come up) and that many bytes, or a kind byte and a
// 16-bit payload length for a frame with a true header around those bytes
// (so that the payloads, requests above all, are reached often). Where the
// input runs out, the rest of a message repeats its last byte.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boxes/BoxChannel.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

constexpr std::size_t kLongestMessage = kBoxHeaderSize + kMaxBoxPayload + 64;

std::string Bytes(FuzzInput& in, std::size_t length) {
    std::string bytes;
    bytes.reserve(length);
    char last = 0;
    while (bytes.size() < length) {
        if (!in.Empty()) last = static_cast<char>(in.Take<std::uint8_t>());
        bytes.push_back(last);
    }
    return bytes;
}

std::string NextMessage(FuzzInput& in) {
    if (in.Take<std::uint8_t>() & 1) {
        const std::uint32_t kind = in.Take<std::uint8_t>() % 8;
        const std::vector<char> frame = EncodeBoxFrame(kind, Bytes(in, in.Take<std::uint16_t>()));
        return std::string(frame.begin(), frame.end());
    }
    std::uint32_t length = 0;
    for (int i = 0; i < 3; ++i) length = length << 8 | in.Take<std::uint8_t>();
    return Bytes(in, length % (kLongestMessage + 1));
}

void CheckFrame(const std::string& message, std::uint32_t kind, const std::string& payload) {
    const std::vector<char> again = EncodeBoxFrame(kind, payload);
    if (std::string(again.begin(), again.end()) != message) {
        FuzzFail("a frame was taken that is not the message sent");
    }
    if (payload.size() > kMaxBoxPayload) FuzzFail("a frame longer than the limit was taken");
    BoxRequest request;
    if (kind == kBoxShow && DecodeBoxRequest(payload, &request)) {
        std::string encoded;
        if (!EncodeBoxRequest(request, &encoded) || encoded != payload) {
            FuzzFail("a request was taken that does not encode back to its payload");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    int ends[2];
    if (!OpenBoxChannel(ends)) FuzzFail("no socket pair");
    // Big enough for the longest message the input can make.
    const int buffer = 4 * static_cast<int>(kLongestMessage);
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    bool ended = false;
    while (!in.Empty() && !ended) {
        const std::string message = NextMessage(in);
        if (send(ends[1], message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) !=
            static_cast<ssize_t>(message.size())) {
            FuzzFail("the test could not send its message");
        }
        std::uint32_t kind = 0;
        std::string payload;
        switch (ReceiveBoxFrame(ends[0], MSG_DONTWAIT, &kind, &payload)) {
            case BoxReceive::kFrame: CheckFrame(message, kind, payload); break;
            case BoxReceive::kEnded: ended = true; break;
            case BoxReceive::kNothing: FuzzFail("a message sent was not read");
        }
    }
    // The sender's end closed: the reader sees the end, without waiting.
    close(ends[1]);
    std::uint32_t kind = 0;
    std::string payload;
    if (!ended && ReceiveBoxFrame(ends[0], MSG_DONTWAIT, &kind, &payload) != BoxReceive::kEnded) {
        FuzzFail("the end of the socket was not the end of the channel");
    }
    close(ends[0]);
    return 0;
}
