// The channel to the boxes' processes: requests survive the trip byte for
// byte, each message on the socket is one frame, and nothing ill-formed from
// the other side is taken for a request or a frame.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "boxes/BoxChannel.h"

namespace {

// Round trips and refusals for box requests and the frames that carry them. A request is packed by
// EncodeBoxRequest, framed by SendBoxFrame into ends[1], taken out of ends[0] by ReceiveBoxFrame
// and unpacked by DecodeBoxRequest. The bad cases start from one good sample or a hand-built
// header and break it in a known way, so a refusal can be traced to that change. Sending and
// receiving happen on one thread, so what a test sends has to fit in the socket's buffer before
// the first receive.
BoxRequest SampleRequest() {
    BoxRequest r;
    r.icon = kBoxIconError;
    r.owner = 0x3a00007;
    r.dpi = 144;
    r.text = "Не могу найти необходимую ДЛЛ!";
    r.caption = "Орвенна: ошибка";
    return r;
}

std::string Payload(const BoxRequest& r) {
    std::string payload;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this helper returns a
    // string.
    EXPECT_TRUE(EncodeBoxRequest(r, &payload));
    return payload;
}

// Overwrite the 32-bit field at `at` of a payload.
std::string WithField(std::string payload, std::size_t at, std::uint32_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    // Four bytes replace four, so the payload keeps its size and only the field's value changes.
    // The bytes go in as the host orders them.
    return payload.replace(at, sizeof value, bytes, sizeof value);
}

// Puts both fields down unchecked, kind in bytes 0 to 3 and length in bytes 4 to 7, so a test can
// claim a kind or length that does not match what follows.
std::string Header(std::uint32_t kind, std::uint32_t length) {
    char bytes[kBoxHeaderSize];
    std::memcpy(bytes, &kind, 4);
    std::memcpy(bytes + 4, &length, 4);
    return std::string(bytes, sizeof bytes);
}

// Both ends of a channel, closed at the end of the test.
struct Channel {
    // -1 marks an end that is not open; the destructor skips it, also when opening failed.
    int ends[2] = {-1, -1};
    Channel() { EXPECT_TRUE(OpenBoxChannel(ends)); }
    ~Channel() {
        for (int fd : ends) {
            if (fd >= 0) close(fd);
        }
    }
    // Bypasses SendBoxFrame, so the message goes out exactly as given, well formed or not. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void SendRaw(const std::string& message) const {
        ASSERT_EQ(send(ends[1], message.data(), message.size(), 0),
                  static_cast<ssize_t>(message.size()));
    }
};

}  // namespace

TEST(BoxChannelTest, ARequestArrivesAsSentAndEachMessageIsOneFrame) {
    const BoxRequest sent = SampleRequest();
    Channel channel;
    // Sent back to back: the socket keeps them apart.
    ASSERT_TRUE(SendBoxFrame(channel.ends[1], kBoxShow, Payload(sent), 0));
    ASSERT_TRUE(SendBoxFrame(channel.ends[1], kBoxInterrupt, std::string(), 0));
    std::uint32_t kind = 0;
    std::string payload;
    ASSERT_EQ(ReceiveBoxFrame(channel.ends[0], 0, &kind, &payload), BoxReceive::kFrame);
    EXPECT_EQ(kind, kBoxShow);
    BoxRequest got;
    ASSERT_TRUE(DecodeBoxRequest(payload, &got));
    EXPECT_EQ(got.icon, sent.icon);
    EXPECT_EQ(got.owner, sent.owner);
    EXPECT_EQ(got.dpi, sent.dpi);
    EXPECT_EQ(got.text, sent.text);
    EXPECT_EQ(got.caption, sent.caption);
    // The payload string still holds the request from the first frame, so finding it empty below
    // shows that an empty frame replaces old content.
    ASSERT_EQ(ReceiveBoxFrame(channel.ends[0], 0, &kind, &payload), BoxReceive::kFrame);
    EXPECT_EQ(kind, kBoxInterrupt);
    EXPECT_EQ(payload, "");
    // Nothing more waiting, and then the other side's end.
    EXPECT_EQ(ReceiveBoxFrame(channel.ends[0], MSG_DONTWAIT, &kind, &payload),
              BoxReceive::kNothing);
    close(channel.ends[1]);
    // Without this the destructor would close the same number again, which by then may belong to
    // another descriptor.
    channel.ends[1] = -1;
    EXPECT_EQ(ReceiveBoxFrame(channel.ends[0], 0, &kind, &payload), BoxReceive::kEnded);
}

TEST(BoxChannelTest, RequestsThatCannotBeSentAreRefused) {
    struct Case {
        const char* what;
        BoxRequest request;
    };
    std::vector<Case> cases;
    BoxRequest r = SampleRequest();
    // The text alone fills the limit, so the fixed part and the caption push the payload over it.
    r.text.assign(kMaxBoxPayload, 'x');
    cases.push_back({"texts longer than a frame", r});
    // Each case starts from a fresh sample, so it carries one defect and not those of the cases
    // before it.
    r = SampleRequest();
    // The explicit length keeps all three bytes; built from the literal alone, the string would
    // stop at the NUL and be a valid "a".
    r.caption = std::string("a\0b", 3);
    cases.push_back({"a NUL in the caption", r});
    r = SampleRequest();
    r.icon = 3;
    cases.push_back({"an unknown icon", r});
    r = SampleRequest();
    r.dpi = 0;
    cases.push_back({"no resolution", r});
    r = SampleRequest();
    r.dpi = kMaxBoxDpi + 1;
    cases.push_back({"a resolution past the limit", r});
    for (const Case& c : cases) {
        std::string payload = "untouched";
        EXPECT_FALSE(EncodeBoxRequest(c.request, &payload)) << c.what;
    }
    // The longest texts that fit are sent, and arrive.
    r = SampleRequest();
    r.caption.clear();
    // The fixed part takes 24 bytes and the caption none, so this text brings the payload to
    // exactly kMaxBoxPayload.
    r.text.assign(kMaxBoxPayload - 24, 'x');
    std::string payload;
    ASSERT_TRUE(EncodeBoxRequest(r, &payload));
    EXPECT_EQ(payload.size(), kMaxBoxPayload);
    Channel channel;
    ASSERT_TRUE(SendBoxFrame(channel.ends[1], kBoxShow, payload, 0));
    std::uint32_t kind = 0;
    std::string received;
    ASSERT_EQ(ReceiveBoxFrame(channel.ends[0], 0, &kind, &received), BoxReceive::kFrame);
    BoxRequest got;
    EXPECT_TRUE(DecodeBoxRequest(received, &got));
    EXPECT_EQ(got.text.size(), kMaxBoxPayload - 24);
}

TEST(BoxChannelTest, IllFormedRequestsAreNotTakenForBoxes) {
    const std::string good = Payload(SampleRequest());
    // Sizes count UTF-8 bytes, not letters: 55 for the text and 28 for the caption, 83 together.
    // In the wrapping case below the fields hold 2^32 - 16 and 83 + 16 = 99; their sum is 2^32 +
    // 83, which 32 bits cut to 83, the number of bytes really there.
    const std::uint32_t textSize = static_cast<std::uint32_t>(SampleRequest().text.size());
    const std::uint32_t captionSize = static_cast<std::uint32_t>(SampleRequest().caption.size());
    struct Case {
        const char* what;
        std::string payload;
    };
    // Offsets patched here: icon at 0, resolution at 12, text length at 16, caption length at 20,
    // and the text itself from 24. The NUL case swaps the text's first byte for a zero, so the
    // lengths still add up and only the content is wrong.
    const Case cases[] = {
        {"empty", ""},
        {"cut inside the fixed part", good.substr(0, 20)},
        {"cut inside the caption", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "x"},
        {"a text length past the end", WithField(good, 16, textSize + 1)},
        // Added in 32 bits the two come to the true total.
        {"lengths whose sum wraps",
         WithField(WithField(good, 16, 0xFFFFFFF0u), 20, textSize + captionSize + 0x10u)},
        {"a caption length past the end", WithField(good, 20, 0xFFFFFFFFu)},
        {"an unknown icon", WithField(good, 0, 7)},
        {"a negative icon", WithField(good, 0, 0xFFFFFFFFu)},
        {"a huge resolution", WithField(good, 12, 100000)},
        {"a negative resolution", WithField(good, 12, 0x80000000u)},
        {"a NUL in the text", good.substr(0, 24) + std::string(1, '\0') + good.substr(25)},
    };
    for (const Case& c : cases) {
        BoxRequest got = SampleRequest();
        // Differs from the sample's text, so a decoder that wrote the text before refusing would
        // be noticed.
        got.text = "kept";
        EXPECT_FALSE(DecodeBoxRequest(c.payload, &got)) << c.what;
        EXPECT_EQ(got.text, "kept") << c.what << ": a refused request changed the output";
    }
    // The unpatched payload must decode, or the refusals above would prove nothing about the
    // patches.
    BoxRequest got;
    EXPECT_TRUE(DecodeBoxRequest(good, &got));
}

TEST(BoxChannelTest, AMessageThatIsNotOneWholeFrameEndsTheChannel) {
    struct Case {
        const char* what;
        std::string message;
    };
    // The kind 6 case has a length that matches its one byte, leaving the kind as its only defect.
    // With two frames in one message, the first header promises 1 byte but 10 follow it: its own,
    // then a second header of 8 and its byte.
    const Case cases[] = {
        {"kind 0", Header(0, 0)},
        {"kind 6", Header(6, 1) + "x"},
        {"a length past the limit", Header(kBoxShow, kMaxBoxPayload + 1)},
        {"a length near 4 GiB", Header(kBoxAnswer, 0xFFFFFFFFu)},
        {"a length beyond the message", Header(kBoxAnswer, 2) + "x"},
        {"a length short of the message", Header(kBoxAnswer, 1) + "xy"},
        {"two frames in one message", Header(kBoxAnswer, 1) + "x" + Header(kBoxAnswer, 1) + "x"},
        {"a header cut short", Header(kBoxReady, 0).substr(0, 7)},
        {"an empty message", ""},
        {"a message longer than any frame",
         Header(kBoxShow, kMaxBoxPayload) + std::string(kMaxBoxPayload + 1, 'y')},
    };
    for (const Case& c : cases) {
        // A new pair for each case, since the good frame sent after the bad message stays unread
        // in the socket.
        Channel channel;
        channel.SendRaw(c.message);
        // A good frame behind it: the reader has stopped before it.
        ASSERT_TRUE(SendBoxFrame(channel.ends[1], kBoxReady, std::string(1, 1), 0));
        // A value no frame here carries, so a receiver that stored the kind before refusing the
        // message would show.
        std::uint32_t kind = 77;
        std::string payload = "kept";
        EXPECT_EQ(ReceiveBoxFrame(channel.ends[0], 0, &kind, &payload), BoxReceive::kEnded)
            << c.what;
        EXPECT_EQ(kind, 77u) << c.what;
        EXPECT_EQ(payload, "kept") << c.what;
    }
    // The longest frame allowed is taken.
    Channel channel;
    ASSERT_TRUE(SendBoxFrame(channel.ends[1], kBoxShow, std::string(kMaxBoxPayload, 'y'), 0));
    std::uint32_t kind = 0;
    std::string payload;
    ASSERT_EQ(ReceiveBoxFrame(channel.ends[0], 0, &kind, &payload), BoxReceive::kFrame);
    EXPECT_EQ(payload.size(), kMaxBoxPayload);
}
