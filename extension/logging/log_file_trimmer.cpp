/*
 * Shortens an oversized log to its newest part. The tail is read into memory, its first, probably
 * partial, line is dropped, and the rest replaces the file through the atomic writer. Memory use
 * is therefore bounded by keep, not by the file's size.
 */
#include "extension/logging/log_file_trimmer.h"

#include "platform/atomicfile/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace nimbara {

bool LogFileTrimmer::trim(const std::filesystem::path& file, std::uintmax_t cap, std::uintmax_t keep) {
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= cap) {
        ::close(in);
        return false;
    }
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    // With size 10 and keep 4, reading starts at byte 6; a file smaller than keep is read from 0.
    const auto from = size > keep ? size - keep : 0;
    std::vector<char> tail(static_cast<std::size_t>(size - from));
    std::size_t got = 0;
    while (got < tail.size()) {
        const auto n = ::pread(in, tail.data() + got, tail.size() - got, static_cast<off_t>(from + got));
        // An error or an early end of file stops the loop, and the bytes read so far are used.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(in);
    tail.resize(got);
    std::size_t start = 0;
    // With "aa\nbbb\ncc\n" and keep 5 the tail is "b\ncc\n", which becomes "cc\n". A cut that
    // falls exactly on a line start still loses that line, and a tail without a line end leaves
    // nothing.
    if (from > 0) {  // drop the cut line
        while (start < tail.size() && tail[start] != '\n') ++start;
        if (start < tail.size()) ++start;
    }
    const std::string_view kept(tail.data() + start, tail.size() - start);
    // The writer returns an error text on failure and nothing on success, hence the negation.
    return !AtomicFile::write(file, kept, {0600, kTemporarySuffix});
}

}  // namespace nimbara
