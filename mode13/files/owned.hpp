// Owning the C library's handles: each is given back when its holder goes,
// on every path out of a function.
#pragma once

#include <unistd.h>

#include <memory>
#include <utility>

namespace files {

// A pointer handle (FILE*, DIR*, spng_ctx*, ...) handed to `destroy` at the
// end: Owned<FILE, fclose> file(fopen(...)).
template <auto destroy>
struct Destroy {
    template <typename T>
    void operator()(T* handle) const {
        destroy(handle);
    }
};
template <typename T, auto destroy>
using Owned = std::unique_ptr<T, Destroy<destroy>>;

// A file descriptor, closed at the end unless taken back with release().
// close() closes it early and tells whether that worked, which a file just
// written needs to know.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // False with errno set when the close reports an error.
    bool close() { return ::close(release()) == 0; }

  private:
    int fd_ = -1;
};

}  // namespace files
