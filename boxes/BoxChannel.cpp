// The boxes' channel: frames and the box request's layout.
#include "boxes/BoxChannel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// icon, owner, dpi, the two texts' lengths.
constexpr std::size_t kRequestFixedSize = 4 + 8 + 4 + 4 + 4;

template <typename T>
void Put(std::string* out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out->append(bytes, sizeof value);
}

template <typename T>
T Get(const char* in, std::size_t at) {
    T value;
    std::memcpy(&value, in + at, sizeof value);
    return value;
}

bool KnownKind(std::uint32_t kind) { return kind >= kBoxShow && kind <= kBoxDisplayGone; }

// What both ends require of a request besides its lengths: a known icon, a
// resolution in range, and no NUL, which would cut a text short where the
// toolkits read it.
bool WellFormed(const BoxRequest& request) {
    return (request.icon == kBoxIconWarning || request.icon == kBoxIconError) &&
           request.dpi >= kMinBoxDpi && request.dpi <= kMaxBoxDpi &&
           request.text.find('\0') == std::string::npos &&
           request.caption.find('\0') == std::string::npos;
}

}  // namespace

std::vector<char> EncodeBoxFrame(std::uint32_t kind, const std::string& payload) {
    std::string frame;
    Put<std::uint32_t>(&frame, kind);
    Put<std::uint32_t>(&frame, static_cast<std::uint32_t>(payload.size()));
    frame += payload;
    return std::vector<char>(frame.begin(), frame.end());
}

bool EncodeBoxRequest(const BoxRequest& request, std::string* payload) {
    const std::size_t texts = request.text.size() + request.caption.size();
    if (texts > kMaxBoxPayload - kRequestFixedSize || !WellFormed(request)) return false;
    payload->clear();
    Put<std::int32_t>(payload, request.icon);
    Put<std::uint64_t>(payload, request.owner);
    Put<std::int32_t>(payload, request.dpi);
    Put<std::uint32_t>(payload, static_cast<std::uint32_t>(request.text.size()));
    Put<std::uint32_t>(payload, static_cast<std::uint32_t>(request.caption.size()));
    *payload += request.text;
    *payload += request.caption;
    return true;
}

bool DecodeBoxRequest(const std::string& payload, BoxRequest* request) {
    if (payload.size() < kRequestFixedSize || payload.size() > kMaxBoxPayload) return false;
    const char* in = payload.data();
    BoxRequest r;
    r.icon = Get<std::int32_t>(in, 0);
    r.owner = Get<std::uint64_t>(in, 4);
    r.dpi = Get<std::int32_t>(in, 12);
    const std::uint32_t textSize = Get<std::uint32_t>(in, 16);
    const std::uint32_t captionSize = Get<std::uint32_t>(in, 20);
    // Each length checked on its own first, so that their sum cannot wrap.
    const std::size_t left = payload.size() - kRequestFixedSize;
    if (textSize > left || captionSize > left - textSize || textSize + captionSize != left) {
        return false;
    }
    r.text = payload.substr(kRequestFixedSize, textSize);
    r.caption = payload.substr(kRequestFixedSize + textSize, captionSize);
    if (!WellFormed(r)) return false;
    *request = std::move(r);
    return true;
}

bool SendBoxFrame(int fd, std::uint32_t kind, const std::string& payload, int flags) {
    if (fd < 0) return false;
    const std::vector<char> frame = EncodeBoxFrame(kind, payload);
    for (;;) {
        // One message, sent whole or not at all.
        const ssize_t n = send(fd, frame.data(), frame.size(), flags | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(frame.size());
    }
}

bool DecodeBoxFrame(const char* message, std::size_t size, std::uint32_t* kind,
                    std::string* payload) {
    if (size < kBoxHeaderSize) return false;
    const std::uint32_t k = Get<std::uint32_t>(message, 0);
    const std::uint32_t length = Get<std::uint32_t>(message, 4);
    if (!KnownKind(k) || length > kMaxBoxPayload || length != size - kBoxHeaderSize) return false;
    *kind = k;
    payload->assign(message + kBoxHeaderSize, length);
    return true;
}

BoxReceive ReceiveBoxFrame(int fd, int flags, std::uint32_t* kind, std::string* payload) {
    // A byte more than the longest frame, so that a longer message shows as
    // one rather than being cut to a frame that looks whole.
    static thread_local std::vector<char> buffer(kBoxHeaderSize + kMaxBoxPayload + 1);
    for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), flags | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return BoxReceive::kNothing;
        // 0 is the end of the socket, or an empty message, which no side sends.
        if (n <= 0 || static_cast<std::size_t>(n) > buffer.size()) return BoxReceive::kEnded;
        if (!DecodeBoxFrame(buffer.data(), static_cast<std::size_t>(n), kind, payload)) {
            return BoxReceive::kEnded;
        }
        return BoxReceive::kFrame;
    }
}

bool OpenBoxChannel(int ends[2]) {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0) return true;
    ends[0] = ends[1] = -1;
    return false;
}
