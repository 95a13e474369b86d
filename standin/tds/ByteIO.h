// Bounded reading and plain writing of the little- and big-endian fields that
// TDS messages are made of. Every read checks the remaining length first, so a
// length taken from the wire can never walk past the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin::tds {

// Input from the client that does not follow the protocol. The connection
// that sent it is dropped and the message is logged.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const std::vector<uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t remaining() const { return size_ - pos_; }
    size_t position() const { return pos_; }
    bool atEnd() const { return pos_ == size_; }

    void need(size_t n, const char* what) const {
        if (n > remaining()) throw ProtocolError(std::string("truncated ") + what);
    }
    uint8_t u8(const char* what) {
        need(1, what);
        return data_[pos_++];
    }
    uint16_t u16le(const char* what) {
        const uint8_t* p = bytes(2, what);
        return uint16_t(p[0] | (p[1] << 8));
    }
    uint16_t u16be(const char* what) {
        const uint8_t* p = bytes(2, what);
        return uint16_t((p[0] << 8) | p[1]);
    }
    uint32_t u32le(const char* what) {
        const uint8_t* p = bytes(4, what);
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    uint64_t u64le(const char* what) {
        uint64_t low = u32le(what);
        uint64_t high = u32le(what);
        return low | (high << 32);
    }
    const uint8_t* bytes(size_t n, const char* what) {
        need(n, what);
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    void skip(size_t n, const char* what) { bytes(n, what); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// TDS versions whose token layouts differ from the newest (7.4).
constexpr uint32_t kTds70 = 0x70000000;
constexpr uint32_t kTds71 = 0x71000000;
constexpr uint32_t kTds72 = 0x72000000;
constexpr uint32_t kTds73 = 0x73000000;
constexpr uint32_t kTds74 = 0x74000004;

class ByteWriter {
public:
    // The TDS version of the client the tokens are for: older clients read
    // shorter DONE row counts and user types, and know fewer data types.
    void setTdsVersion(uint32_t version) { tdsVersion_ = version; }
    uint32_t tdsVersion() const { return tdsVersion_; }

    void u8(uint8_t v) { out_.push_back(v); }
    void u16le(uint16_t v) {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
    }
    void u16be(uint16_t v) {
        out_.push_back(uint8_t(v >> 8));
        out_.push_back(uint8_t(v));
    }
    void u32le(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void u32be(uint32_t v) {
        for (int i = 3; i >= 0; --i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void u64le(uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(uint8_t(v >> (8 * i)));
    }
    void bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + n);
    }
    void bytes(const std::vector<uint8_t>& v) { out_.insert(out_.end(), v.begin(), v.end()); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    // Overwrites a USHORT written earlier, for token lengths known only at the end.
    void patchU16le(size_t at, uint16_t v) {
        out_[at] = uint8_t(v);
        out_[at + 1] = uint8_t(v >> 8);
    }

    size_t size() const { return out_.size(); }
    std::vector<uint8_t>& data() { return out_; }
    const std::vector<uint8_t>& data() const { return out_; }
    void clear() { out_.clear(); }

private:
    std::vector<uint8_t> out_;
    uint32_t tdsVersion_ = kTds74;
};

}  // namespace standin::tds
