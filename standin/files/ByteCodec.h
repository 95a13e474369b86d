// Little-endian encoding of the fields of backup set headers; the reader
// never reads past the bytes it was given.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin::files {

class ByteWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    // Throws std::length_error for a text longer than `maxLength` bytes.
    void text(std::string_view s, uint16_t maxLength)
    {
        if (s.size() > maxLength)
            throw std::length_error("text of " + std::to_string(s.size()) + " bytes is longer than " +
                                    std::to_string(maxLength));
        u16(static_cast<uint16_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    void put(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

// Thrown when a field runs past the end of its bytes or breaks its bound.
struct MalformedBytes : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    std::string text(uint16_t maxLength)
    {
        uint16_t length = u16();
        if (length > maxLength)
            throw MalformedBytes("text length " + std::to_string(length) + " beyond its bound");
        need(length);
        std::string s(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return s;
    }
    std::size_t remaining() const { return size_ - at_; }

private:
    void need(std::size_t n) const
    {
        if (n > size_ - at_)
            throw MalformedBytes("field runs past the end of the header");
    }
    uint64_t get(int n)
    {
        need(static_cast<std::size_t>(n));
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(data_[at_ + i]) << (8 * i);
        at_ += static_cast<std::size_t>(n);
        return v;
    }
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline uint32_t readU32Le(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void writeU32Le(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace standin::files
