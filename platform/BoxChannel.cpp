// The boxes' channel: frames and the box request's layout.
#include "platform/BoxChannel.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// The most pixels a size in a request may have: beyond any screen.
constexpr int kMaxBoxPixels = 8192;
// icon, owner, image and title-bar pixels, the two texts' lengths.
constexpr std::size_t kRequestFixedSize = 4 + 8 + 4 + 4 + 4 + 4;

// Appends the value's raw bytes with no padding, so the number of bytes written depends on T
// alone. Callers name T outright to fix each field's width.
template <typename T>
void Put(std::string* out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out->append(bytes, sizeof value);
}

// Does no bounds check: the caller must first make sure that `at` plus the size of T lies within
// the string. The copy through memcpy allows any offset, such as the 64-bit owner at 4.
template <typename T>
T Get(const std::string& in, std::size_t at) {
    T value;
    std::memcpy(&value, in.data() + at, sizeof value);
    return value;
}

bool KnownKind(std::uint32_t kind) {
    return kind == kBoxShow || kind == kBoxInterrupt || kind == kBoxReady || kind == kBoxAnswer;
}

bool SizeInRange(int pixels) { return pixels >= 0 && pixels <= kMaxBoxPixels; }

// What both ends require of a request besides its lengths: a known icon,
// sizes in range, and no NUL, which would cut a text short where GTK reads it.
bool WellFormed(const BoxRequest& request) {
    return request.icon >= kBoxIconInformation && request.icon <= kBoxIconError &&
           SizeInRange(request.imagePixels) && SizeInRange(request.titleBarExtraPixels) &&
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
    // The fixed part takes 28 bytes, so the two texts together may have at most 65536 - 28 =
    // 65508. A refused request leaves *payload as it was.
    if (texts > kMaxBoxPayload - kRequestFixedSize || !WellFormed(request)) return false;
    payload->clear();
    Put<std::int32_t>(payload, request.icon);
    Put<std::uint64_t>(payload, request.owner);
    Put<std::int32_t>(payload, request.imagePixels);
    Put<std::int32_t>(payload, request.titleBarExtraPixels);
    Put<std::uint32_t>(payload, static_cast<std::uint32_t>(request.text.size()));
    Put<std::uint32_t>(payload, static_cast<std::uint32_t>(request.caption.size()));
    *payload += request.text;
    *payload += request.caption;
    return true;
}

bool DecodeBoxRequest(const std::string& payload, BoxRequest* request) {
    if (payload.size() < kRequestFixedSize || payload.size() > kMaxBoxPayload) return false;
    BoxRequest r;
    // These offsets mirror the order and widths of the Put calls in EncodeBoxRequest; a field
    // changed there must change here and in kRequestFixedSize.
    r.icon = Get<std::int32_t>(payload, 0);
    r.owner = Get<std::uint64_t>(payload, 4);
    r.imagePixels = Get<std::int32_t>(payload, 12);
    r.titleBarExtraPixels = Get<std::int32_t>(payload, 16);
    const std::uint32_t textSize = Get<std::uint32_t>(payload, 20);
    const std::uint32_t captionSize = Get<std::uint32_t>(payload, 24);
    // Each length checked on its own first, so that their sum cannot wrap.
    const std::size_t left = payload.size() - kRequestFixedSize;
    // With a 40-byte payload 12 bytes are left: lengths 5 and 7 pass, while 5 and 6 fail because a
    // byte would be unaccounted for.
    if (textSize > left || captionSize > left - textSize || textSize + captionSize != left) {
        return false;
    }
    r.text = payload.substr(kRequestFixedSize, textSize);
    r.caption = payload.substr(kRequestFixedSize + textSize, captionSize);
    // Checked on the local copy, so the caller's request changes only on success.
    if (!WellFormed(r)) return false;
    *request = std::move(r);
    return true;
}

bool SendBoxFrame(int fd, std::uint32_t kind, const std::string& payload, int flags) {
    if (fd < 0) return false;
    const std::vector<char> frame = EncodeBoxFrame(kind, payload);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, flags | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Part of the frame may already be in the stream here, so another frame sent after a
        // failure could be read out of step.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One Append can bring several frames, so callers repeat this until it returns something other
// than kFrame.
CBoxFrameReader::Result CBoxFrameReader::Next(std::uint32_t* kind, std::string* payload) {
    if (m_bBroken) return kBroken;
    if (m_buffer.size() < kBoxHeaderSize) return kNeedMore;
    const std::uint32_t k = Get<std::uint32_t>(m_buffer, 0);
    const std::uint32_t length = Get<std::uint32_t>(m_buffer, 4);
    // Judged from the header alone, before waiting for a payload that might be huge or never come.
    if (!KnownKind(k) || length > kMaxBoxPayload) {
        m_bBroken = true;
        m_buffer.clear();
        return kBroken;
    }
    // The size is at least 8 here, so the subtraction cannot wrap. A one-byte answer needs 9
    // buffered bytes.
    if (m_buffer.size() - kBoxHeaderSize < length) return kNeedMore;
    *kind = k;
    payload->assign(m_buffer, kBoxHeaderSize, length);
    // Bytes past this frame stay as the start of the next one.
    m_buffer.erase(0, kBoxHeaderSize + length);
    return kFrame;
}
