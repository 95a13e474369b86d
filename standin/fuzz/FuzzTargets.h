// Entry points that feed one arbitrary input to the stand-in's decoders: the
// T-SQL lexer and parser, and the TDS packet layer, PRELOGIN/LOGIN7 and
// request decoders. libFuzzer drives them (see fuzz_main.cpp), and the corpus
// replay test runs every kept input through them on each build.
//
// Each returns normally when the input is rejected the way the server rejects
// it (SqlError, ProtocolError); any other exception or a crash is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin::fuzz {

void sqlLexer(const uint8_t* data, size_t size);
void sqlParser(const uint8_t* data, size_t size);
void tdsPackets(const uint8_t* data, size_t size);
void tdsLogin(const uint8_t* data, size_t size);
void tdsRequests(const uint8_t* data, size_t size);

struct Target {
    const char* name;  // also the corpus directory's name
    void (*run)(const uint8_t*, size_t);
};

const std::vector<Target>& targets();

}  // namespace standin::fuzz
