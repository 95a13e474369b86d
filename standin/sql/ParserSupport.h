// Small pieces the parser's files share.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Ast.h"
#include "Lexer.h"

namespace standin::sql::parser_support {

inline ExprPtr makeExpr(ExprKind kind, int line) {
    auto e = std::make_shared<Expr>();
    e->kind = kind;
    e->line = line;
    return e;
}

// A name that can stand where an identifier goes: bracketed, quoted or a bare non-reserved word.
inline bool isNameToken(const Token& t) {
    return t.kind == TokenKind::QuotedIdentifier || (t.kind == TokenKind::Identifier && !isReservedWord(t.value));
}

// The value of an integer literal's digits; nothing when it does not fit in 64 bits.
inline std::optional<int64_t> integerValue(const std::string& digits, bool negative) {
    uint64_t v = 0;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if (negative) return v == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

}  // namespace standin::sql::parser_support
