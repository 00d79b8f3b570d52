// byte_reader.h: fields taken in order from the front of a fuzz input.
//
// A fixed layout (rather than libFuzzer's FuzzedDataProvider, which takes
// numbers from the end) lets the seed maker write inputs field by field and
// keeps a mutation of one field from shifting every other one. Past the
// end of the input every field reads as zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace fuzzing {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next sizeof(T) bytes as a little-endian T, zero-filled at the end.
    template <class T>
    T take() {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)] = {};
        const size_t n = size_ - offset_ < sizeof(T) ? size_ - offset_ : sizeof(T);
        if (n > 0) std::memcpy(bytes, data_ + offset_, n);
        offset_ += n;
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    const uint8_t* rest() const { return data_ + offset_; }
    size_t restSize() const { return size_ - offset_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace fuzzing
