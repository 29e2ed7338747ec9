// Standard input for the dialogue: read in large pieces, with the prompts
// flushed only before a read that could wait for the user.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>

namespace tokka {

// A stream buffer over a descriptor (the standard library's way to give an
// istream a source of its own). Before it reads from anything but a regular
// file it flushes prompts, so that on a terminal each question is on the
// screen before its answer is read, and an answer file costs one write.
class ConsoleInput : public std::streambuf {
public:
    // inputIsFile: fd is a regular file, whose reads never wait.
    // inputIsDevice: a terminal or other character device.
    ConsoleInput(int fd, std::ostream& prompts, bool inputIsFile, bool inputIsDevice);
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // From now on the input ends where reading on would wait: what is left
    // of what was read, and what a file or a pipe holds already.
    void stopWaiting() { stopped_ = true; }

protected:
    int_type underflow() override;

private:
    int fd_;
    std::ostream& prompts_;
    bool inputIsFile_;
    bool inputIsDevice_;
    bool stopped_ = false;
    static constexpr std::size_t kBufferBytes = 65536;
    std::unique_ptr<char[]> buffer_; // on the heap: a small stack must not hold it
};

} // namespace tokka
