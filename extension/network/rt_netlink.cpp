/*
 * Builds route netlink requests in a growing byte buffer, sends them and reads the kernel's
 * answers. A Message is filled in wire order: netlink header, family header, then attributes.
 * request() and dump() differ in the flag they add and both go through exchange(), which blocks
 * until the acknowledgement or the end of the dump. The static parsers return pointers into the
 * caller's buffer and copy nothing.
 */
#include "extension/network/rt_netlink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nimbara {

RtNetlink::Message::Message(std::uint16_t type, std::uint16_t flags) : buffer_(NLMSG_HDRLEN, 0) {
    raw()->nlmsg_len = NLMSG_HDRLEN;
    raw()->nlmsg_type = type;
    raw()->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
}

// Turns a dumped object into a new request, such as a delete: the whole message is kept and only
// type and flags are replaced, so reply flags do not go back to the kernel.
RtNetlink::Message RtNetlink::Message::copyOf(const nlmsghdr* message, std::uint16_t type, std::uint16_t flags) {
    Message m(type, flags);
    m.buffer_.assign(reinterpret_cast<const char*>(message), reinterpret_cast<const char*>(message) + message->nlmsg_len);
    m.raw()->nlmsg_type = type;
    m.raw()->nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
    return m;
}

void RtNetlink::Message::append(const void* data, std::size_t size) {
    const std::size_t at = NLMSG_ALIGN(buffer_.size());
    // Growing may move the buffer, so a pointer obtained from header() must not be used once an
    // attribute has been added. Without data the new bytes stay zero for the caller to fill in.
    buffer_.resize(at + NLMSG_ALIGN(size), 0);
    if (data && size) std::memcpy(buffer_.data() + at, data, size);
    raw()->nlmsg_len = static_cast<std::uint32_t>(buffer_.size());
}

void RtNetlink::Message::attribute(std::uint16_t type, const void* data, std::size_t size) {
    rtattr a{};
    // The recorded length leaves out the padding: 5 bytes of data give a length of 9 but take up
    // 12 bytes in the buffer.
    a.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    a.rta_type = type;
    const std::size_t at = NLMSG_ALIGN(buffer_.size());
    buffer_.resize(at + RTA_ALIGN(a.rta_len), 0);
    std::memcpy(buffer_.data() + at, &a, sizeof a);
    if (size) std::memcpy(buffer_.data() + at + RTA_LENGTH(0), data, size);
    raw()->nlmsg_len = static_cast<std::uint32_t>(buffer_.size());
}

void RtNetlink::Message::attributeText(std::uint16_t type, std::string_view text) {
    // The copy guarantees a terminating zero, which a string_view need not have, and it is sent
    // with the text.
    std::string z(text);
    attribute(type, z.c_str(), z.size() + 1);
}

RtNetlink::RtNetlink(std::uint32_t groups) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RtNetlink::~RtNetlink() {
    if (fd_ >= 0) ::close(fd_);
}

int RtNetlink::request(Message& message) {
    // Without this flag the kernel would not answer a successful change, and exchange() would wait
    // in recv().
    message.raw()->nlmsg_flags |= NLM_F_ACK;
    return exchange(message, nullptr);
}

int RtNetlink::dump(Message& message, const std::function<void(const nlmsghdr*)>& each) {
    message.raw()->nlmsg_flags |= NLM_F_DUMP;
    return exchange(message, &each);
}

int RtNetlink::exchange(Message& message, const std::function<void(const nlmsghdr*)>* each) {
    if (fd_ < 0) return EBADF;
    const std::uint32_t seq = ++sequence_;
    message.raw()->nlmsg_seq = seq;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, message.raw(), message.raw()->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return errno;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const auto got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (const auto* h : messages(buffer.data(), static_cast<std::size_t>(got))) {
            // Skips answers to an earlier request and anything else that does not carry this
            // request's number.
            if (h->nlmsg_seq != seq) continue;
            if (h->nlmsg_type == NLMSG_DONE) return 0;
            if (h->nlmsg_type == NLMSG_ERROR) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                // An acknowledgement is an error message with code 0. The kernel sends negative
                // codes, so -EEXIST is returned as EEXIST.
                return -e->error;
            }
            // The message lives in a buffer that the next recv() overwrites; a callback must copy
            // what it wants to keep.
            if (each) (*each)(h);
        }
    }
}

namespace {
template <typename T>
const T* at(const char* p) {
    return static_cast<const T*>(static_cast<const void*>(p));
}

// Stops at the first attribute whose length is smaller than its header or larger than what is
// left, and returns those before it.
std::vector<const rtattr*> walk(const char* p, std::size_t length) {
    std::vector<const rtattr*> out;
    while (length >= sizeof(rtattr)) {
        const auto* a = at<rtattr>(p);
        if (a->rta_len < sizeof(rtattr) || a->rta_len > length) break;
        out.push_back(a);
        const std::size_t step = RTA_ALIGN(a->rta_len);
        // The last attribute may lack its padding: with 6 bytes left and a length of 6 the step is
        // 8, and subtracting that would wrap the unsigned count.
        if (step >= length) break;
        p += step;
        length -= step;
    }
    return out;
}
}  // namespace

std::vector<const nlmsghdr*> RtNetlink::messages(const char* data, std::size_t size) {
    std::vector<const nlmsghdr*> out;
    while (size >= sizeof(nlmsghdr)) {
        const auto* h = at<nlmsghdr>(data);
        if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > size) break;
        out.push_back(h);
        const std::size_t step = NLMSG_ALIGN(h->nlmsg_len);
        if (step >= size) break;
        data += step;
        size -= step;
    }
    return out;
}

std::vector<const rtattr*> RtNetlink::attributes(const nlmsghdr* message, std::size_t familyHeaderSize) {
    const std::size_t start = NLMSG_ALIGN(NLMSG_LENGTH(familyHeaderSize));
    if (message->nlmsg_len < start) return {};
    return walk(static_cast<const char*>(static_cast<const void*>(message)) + start, message->nlmsg_len - start);
}

std::vector<const rtattr*> RtNetlink::nested(const rtattr* attribute) {
    return walk(static_cast<const char*>(static_cast<const void*>(attribute)) + RTA_LENGTH(0), RTA_PAYLOAD(attribute));
}

std::string RtNetlink::errorText(int error) { return std::strerror(error); }

}  // namespace nimbara
