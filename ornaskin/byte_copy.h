// An unchangeable copy of the bytes handed to the grid, shared by whoever
// shows or keeps them, so they are copied exactly once.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ornaskin {

class ByteCopy {
 public:
  // Copies `count` bytes from `first`; throws std::bad_alloc when there is no
  // room.
  ByteCopy(const void* first, std::uint32_t count);
  ByteCopy(const ByteCopy&) = delete;
  ByteCopy& operator=(const ByteCopy&) = delete;

  const std::uint8_t* data() const { return bytes_.get(); }
  std::uint32_t size() const { return count_; }

 private:
  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
  std::uint32_t count_;
};

}  // namespace ornaskin
