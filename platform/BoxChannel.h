// The channel between the program and its boxes' helper (orvenna-boxes): a
// stream socket on which each message is a frame of a kind, a length and that
// many bytes. Neither side trusts the other's lengths: a frame that is too
// long, of an unknown kind, or whose parts do not add up to its length is a
// broken channel, and the side that reads it stops talking.
//
// The program asks for one box at a time (kBoxShow) and waits for its
// kBoxAnswer; kBoxInterrupt closes the box being shown, or the one asked for
// and not yet up. The helper says once whether GTK runs (kBoxReady). The end
// of the stream is the end of the helper.
//
// No GTK and no SDL here: both sides build it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The helper's end of the socket, the one descriptor it is started with
// besides the standard three.
constexpr int kBoxChannelFd = 3;
// The helper's file name, beside the program.
constexpr const char* kBoxHelperName = "orvenna-boxes";

enum BoxFrameKind : std::uint32_t {
    kBoxShow = 1,       // program -> helper: a BoxRequest
    kBoxInterrupt = 2,  // program -> helper: no payload
    kBoxReady = 3,      // helper -> program: one byte, 1 when GTK runs, 0 when it cannot
    kBoxAnswer = 4,     // helper -> program: one byte, 1 answered, 0 interrupted
};

// The longest payload either side accepts: boxes say a sentence or two, and a
// frame this size always fits the socket's buffer, so sending one never waits
// on the helper.
constexpr std::uint32_t kMaxBoxPayload = 64 * 1024;
// The header: kind and payload length, each 32 bits in the machine's order
// (both ends run on the same machine).
constexpr std::size_t kBoxHeaderSize = 8;

// One box to show. Sizes are in pixels, already scaled to the desktop's dpi;
// the texts are UTF-8 as the program has them.
struct BoxRequest {
    int icon = 0;                 // 0 information, 1 warning, 2 error
    std::uint64_t owner = 0;      // the X window the box is transient for, 0: none
    int imagePixels = 0;          // the icon's size
    int titleBarExtraPixels = 0;  // what a title bar holds beside the caption
    std::string text;
    std::string caption;
};

// The image in a message box is 48 pixels at 96 dpi, as GTK's dialog size;
// the helper readies its icons at this size for the desktop's dpi before the
// first box asks for it.
constexpr int kBoxImageSizeAt96 = 48;

constexpr int kBoxIconInformation = 0;
constexpr int kBoxIconWarning = 1;
constexpr int kBoxIconError = 2;

// A whole frame of `kind` around `payload`.
std::vector<char> EncodeBoxFrame(std::uint32_t kind, const std::string& payload);
// Write a whole frame of `kind` around `payload` to the socket `fd`, going on
// after an interruption; send(2)'s `flags` beside MSG_NOSIGNAL. False when
// the other end has gone or the socket would block.
bool SendBoxFrame(int fd, std::uint32_t kind, const std::string& payload, int flags);
// The payload of a kBoxShow frame; false when the request cannot be sent
// (texts too long for one frame, a text with a NUL in it, sizes out of range).
bool EncodeBoxRequest(const BoxRequest& request, std::string* payload);
// A request from a kBoxShow payload; false when the payload does not hold
// exactly one well-formed request.
bool DecodeBoxRequest(const std::string& payload, BoxRequest* request);

// Frames out of a byte stream that arrives in pieces.
class CBoxFrameReader {
public:
    enum Result { kNeedMore, kFrame, kBroken };
    void Append(const char* data, std::size_t size) { m_buffer.append(data, size); }
    // The next whole frame, if the bytes so far hold one. Once broken, always
    // broken.
    Result Next(std::uint32_t* kind, std::string* payload);

private:
    std::string m_buffer;
    bool m_bBroken = false;
};
