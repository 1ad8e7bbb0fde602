#include "platform/kestrune/call_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

namespace nimbara::kestrune {

CallLog::CallLog() {
    if (const char* path = std::getenv("KESTRUNE_STANDIN_CALL_LOG")) file_ = path;
}

void CallLog::add(std::string line) {
    std::lock_guard lock(mutex_);
    if (!file_.empty()) {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string out = line + "\n";
            [[maybe_unused]] const auto written = ::write(fd, out.data(), out.size());
            ::close(fd);
        }
    }
    lines_.push_back(std::move(line));
    if (lines_.size() > kKeptLines) lines_.pop_front();
}

std::string CallLog::joined() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l + "\n";
    return out;
}

void CallLog::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::string CallLog::describeConfig(std::string_view config) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(config.data(), config.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned int i = 0; i < 8 && i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return "config=sha256:" + hex + " len=" + std::to_string(config.size());
}

}  // namespace nimbara::kestrune
