#pragma once
// Reads typed values off the front of a fuzzer's input; past its end every read gives 0
// or an empty text, so a target never has to check the length itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tovik_fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Left() const { return size_ - pos_; }
  bool Empty() const { return pos_ >= size_; }

  template <class T>
  T Take() {
    T value{};
    const std::size_t n = Left() < sizeof(T) ? Left() : sizeof(T);
    if (n > 0) std::memcpy(&value, data_ + pos_, n);
    pos_ += n;
    return value;
  }

  // Up to `most` bytes.
  std::string Bytes(std::size_t most) {
    const std::size_t n = Left() < most ? Left() : most;
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

  // A wide text of up to 255 characters, any values a 16-bit wchar_t holds.
  std::wstring Text() {
    const std::size_t length = Take<std::uint8_t>();
    std::wstring s;
    for (std::size_t i = 0; i < length && !Empty(); ++i) s.push_back(static_cast<wchar_t>(Take<std::uint16_t>()));
    return s;
  }

  const std::uint8_t* Rest() const { return data_ + pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace tovik_fuzz
