// Parses a batch into statements. A syntax error anywhere rejects the whole
// batch, as SQL Server compiles a batch before running any of it.
#pragma once

#include <string>
#include <vector>

#include "Ast.h"
#include "Lexer.h"

namespace standin::sql {

class Parser {
public:
    explicit Parser(const std::string& text);

    std::vector<StatementPtr> parseBatch();
    // The declaration list of sp_executesql: "@P1 nvarchar(4000), @P2 int".
    std::vector<Declaration> parseDeclarations();
    ExprPtr parseStandaloneExpression();

private:
    const Token& peek(size_t ahead = 0) const;
    const Token& next();
    bool acceptWord(const char* upper);
    bool acceptSymbol(const char* symbol);
    void expectWord(const char* upper);
    void expectSymbol(const char* symbol);
    [[noreturn]] void fail() const;
    [[noreturn]] void failAt(const Token& token) const;
    bool atStatementStart() const;
    bool atEnd() const { return peek().kind == TokenKind::End; }

    StatementPtr parseStatement();
    StatementPtr parseInsert();
    StatementPtr parseUpdate();
    StatementPtr parseDelete();
    StatementPtr parseDeclare();
    StatementPtr parseSet();
    StatementPtr parseIf();
    StatementPtr parseBegin();
    StatementPtr parseExec();
    void parseProcedureArguments(Statement& st);
    StatementPtr parseCreate();
    StatementPtr parseDrop();
    StatementPtr parseBackup();
    StatementPtr parseRestore();
    StatementPtr parseKill();
    void parseFileSpecs(DatabaseClauses& clauses, bool log);
    void parseDiskAndOptions(DatabaseClauses& clauses);
    void parseBackupOptions(DatabaseClauses& clauses);
    std::string parseStringOrName();
    std::shared_ptr<Select> parseSelect();
    std::shared_ptr<Select> parseSelectCore();  // one SELECT up to HAVING
    void parseColumnDecl(Statement& st);
    void skipStorageOptions();
    std::vector<std::string> parseNameList();

    std::string parseName();  // one identifier, bare or quoted
    ObjectName parseObjectName();
    TypeDecl parseType();
    Declaration parseDeclaration();
    std::string textOf(size_t from, size_t to) const;

    ExprPtr parseExpr();
    ExprPtr parseAnd();
    ExprPtr parseNot();
    ExprPtr parsePredicate();
    ExprPtr parseAdditive();
    ExprPtr parseMultiplicative();
    ExprPtr parseUnary();
    ExprPtr parsePrimary();
    ExprPtr parseFunction(const Token& name);
    ExprPtr parseCase(int line);

    // Counts the constructs open around the current token (parentheses, operators
    // that nest, CASE, calls, subqueries, blocks); too many is error 191 before
    // the recursion can exhaust the session's stack.
    class Nesting {
    public:
        explicit Nesting(Parser& parser);
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& parser_;
    };

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace standin::sql
