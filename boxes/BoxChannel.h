// The channel between the program and a box's process (the GTK helper,
// orvenna-boxes, or SDL's fallback box, orvenna-sdl-box): a SOCK_SEQPACKET
// socket, on which every message is one frame of a kind, a length and that
// many bytes, delivered whole. Neither side trusts the other: a message whose
// length is not the frame's, of an unknown kind, too long, or whose parts do
// not add up is a broken channel, and the side that reads it stops talking.
//
// The program asks for one box at a time (kBoxShow) and waits for its
// kBoxAnswer; kBoxInterrupt closes the box being shown, or the one asked for
// and not yet up. The GTK helper says once whether GTK runs (kBoxReady). A
// process whose X display has gone says so (kBoxDisplayGone) and ends. The
// end of the socket is the end of the process.
//
// No GTK and no SDL here: every side builds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A box's process's end of the socket, the one descriptor it is started with
// besides the standard three (which are /dev/null).
constexpr int kBoxChannelFd = 3;
// The boxes' programs, beside the program.
constexpr const char* kBoxHelperName = "orvenna-boxes";
constexpr const char* kSdlBoxName = "orvenna-sdl-box";

enum BoxFrameKind : std::uint32_t {
    kBoxShow = 1,         // program -> box process: a BoxRequest
    kBoxInterrupt = 2,    // program -> GTK helper: no payload
    kBoxReady = 3,        // GTK helper -> program: one byte, 1 when GTK runs, 0 when it cannot
    kBoxAnswer = 4,       // box process -> program: one byte, 1 answered, 0 not (see below)
    kBoxDisplayGone = 5,  // box process -> program: no payload; the X display went away
};
// kBoxAnswer's byte: the GTK helper's 0 is a box closed by kBoxInterrupt,
// the SDL box's 0 a box that could not be shown.
constexpr char kBoxAnswered = 1;
constexpr char kBoxNotAnswered = 0;

// The longest payload either side accepts: boxes say a sentence or two, and a
// frame this size always fits the socket's buffer, so sending one never waits
// on the other side.
constexpr std::uint32_t kMaxBoxPayload = 64 * 1024;
// The header: kind and payload length, each 32 bits in the machine's order
// (both ends run on the same machine).
constexpr std::size_t kBoxHeaderSize = 8;

// One box to show; the texts are UTF-8 as the program has them.
struct BoxRequest {
    int icon = 0;             // kBoxIcon...
    std::uint64_t owner = 0;  // the X window the box is transient for, 0: none
    int dpi = 96;             // the desktop's font resolution: the box's sizes follow it
    std::string text;
    std::string caption;
};

constexpr int kBoxIconWarning = 1;
constexpr int kBoxIconError = 2;
// The font resolutions a request may name; the platform holds its own reading
// to a narrower range.
constexpr int kMinBoxDpi = 1;
constexpr int kMaxBoxDpi = 1000;

// A whole frame of `kind` around `payload`.
std::vector<char> EncodeBoxFrame(std::uint32_t kind, const std::string& payload);
// Send a frame of `kind` around `payload` on the socket `fd`, going on after
// an interruption; send(2)'s `flags` beside MSG_NOSIGNAL. False when the
// other end has gone or the socket would block.
bool SendBoxFrame(int fd, std::uint32_t kind, const std::string& payload, int flags);
// The payload of a kBoxShow frame; false when the request cannot be sent
// (texts too long for one frame, a text with a NUL in it, values out of range).
bool EncodeBoxRequest(const BoxRequest& request, std::string* payload);
// A request from a kBoxShow payload; false when the payload does not hold
// exactly one well-formed request.
bool DecodeBoxRequest(const std::string& payload, BoxRequest* request);

// The frame one message holds; false when it holds no well-formed frame (too
// short, a length other than the message's, an unknown kind, too long).
bool DecodeBoxFrame(const char* message, std::size_t size, std::uint32_t* kind,
                    std::string* payload);

enum class BoxReceive {
    kFrame,    // a well-formed frame
    kNothing,  // nothing waiting (only with MSG_DONTWAIT)
    kEnded,    // the other side has gone, or broke the channel: talk no more
};
// The next message on the socket `fd` as a frame; recv(2)'s `flags`. A
// message longer than any frame, or an empty one, breaks the channel.
BoxReceive ReceiveBoxFrame(int fd, int flags, std::uint32_t* kind, std::string* payload);

// A connected pair of close-on-exec SOCK_SEQPACKET sockets; false (and both
// -1) when there is none.
bool OpenBoxChannel(int ends[2]);
