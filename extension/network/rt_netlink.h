#pragma once

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbara {

// A route netlink socket for requests and dumps, one caller at a time.
class RtNetlink {
public:
    // One request being built: the netlink header, the family header, attributes.
    class Message {
    public:
        Message(std::uint16_t type, std::uint16_t flags);
        template <typename Header>
        Header* header() {
            append(nullptr, sizeof(Header));
            return static_cast<Header*>(static_cast<void*>(buffer_.data() + NLMSG_HDRLEN));
        }
        void attribute(std::uint16_t type, const void* data, std::size_t size);
        void attributeU32(std::uint16_t type, std::uint32_t value) { attribute(type, &value, sizeof value); }
        void attributeText(std::uint16_t type, std::string_view text);
        nlmsghdr* raw() { return static_cast<nlmsghdr*>(static_cast<void*>(buffer_.data())); }
        static Message copyOf(const nlmsghdr* message, std::uint16_t type, std::uint16_t flags);

    private:
        void append(const void* data, std::size_t size);
        std::vector<char> buffer_;
    };

    // groups: multicast groups to join (RTMGRP_*), 0 for a plain request socket.
    explicit RtNetlink(std::uint32_t groups = 0);
    ~RtNetlink();
    RtNetlink(const RtNetlink&) = delete;
    RtNetlink& operator=(const RtNetlink&) = delete;

    bool valid() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    // Sends and waits for the acknowledgement: 0, or the errno the kernel answered.
    int request(Message& message);
    // Sends a dump request and calls `each` for every message of the answer.
    int dump(Message& message, const std::function<void(const nlmsghdr*)>& each);

    // Attributes of a message, from the first one after the family header.
    static std::vector<const rtattr*> attributes(const nlmsghdr* message, std::size_t familyHeaderSize);
    // The attributes inside a nested attribute.
    static std::vector<const rtattr*> nested(const rtattr* attribute);
    // The messages in a received buffer (the NLMSG_OK/NLMSG_NEXT walk, alignment-clean).
    static std::vector<const nlmsghdr*> messages(const char* data, std::size_t size);
    static std::string errorText(int error);

private:
    int exchange(Message& message, const std::function<void(const nlmsghdr*)>* each);
    int fd_ = -1;
    std::uint32_t sequence_ = 0;
};

}  // namespace nimbara
