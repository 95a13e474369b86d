/*
 * Reassembles client requests from packets and cuts responses into packets. MessageReader::next
 * wraps readMessage so that the caller's read deadline is put back on every exit, and so that a
 * stall inside a message can be told apart from plain waiting. readMessage reads each packet's
 * header and body from the ByteSource, checks the type and length, and appends bodies until a
 * packet carries the end-of-message status bit. ResponseWriter collects token bytes in pending_:
 * flushFullPackets sends every full packet and keeps the tail, and finishMessage sends that tail
 * as the last packet, both through sendPacket.
 */
#include "Packets.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ByteIO.h"

namespace standin::tds {
namespace {

// Accepts only the request types a client may send; TabularResult is a server type and falls to
// default, as does any byte outside the enum.
bool knownClientType(uint8_t type) {
    switch (PacketType(type)) {
    case PacketType::SqlBatch:
    case PacketType::Rpc:
    case PacketType::Attention:
    case PacketType::TransactionManager:
    case PacketType::Login7:
    case PacketType::PreLogin: return true;
    default: return false;
    }
}

// Formats a byte for error messages, e.g. 18 gives "0x12"; the 8-char buffer holds those four
// characters and the terminator.
std::string hexByte(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

}  // namespace

std::optional<Message> MessageReader::next() {
    // Waiting for a message keeps the caller's deadline; once its first byte
    // is in, every packet must also arrive within the stall timeout.
    Deadline outer = source_.deadline();
    try {
        auto message = readMessage();
        source_.setDeadline(outer);
        return message;
    } catch (const ReadTimedOut&) {
        // readMessage moves the deadline off outer only once a message has started and the stall
        // limit is the earlier one, so an unchanged deadline means the caller's own wait ran out,
        // and the original exception passes through.
        bool stalled = source_.deadline() != outer;
        source_.setDeadline(outer);
        if (!stalled) throw;
        throw ReadTimedOut("the client sent nothing for " + std::to_string(stallTimeout_.count()) +
                           " ms inside a message");
    } catch (...) {
        source_.setDeadline(outer);
        throw;
    }
}

std::optional<Message> MessageReader::readMessage() {
    Deadline outer = source_.deadline();
    // Each packet gets the earlier of the caller's deadline and now plus the stall timeout, and an
    // empty outer counts as no limit; e.g. an outer deadline 10 s away and a 30 s stall timeout
    // keep the 10 s.
    auto packetDeadline = [&] {
        Deadline stall = std::chrono::steady_clock::now() + stallTimeout_;
        return outer && *outer < *stall ? outer : stall;
    };
    Message message;
    bool started = false;
    for (;;) {
        uint8_t header[kHeaderSize];
        size_t got = 0;
        // Only the first byte of a message waits under the caller's deadline; reading zero bytes
        // there is a close between messages and yields nullopt rather than an error.
        if (!started) {
            got = source_.readUpTo(header, 1);
            if (got == 0) return std::nullopt;
        }
        source_.setDeadline(packetDeadline());
        got += source_.readUpTo(header + got, kHeaderSize - got);
        if (got < kHeaderSize) throw ProtocolError("connection closed inside a packet header");
        uint8_t type = header[0];
        uint8_t status = header[1];
        // The length is big-endian and includes the 8-byte header: bytes 0x10 0x00 give 4096,
        // which is a body of 4088.
        size_t length = size_t((header[2] << 8) | header[3]);
        if (!knownClientType(type)) throw ProtocolError("unknown packet type " + hexByte(type));
        if (length < kHeaderSize)
            throw ProtocolError("packet length " + std::to_string(length) + " is shorter than its header");
        // Returned at once, even after packets of another message, whose gathered bytes are
        // dropped.
        if (PacketType(type) == PacketType::Attention) {
            // An attention stands alone; a request it interrupts was already whole.
            if (length > kHeaderSize) throw ProtocolError("attention packet with a body");
            return Message{PacketType::Attention, false, {}};
        }
        if (started && PacketType(type) != message.type)
            throw ProtocolError("packet type " + hexByte(type) + " inside a message of type " +
                                hexByte(uint8_t(message.type)));
        size_t body = length - kHeaderSize;
        // Checked before resize, so a message over limit_ is refused without allocating for it;
        // the limit counts payload bytes only.
        if (message.payload.size() + body > limit_)
            throw ProtocolError("message larger than " + std::to_string(limit_) + " bytes");
        message.type = PacketType(type);
        started = true;
        size_t old = message.payload.size();
        message.payload.resize(old + body);
        peak_ = std::max(peak_, message.payload.size());
        if (source_.readUpTo(message.payload.data() + old, body) < body)
            throw ProtocolError("connection closed inside a packet");
        // Bit 0x01 marks the last packet of the message, and the IGNORE bit is read only from that
        // packet.
        if (status & 0x01) {
            message.ignored = (status & 0x02) != 0;
            return message;
        }
    }
}

void ResponseWriter::sendPacket(const uint8_t* data, size_t size, bool last) {
    uint8_t header[kHeaderSize];
    size_t length = size + kHeaderSize;
    header[0] = uint8_t(PacketType::TabularResult);
    header[1] = last ? 0x01 : 0x00;
    header[2] = uint8_t(length >> 8);
    header[3] = uint8_t(length);
    header[4] = uint8_t(spid_ >> 8);
    header[5] = uint8_t(spid_);
    // The packet number wraps from 255 to 0 as a uint8_t and is not reset between messages here.
    header[6] = packetId_++;
    header[7] = 0;
    // One write per packet keeps header and body in the same segment.
    std::vector<uint8_t> packet(header, header + kHeaderSize);
    packet.insert(packet.end(), data, data + size);
    socket_.writeAll(packet.data(), packet.size());
}

void ResponseWriter::flushFullPackets() {
    size_t body = packetSize_ - kHeaderSize;
    size_t sent = 0;
    // Strictly more than one packet's worth: the final packet is never empty.
    auto& bytes = pending_.data();
    // E.g. with a packet size of 4096 (body 4088) and 9000 pending bytes, two packets go out and
    // 824 bytes stay; exactly 4088 pending sends nothing, leaving those bytes for finishMessage.
    while (bytes.size() - sent > body) {
        sendPacket(bytes.data() + sent, body, false);
        sent += body;
    }
    if (sent > 0) bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(sent));
}

void ResponseWriter::finishMessage() {
    flushFullPackets();
    // Sends the remainder, at most one body, marked last; if nothing was pending it sends a
    // header-only packet.
    sendPacket(pending_.data().data(), pending_.size(), true);
    pending_.clear();
}

}  // namespace standin::tds
