// Expressions: precedence from OR down to primaries, predicates, functions, CASE.
#include "Parser.h"
#include "ParserSupport.h"
#include "SqlError.h"

namespace standin::sql {

using namespace parser_support;

// A run of OR (or AND) terms becomes one node with every term as an argument,
// so thousands of terms nest no deeper than two.
ExprPtr Parser::parseExpr() {
    Nesting nesting(*this);
    ExprPtr left = parseAnd();
    if (!peek().isWord("OR")) return left;
    auto e = makeExpr(ExprKind::Or, peek().line);
    e->args.push_back(left);
    while (acceptWord("OR")) e->args.push_back(parseAnd());
    return e;
}

ExprPtr Parser::parseAnd() {
    ExprPtr left = parseNot();
    if (!peek().isWord("AND")) return left;
    auto e = makeExpr(ExprKind::And, peek().line);
    e->args.push_back(left);
    while (acceptWord("AND")) e->args.push_back(parseNot());
    return e;
}

ExprPtr Parser::parseNot() {
    if (peek().isWord("NOT")) {
        Nesting nesting(*this);
        int line = next().line;
        auto e = makeExpr(ExprKind::Not, line);
        e->args = {parseNot()};
        return e;
    }
    return parsePredicate();
}

ExprPtr Parser::parsePredicate() {
    ExprPtr left = parseAdditive();
    const Token& t = peek();
    int line = t.line;
    static const char* comparisons[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
    for (const char* op : comparisons) {
        if (t.isSymbol(op)) {
            next();
            auto e = makeExpr(ExprKind::Compare, line);
            std::string o = op;
            e->text = o == "!=" ? "<>" : o == "!<" ? ">=" : o == "!>" ? "<=" : o;
            e->args = {left, parseAdditive()};
            return e;
        }
    }
    if (t.isWord("IS")) {
        next();
        auto e = makeExpr(ExprKind::IsNull, line);
        e->negated = acceptWord("NOT");
        expectWord("NULL");
        e->args = {left};
        return e;
    }
    bool negated = false;
    if (t.isWord("NOT") && (peek(1).isWord("LIKE") || peek(1).isWord("IN") || peek(1).isWord("BETWEEN"))) {
        next();
        negated = true;
    }
    if (acceptWord("LIKE")) {
        auto e = makeExpr(ExprKind::Like, line);
        e->negated = negated;
        e->args = {left, parseAdditive()};
        if (acceptWord("ESCAPE")) e->args.push_back(parseAdditive());
        return e;
    }
    if (acceptWord("BETWEEN")) {
        auto e = makeExpr(ExprKind::Between, line);
        e->negated = negated;
        ExprPtr low = parseAdditive();
        expectWord("AND");
        e->args = {left, low, parseAdditive()};
        return e;
    }
    if (acceptWord("IN")) {
        expectSymbol("(");
        if (peek().isWord("SELECT")) {
            auto e = makeExpr(ExprKind::InSelect, line);
            e->negated = negated;
            e->args = {left};
            e->select = parseSelect();
            expectSymbol(")");
            return e;
        }
        auto e = makeExpr(ExprKind::InList, line);
        e->negated = negated;
        e->args = {left};
        do {
            e->args.push_back(parseExpr());
        } while (acceptSymbol(","));
        expectSymbol(")");
        return e;
    }
    if (negated) fail();
    return left;
}

ExprPtr Parser::parseAdditive() {
    ExprPtr left = parseMultiplicative();
    while (peek().isSymbol("+") || peek().isSymbol("-") || peek().isSymbol("&") || peek().isSymbol("|") ||
           peek().isSymbol("^")) {
        const Token& op = next();
        auto e = makeExpr(ExprKind::Binary, op.line);
        e->text = op.text;
        e->args = {left, parseMultiplicative()};
        left = e;
    }
    return left;
}

ExprPtr Parser::parseMultiplicative() {
    ExprPtr left = parseUnary();
    while (peek().isSymbol("*") || peek().isSymbol("/") || peek().isSymbol("%")) {
        const Token& op = next();
        auto e = makeExpr(ExprKind::Binary, op.line);
        e->text = op.text;
        e->args = {left, parseUnary()};
        left = e;
    }
    return left;
}

ExprPtr Parser::parseUnary() {
    if (peek().isSymbol("-") || peek().isSymbol("+") || peek().isSymbol("~")) {
        Nesting nesting(*this);
        const Token& op = next();
        ExprPtr operand = parseUnary();
        // A signed number literal stays a literal (so -1 in a VALUES list is a constant).
        if (op.text == "-" &&
            (operand->kind == ExprKind::Integer || operand->kind == ExprKind::Decimal ||
             operand->kind == ExprKind::Float) &&
            operand->text[0] != '-') {
            operand->text = "-" + operand->text;
            return operand;
        }
        if (op.text == "+") return operand;
        auto e = makeExpr(ExprKind::Unary, op.line);
        e->text = op.text;
        e->args = {operand};
        return e;
    }
    return parsePrimary();
}

ExprPtr Parser::parsePrimary() {
    const Token& t = peek();
    int line = t.line;
    switch (t.kind) {
        case TokenKind::Integer: {
            auto e = makeExpr(ExprKind::Integer, line);
            e->text = next().text;
            return e;
        }
        case TokenKind::Decimal: {
            auto e = makeExpr(ExprKind::Decimal, line);
            e->text = next().text;
            return e;
        }
        case TokenKind::Float: {
            auto e = makeExpr(ExprKind::Float, line);
            e->text = next().text;
            return e;
        }
        case TokenKind::String:
        case TokenKind::NString: {
            auto e = makeExpr(ExprKind::String, line);
            e->unicode = t.kind == TokenKind::NString;
            e->text = next().value;
            return e;
        }
        case TokenKind::Binary: {
            auto e = makeExpr(ExprKind::BinaryLiteral, line);
            e->text = next().value;
            return e;
        }
        case TokenKind::Variable: {
            auto e = makeExpr(t.text.rfind("@@", 0) == 0 ? ExprKind::Global : ExprKind::Variable, line);
            e->text = next().text;
            return e;
        }
        case TokenKind::Symbol:
            if (t.isSymbol("(")) {
                next();
                if (peek().isWord("SELECT")) {
                    auto e = makeExpr(ExprKind::Subquery, line);
                    e->select = parseSelect();
                    expectSymbol(")");
                    return e;
                }
                ExprPtr inner = parseExpr();
                expectSymbol(")");
                return inner;
            }
            fail();
        case TokenKind::Identifier:
            if (t.value == "NULL") {
                next();
                return makeExpr(ExprKind::Null, line);
            }
            if (t.value == "CASE") {
                next();
                return parseCase(line);
            }
            if (t.value == "EXISTS") {
                next();
                expectSymbol("(");
                auto e = makeExpr(ExprKind::Exists, line);
                e->select = parseSelect();
                expectSymbol(")");
                return e;
            }
            if (peek(1).isSymbol("(") &&
                (!isReservedWord(t.value) || t.value == "CONVERT" || t.value == "COALESCE" || t.value == "NULLIF" ||
                 t.value == "LEFT" || t.value == "RIGHT")) {
                const Token& name = next();
                return parseFunction(name);
            }
            if (isReservedWord(t.value)) fail();
            [[fallthrough]];
        case TokenKind::QuotedIdentifier: {
            auto e = makeExpr(ExprKind::Column, line);
            e->name.push_back(parseName());
            while (peek().isSymbol(".")) {
                next();
                if (peek().isSymbol(".")) {
                    e->name.push_back("");
                    continue;
                }
                e->name.push_back(parseName());
            }
            return e;
        }
        default:
            fail();
    }
}

ExprPtr Parser::parseFunction(const Token& name) {
    int line = name.line;
    expectSymbol("(");
    if (name.value == "CAST") {
        auto e = makeExpr(ExprKind::Cast, line);
        e->args = {parseExpr()};
        expectWord("AS");
        e->type = parseType();
        expectSymbol(")");
        return e;
    }
    if (name.value == "CONVERT") {
        auto e = makeExpr(ExprKind::Cast, line);
        e->type = parseType();
        expectSymbol(",");
        e->args = {parseExpr()};
        if (acceptSymbol(",")) e->args.push_back(parseExpr());
        expectSymbol(")");
        return e;
    }
    auto e = makeExpr(ExprKind::Function, line);
    e->text = name.value;
    if (acceptSymbol(")")) return e;
    if (peek().isSymbol("*")) {
        next();
        e->args.push_back(makeExpr(ExprKind::Star, line));
        expectSymbol(")");
        return e;
    }
    if (acceptWord("DISTINCT")) e->distinct = true;
    do {
        e->args.push_back(parseExpr());
    } while (acceptSymbol(","));
    expectSymbol(")");
    return e;
}

ExprPtr Parser::parseCase(int line) {
    auto e = makeExpr(ExprKind::Case, line);
    if (!peek().isWord("WHEN")) {
        e->caseHasOperand = true;
        e->args.push_back(parseExpr());
    }
    if (!peek().isWord("WHEN")) fail();
    while (acceptWord("WHEN")) {
        e->args.push_back(parseExpr());
        expectWord("THEN");
        e->args.push_back(parseExpr());
    }
    if (acceptWord("ELSE")) {
        e->caseHasElse = true;
        e->args.push_back(parseExpr());
    }
    expectWord("END");
    return e;
}

}  // namespace standin::sql
