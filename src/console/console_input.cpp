// Standard input for the dialogue.
#include "console/console_input.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace tokka {

ConsoleInput::ConsoleInput(int fd, std::ostream& prompts, bool inputIsFile, bool inputIsDevice)
    : fd_(fd), prompts_(prompts), inputIsFile_(inputIsFile), inputIsDevice_(inputIsDevice),
      buffer_(new char[kBufferBytes])
{
    setg(buffer_.get(), buffer_.get(), buffer_.get());
}

ConsoleInput::int_type ConsoleInput::underflow()
{
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (stopped_ && !inputIsFile_) {
        pollfd ready{fd_, POLLIN, 0};
        if (inputIsDevice_ || ::poll(&ready, 1, 0) != 1) {
            return traits_type::eof();
        }
    } else if (!inputIsFile_) {
        prompts_.flush();
    }
    ssize_t n = 0;
    do {
        n = ::read(fd_, buffer_.get(), kBufferBytes);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return traits_type::eof();
    }
    setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
    return traits_type::to_int_type(*gptr());
}

} // namespace tokka
