// Small pieces the parser's files share.
#pragma once

#include <memory>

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

}  // namespace standin::sql::parser_support
