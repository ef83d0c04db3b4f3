/*
 * Collects bytes in the fixed buffer and passes them to the descriptor, turning a failed write
 * into a thrown Fault that carries errno.
 */
#include "output.h"

#include <cerrno>
#include <cstring>

#include "fault.h"
#include "src/system/io.h"

void Writer::flush() {
    const std::size_t size = used_;
    // Emptied before the write, so that a flush after a failed one does not send the same bytes
    // again.
    used_ = 0;
    if (size > 0 && !write_all(fd_, buffer_, size)) throw Fault{.kind = Fault::Kind::write, .error = errno};
}

void Writer::put(const char* text, std::size_t size) {
    while (size > 0) {
        char* at = reserve(1);
        const std::size_t room = static_cast<std::size_t>(end() - at);
        const std::size_t piece = size < room ? size : room;
        std::memcpy(at, text, piece);
        commit(at + piece);
        text += piece;
        size -= piece;
    }
}

void Writer::write_through(iovec* parts, int count) {
    flush();
    if (!write_all(fd_, parts, count)) throw Fault{.kind = Fault::Kind::write, .error = errno};
}
