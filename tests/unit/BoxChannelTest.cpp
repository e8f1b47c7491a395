// The channel to the boxes' helper: requests survive the trip byte for byte,
// frames come out of a stream cut anywhere, and nothing ill-formed from the
// other side is taken for a request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/BoxChannel.h"

namespace {

// The owner and the two sizes differ from each other, so swapped fields would show. The Cyrillic
// texts take more bytes than characters, so a length counted in characters would show too.
BoxRequest SampleRequest() {
    BoxRequest r;
    r.icon = kBoxIconError;
    r.owner = 0x3a00007;
    r.imagePixels = 96;
    r.titleBarExtraPixels = 240;
    r.text = "Не могу найти необходимую ДЛЛ!";
    r.caption = "Орвенна: ошибка";
    return r;
}

// A refused request is recorded as a failure, but the caller goes on with whatever the payload
// then holds.
std::string Payload(const BoxRequest& r) {
    std::string payload;
    EXPECT_TRUE(EncodeBoxRequest(r, &payload));
    return payload;
}

// Overwrite the 32-bit field at `at` of a payload.
std::string WithField(std::string payload, std::size_t at, std::uint32_t value) {
    // The field is written in the host's byte order. The payload comes in by value, so the
    // caller's copy stays intact and calls can be nested to change two fields.
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    return payload.replace(at, sizeof value, bytes, sizeof value);
}

}  // namespace

// Two frames, one with a payload and one without, are fed to a fresh reader in two pieces. The
// cuts at 0 and at the full size are included, so an empty Append is covered as well.
TEST(BoxChannelTest, ARequestArrivesAsSentWhereverTheStreamIsCut) {
    const BoxRequest sent = SampleRequest();
    const std::vector<char> show = EncodeBoxFrame(kBoxShow, Payload(sent));
    const std::vector<char> interrupt = EncodeBoxFrame(kBoxInterrupt, std::string());
    std::vector<char> stream(show);
    stream.insert(stream.end(), interrupt.begin(), interrupt.end());
    // Every cut of the stream into two pieces, as the socket may deliver it.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        CBoxFrameReader reader;
        std::uint32_t kind = 0;
        std::string payload;
        reader.Append(stream.data(), cut);
        std::vector<std::uint32_t> kinds;
        std::vector<std::string> payloads;
        // Drains the frames the first piece completes. For a cut inside a frame the reader has to
        // keep the partial bytes until the second Append.
        while (reader.Next(&kind, &payload) == CBoxFrameReader::kFrame) {
            kinds.push_back(kind);
            payloads.push_back(payload);
        }
        reader.Append(stream.data() + cut, stream.size() - cut);
        CBoxFrameReader::Result last;
        while ((last = reader.Next(&kind, &payload)) == CBoxFrameReader::kFrame) {
            kinds.push_back(kind);
            payloads.push_back(payload);
        }
        // Once both frames are out the reader must ask for more, which shows that no byte was left
        // over or misread as a broken frame.
        EXPECT_EQ(last, CBoxFrameReader::kNeedMore) << "cut at " << cut;
        // Fatal on a mismatch, because the lines below index payloads[0] and payloads[1].
        ASSERT_EQ(kinds, (std::vector<std::uint32_t>{kBoxShow, kBoxInterrupt})) << "cut at " << cut;
        EXPECT_EQ(payloads[1], "");
        BoxRequest got;
        ASSERT_TRUE(DecodeBoxRequest(payloads[0], &got)) << "cut at " << cut;
        EXPECT_EQ(got.icon, sent.icon);
        EXPECT_EQ(got.owner, sent.owner);
        EXPECT_EQ(got.imagePixels, sent.imagePixels);
        EXPECT_EQ(got.titleBarExtraPixels, sent.titleBarExtraPixels);
        EXPECT_EQ(got.text, sent.text);
        EXPECT_EQ(got.caption, sent.caption);
    }
}

TEST(BoxChannelTest, RequestsThatCannotBeSentAreRefused) {
    struct Case {
        const char* what;
        BoxRequest request;
    };
    std::vector<Case> cases;
    BoxRequest r = SampleRequest();
    // The text alone fills the limit, so the 28 bytes of the fixed part no longer fit.
    r.text.assign(kMaxBoxPayload, 'x');
    cases.push_back({"texts longer than a frame", r});
    r = SampleRequest();
    // The explicit length keeps the NUL and the b; built from the bare literal the string would
    // end after the a.
    r.caption = std::string("a\0b", 3);
    cases.push_back({"a NUL in the caption", r});
    r = SampleRequest();
    r.icon = 3;
    cases.push_back({"an unknown icon", r});
    r = SampleRequest();
    r.imagePixels = -1;
    cases.push_back({"a negative size", r});
    for (const Case& c : cases) {
        std::string payload = "untouched";
        EXPECT_FALSE(EncodeBoxRequest(c.request, &payload)) << c.what;
    }
    // The longest texts that fit are sent.
    r = SampleRequest();
    // With an empty caption the text can take all that the 28-byte fixed part leaves, which puts
    // the payload exactly on the limit. One byte more would be too long.
    r.caption.clear();
    r.text.assign(kMaxBoxPayload - 28, 'x');
    std::string payload;
    EXPECT_TRUE(EncodeBoxRequest(r, &payload));
    EXPECT_EQ(payload.size(), kMaxBoxPayload);
    BoxRequest got;
    EXPECT_TRUE(DecodeBoxRequest(payload, &got));
    EXPECT_EQ(got.text.size(), kMaxBoxPayload - 28);
}

TEST(BoxChannelTest, IllFormedRequestsAreNotTakenForBoxes) {
    const std::string good = Payload(SampleRequest());
    const std::uint32_t textSize = static_cast<std::uint32_t>(SampleRequest().text.size());
    const std::uint32_t captionSize = static_cast<std::uint32_t>(SampleRequest().caption.size());
    struct Case {
        const char* what;
        std::string payload;
    };
    // Offsets used here: icon at 0, image size at 12, title bar at 16, text length at 20, caption
    // length at 24, text from 28. For the wrapping case, 0xFFFFFFF0 + (text + caption + 0x10) is
    // 2^32 + text + caption, which 32-bit addition cuts down to the true total; only a check made
    // without wrapping refuses it.
    const Case cases[] = {
        {"empty", ""},
        {"cut inside the fixed part", good.substr(0, 20)},
        {"cut inside the caption", good.substr(0, good.size() - 1)},
        {"a byte too many", good + "x"},
        {"a text length past the end", WithField(good, 20, textSize + 1)},
        // Added in 32 bits the two come to the true total.
        {"lengths whose sum wraps",
         WithField(WithField(good, 20, 0xFFFFFFF0u), 24, textSize + captionSize + 0x10u)},
        {"a caption length past the end", WithField(good, 24, 0xFFFFFFFFu)},
        {"an unknown icon", WithField(good, 0, 7)},
        {"a negative icon", WithField(good, 0, 0xFFFFFFFFu)},
        {"a huge image", WithField(good, 12, 100000)},
        {"a negative title bar", WithField(good, 16, 0x80000000u)},
        {"a NUL in the text", good.substr(0, 28) + std::string(1, '\0') + good.substr(29)},
    };
    for (const Case& c : cases) {
        // The output is filled beforehand, so a decoder that writes fields before it has finished
        // checking is caught by the text comparison.
        BoxRequest got = SampleRequest();
        got.text = "kept";
        EXPECT_FALSE(DecodeBoxRequest(c.payload, &got)) << c.what;
        EXPECT_EQ(got.text, "kept") << c.what << ": a refused request changed the output";
    }
    // The unaltered payload decodes, so the refusals above come from the changes made to it.
    BoxRequest got;
    EXPECT_TRUE(DecodeBoxRequest(good, &got));
}

TEST(BoxChannelTest, AFrameOfUnknownKindOrTooLongBreaksTheChannelForGood) {
    struct Case {
        const char* what;
        std::uint32_t kind;
        std::uint32_t length;
    };
    // The first two cases have acceptable lengths and fail on the kind alone; the last two have
    // known kinds and fail on the length alone.
    const Case cases[] = {
        {"kind 0", 0, 0},
        {"kind 5", 5, 1},
        {"a length past the limit", kBoxShow, kMaxBoxPayload + 1},
        {"a length near 4 GiB", kBoxAnswer, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        char header[kBoxHeaderSize];
        std::memcpy(header, &c.kind, 4);
        std::memcpy(header + 4, &c.length, 4);
        CBoxFrameReader reader;
        // Only the header is supplied. The reader must give its verdict from that, since waiting
        // for a body of nearly 4 GiB would stall the channel.
        reader.Append(header, sizeof header);
        std::uint32_t kind = 0;
        std::string payload;
        EXPECT_EQ(reader.Next(&kind, &payload), CBoxFrameReader::kBroken) << c.what;
        // A good frame after it does not mend the stream: its bytes are no
        // longer where a frame would start.
        const std::vector<char> good = EncodeBoxFrame(kBoxReady, std::string(1, 1));
        reader.Append(good.data(), good.size());
        EXPECT_EQ(reader.Next(&kind, &payload), CBoxFrameReader::kBroken) << c.what;
    }
    // The longest frame allowed is taken.
    CBoxFrameReader reader;
    const std::vector<char> longest = EncodeBoxFrame(kBoxShow, std::string(kMaxBoxPayload, 'y'));
    // The limit is inclusive: a payload of kMaxBoxPayload bytes passes, while the header above
    // with one more is refused.
    reader.Append(longest.data(), longest.size());
    std::uint32_t kind = 0;
    std::string payload;
    ASSERT_EQ(reader.Next(&kind, &payload), CBoxFrameReader::kFrame);
    EXPECT_EQ(payload.size(), kMaxBoxPayload);
}
