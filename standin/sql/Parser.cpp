#include "Parser.h"

#include "ColumnTypes.h"
#include "ParserSupport.h"
#include "SqlError.h"

#include <limits>

namespace standin::sql {

using namespace parser_support;

namespace {
// Deep enough for any query a person or a tool writes; shallow enough that the
// parser and the compiler stay far inside a session thread's stack.
constexpr int kMaxNesting = 128;
}  // namespace

Parser::Parser(const std::string& text) : tokens_(tokenize(text)) {}

Parser::Nesting::Nesting(Parser& parser) : parser_(parser) {
    if (parser_.depth_ >= kMaxNesting) throw errors::nestedTooDeeply(parser_.peek().line);
    ++parser_.depth_;
}

const Token& Parser::peek(size_t ahead) const {
    size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
}

const Token& Parser::next() {
    const Token& t = peek();
    if (pos_ < tokens_.size() - 1) ++pos_;
    return t;
}

bool Parser::acceptWord(const char* upper) {
    if (!peek().isWord(upper)) return false;
    next();
    return true;
}

bool Parser::acceptSymbol(const char* symbol) {
    if (!peek().isSymbol(symbol)) return false;
    next();
    return true;
}

void Parser::expectWord(const char* upper) {
    if (!acceptWord(upper)) fail();
}

void Parser::expectSymbol(const char* symbol) {
    if (!acceptSymbol(symbol)) fail();
}

void Parser::fail() const { failAt(peek()); }

void Parser::failAt(const Token& token) const {
    const Token* t = &token;
    // At the end of the text SQL Server names the last token it read.
    if (t->kind == TokenKind::End && tokens_.size() > 1) t = &tokens_[tokens_.size() - 2];
    if (t->kind == TokenKind::End) throw errors::syntaxNear("", false, t->line);
    bool keyword = t->kind == TokenKind::Identifier && isReservedWord(t->value);
    std::string shown = (t->kind == TokenKind::String || t->kind == TokenKind::NString ||
                         t->kind == TokenKind::QuotedIdentifier)
                            ? t->value
                            : t->text;
    throw errors::syntaxNear(shown, keyword, t->line);
}

bool Parser::atStatementStart() const {
    const Token& t = peek();
    if (t.kind == TokenKind::End || t.isSymbol(";")) return true;
    if (t.kind != TokenKind::Identifier) return false;
    static const char* starts[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "DECLARE", "SET",    "IF",
                                   "BEGIN",  "END",    "EXEC",   "EXECUTE", "CREATE", "DROP",  "USE",
                                   "PRINT",  "ELSE",   "COMMIT", "ROLLBACK", "BACKUP", "RESTORE", "KILL"};
    for (const char* s : starts)
        if (t.value == s) return true;
    return false;
}

std::string Parser::textOf(size_t from, size_t to) const {
    std::string out;
    for (size_t i = from; i < to && i < tokens_.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += tokens_[i].text;
    }
    return out;
}

std::vector<StatementPtr> Parser::parseBatch() {
    std::vector<StatementPtr> out;
    // A batch that begins with a name calls the procedure of that name, EXEC implied.
    if (isNameToken(peek()) && !atStatementStart()) {
        auto st = std::make_shared<Statement>();
        st->kind = StatementKind::ExecProcedure;
        st->line = peek().line;
        st->name = parseObjectName().name;
        parseProcedureArguments(*st);
        out.push_back(st);
    }
    while (!atEnd()) {
        if (acceptSymbol(";")) continue;
        out.push_back(parseStatement());
    }
    return out;
}

std::vector<Declaration> Parser::parseDeclarations() {
    std::vector<Declaration> out;
    if (atEnd()) return out;
    do {
        out.push_back(parseDeclaration());
        if (acceptWord("OUTPUT") || acceptWord("OUT")) {
        }
    } while (acceptSymbol(","));
    if (!atEnd()) fail();
    return out;
}

ExprPtr Parser::parseStandaloneExpression() {
    ExprPtr e = parseExpr();
    if (!atEnd()) fail();
    return e;
}

StatementPtr Parser::parseStatement() {
    Nesting nesting(*this);
    const Token& t = peek();
    if (t.kind != TokenKind::Identifier) fail();
    if (t.value == "SELECT") {
        auto st = std::make_shared<Statement>();
        st->kind = StatementKind::Select;
        st->line = t.line;
        st->select = parseSelect();
        return st;
    }
    if (t.value == "INSERT") return parseInsert();
    if (t.value == "UPDATE") return parseUpdate();
    if (t.value == "DELETE") return parseDelete();
    if (t.value == "DECLARE") return parseDeclare();
    if (t.value == "SET") return parseSet();
    if (t.value == "IF") return parseIf();
    if (t.value == "BEGIN") return parseBegin();
    if (t.value == "EXEC" || t.value == "EXECUTE") return parseExec();
    if (t.value == "CREATE") return parseCreate();
    if (t.value == "DROP") return parseDrop();
    if (t.value == "BACKUP") return parseBackup();
    if (t.value == "RESTORE") return parseRestore();
    if (t.value == "KILL") return parseKill();
    if (t.value == "USE") {
        auto st = std::make_shared<Statement>();
        st->kind = StatementKind::Use;
        st->line = next().line;
        st->name = parseName();
        return st;
    }
    if (t.value == "PRINT") {
        auto st = std::make_shared<Statement>();
        st->kind = StatementKind::Print;
        st->line = next().line;
        st->expr = parseExpr();
        return st;
    }
    if (t.value == "COMMIT" || t.value == "ROLLBACK") {
        auto st = std::make_shared<Statement>();
        st->kind = StatementKind::Transaction;
        st->name = t.value;
        st->line = next().line;
        if (acceptWord("TRAN") || acceptWord("TRANSACTION") || acceptWord("WORK")) {
            if (isNameToken(peek()) && !atStatementStart()) next();
        }
        return st;
    }
    fail();
}

std::string Parser::parseName() {
    const Token& t = peek();
    if (t.kind == TokenKind::QuotedIdentifier) return next().value;
    if (t.kind == TokenKind::Identifier && !isReservedWord(t.value)) return next().text;
    fail();
}

ObjectName Parser::parseObjectName() {
    std::vector<std::string> parts;
    parts.push_back(parseName());
    while (peek().isSymbol(".")) {
        next();
        if (peek().isSymbol(".")) {
            parts.push_back("");
            continue;
        }
        parts.push_back(parseName());
    }
    if (parts.size() > 3 || parts.back().empty()) fail();
    ObjectName name;
    name.name = parts.back();
    if (parts.size() >= 2) name.schema = parts[parts.size() - 2];
    if (parts.size() == 3) name.database = parts[0];
    for (size_t i = 0; i < parts.size(); ++i) name.written += (i ? "." : "") + parts[i];
    return name;
}

TypeDecl Parser::parseType() {
    const Token& t = peek();
    if (t.kind != TokenKind::Identifier && t.kind != TokenKind::QuotedIdentifier) fail();
    auto type = storage::typeOfName(t.kind == TokenKind::QuotedIdentifier ? t.value : t.text);
    if (!type) fail();
    bool sysname = t.value == "SYSNAME";
    next();
    TypeDecl decl;
    decl.type = storage::defaultTypeInfo(*type);
    if (sysname) decl.type.length = 128;
    if (acceptSymbol("(")) {
        decl.explicitLength = true;
        if (acceptWord("MAX")) {
            decl.type.length = -1;
        } else {
            const Token& n = next();
            if (n.kind != TokenKind::Integer) failAt(n);
            int limit = *type == SqlType::NChar || *type == SqlType::NVarChar ? 4000 : 8000;
            if (*type == SqlType::Decimal || *type == SqlType::Numeric) limit = 38;
            if (n.text.size() > 9 || std::stoi(n.text) > limit || (std::stoi(n.text) == 0)) {
                if (*type == SqlType::Decimal || *type == SqlType::Numeric || n.text.find_first_not_of('0') == std::string::npos)
                    throw SqlError::make(1001, 1, 15,
                                         "Line " + std::to_string(n.line) + ": Length or precision specification " +
                                             n.text + " is invalid.",
                                         ErrorEffect::Scope, n.line);
                throw SqlError::make(131, 2, 15,
                                     "The size (" + n.text + ") given to the type '" + storage::typeName(*type) +
                                         "' exceeds the maximum allowed for any data type (" + std::to_string(limit) +
                                         ").",
                                     ErrorEffect::Scope, n.line);
            }
            int value = std::stoi(n.text);
            if (*type == SqlType::Decimal || *type == SqlType::Numeric) {
                decl.type.precision = static_cast<uint8_t>(value);
                decl.type.scale = 0;
                if (acceptSymbol(",")) {
                    const Token& s = next();
                    if (s.kind != TokenKind::Integer) failAt(s);
                    if (s.text.size() > 2)
                        throw SqlError::make(1001, 1, 15,
                                             "Line " + std::to_string(s.line) + ": Length or precision specification " +
                                                 s.text + " is invalid.",
                                             ErrorEffect::Scope, s.line);
                    decl.type.scale = static_cast<uint8_t>(std::stoi(s.text));
                }
            } else if (*type == SqlType::Float) {
                decl.type = storage::defaultTypeInfo(value <= 24 ? SqlType::Real : SqlType::Float);
            } else if (*type == SqlType::Time || *type == SqlType::DateTime2) {
                decl.type.scale = static_cast<uint8_t>(value);
            } else {
                decl.type.length = value;
            }
        }
        expectSymbol(")");
    } else if (*type == SqlType::Char || *type == SqlType::VarChar || *type == SqlType::NChar ||
               *type == SqlType::NVarChar || *type == SqlType::Binary || *type == SqlType::VarBinary) {
        if (!sysname) decl.type.length = 1;
    }
    return decl;
}

Declaration Parser::parseDeclaration() {
    const Token& v = next();
    if (v.kind != TokenKind::Variable) failAt(v);
    Declaration d;
    d.name = v.text;
    acceptWord("AS");
    d.type = parseType();
    if (acceptSymbol("=")) d.initial = parseExpr();
    return d;
}

StatementPtr Parser::parseDeclare() {
    auto st = std::make_shared<Statement>();
    st->kind = StatementKind::Declare;
    st->line = next().line;
    do {
        st->declarations.push_back(parseDeclaration());
    } while (acceptSymbol(","));
    return st;
}

StatementPtr Parser::parseSet() {
    auto st = std::make_shared<Statement>();
    st->line = next().line;
    if (peek().kind == TokenKind::Variable) {
        st->kind = StatementKind::SetVariable;
        st->variable = next().text;
        static const char* compound[] = {"+", "-", "*", "/"};
        std::string op;
        for (const char* c : compound)
            if (peek().isSymbol(c) && peek(1).isSymbol("=")) {
                op = c;
                next();
            }
        expectSymbol("=");
        st->expr = parseExpr();
        if (!op.empty()) {
            auto var = makeExpr(ExprKind::Variable, st->line);
            var->text = st->variable;
            auto bin = makeExpr(ExprKind::Binary, st->line);
            bin->text = op;
            bin->args = {var, st->expr};
            st->expr = bin;
        }
        return st;
    }
    if (acceptWord("IDENTITY_INSERT")) {
        st->kind = StatementKind::SetIdentityInsert;
        st->target = parseObjectName();
        if (acceptWord("ON")) {
            st->on = true;
        } else {
            expectWord("OFF");
        }
        return st;
    }
    // Session options (ANSI_NULLS, TEXTSIZE, DATEFORMAT, TRANSACTION ISOLATION LEVEL ...) are accepted as they are.
    st->kind = StatementKind::SetOption;
    if (peek().kind != TokenKind::Identifier) fail();
    st->name = next().value;
    while (!atStatementStart()) {
        if (peek().isWord("ON")) st->on = true;
        next();
    }
    return st;
}

StatementPtr Parser::parseIf() {
    auto st = std::make_shared<Statement>();
    st->kind = StatementKind::If;
    st->line = next().line;
    st->expr = parseExpr();
    while (acceptSymbol(";")) {
    }
    if (atEnd()) fail();
    st->body.push_back(parseStatement());
    size_t save = pos_;
    while (acceptSymbol(";")) {
    }
    if (acceptWord("ELSE")) {
        while (acceptSymbol(";")) {
        }
        st->body.push_back(parseStatement());
    } else {
        pos_ = save;
    }
    return st;
}

StatementPtr Parser::parseBegin() {
    auto st = std::make_shared<Statement>();
    st->line = next().line;
    if (acceptWord("TRAN") || acceptWord("TRANSACTION")) {
        st->kind = StatementKind::Transaction;
        st->name = "BEGIN";
        if (isNameToken(peek()) && !atStatementStart()) next();
        return st;
    }
    st->kind = StatementKind::Block;
    while (true) {
        if (acceptSymbol(";")) continue;
        if (atEnd()) fail();
        if (acceptWord("END")) break;
        st->body.push_back(parseStatement());
    }
    return st;
}

void Parser::parseProcedureArguments(Statement& st) {
    if (atStatementStart()) return;
    do {
        std::string parameter;
        if (peek().kind == TokenKind::Variable && peek(1).isSymbol("=")) {
            parameter = next().text;
            next();
        }
        st.arguments.emplace_back(parameter, parseExpr());
    } while (acceptSymbol(","));
}

StatementPtr Parser::parseExec() {
    auto st = std::make_shared<Statement>();
    st->kind = StatementKind::Exec;
    st->line = next().line;
    if (!acceptSymbol("(")) {
        st->kind = StatementKind::ExecProcedure;
        st->name = parseObjectName().name;
        parseProcedureArguments(*st);
        return st;
    }
    st->expr = parseExpr();
    expectSymbol(")");
    return st;
}

// SELECT ... UNION [ALL] SELECT ... [ORDER BY]: the branches are read in a loop,
// so a long union nests no deeper than one SELECT.
std::shared_ptr<Select> Parser::parseSelect() {
    Nesting nesting(*this);
    auto head = parseSelectCore();
    Select* tail = head.get();
    while (acceptWord("UNION")) {
        tail->unionAll = acceptWord("ALL");
        if (!peek().isWord("SELECT")) fail();
        tail->unionNext = parseSelectCore();
        tail = tail->unionNext.get();
    }
    // The ORDER BY after the last SELECT sorts the whole union.
    if (acceptWord("ORDER")) {
        expectWord("BY");
        do {
            OrderItem o;
            o.expr = parseExpr();
            if (acceptWord("DESC")) {
                o.descending = true;
            } else {
                acceptWord("ASC");
            }
            head->orderBy.push_back(o);
        } while (acceptSymbol(","));
    }
    return head;
}

std::shared_ptr<Select> Parser::parseSelectCore() {
    auto sel = std::make_shared<Select>();
    sel->line = peek().line;
    expectWord("SELECT");
    if (acceptWord("DISTINCT")) {
        sel->distinct = true;
    } else {
        acceptWord("ALL");
    }
    if (acceptWord("TOP")) {
        if (acceptSymbol("(")) {
            sel->top = parseExpr();
            expectSymbol(")");
        } else {
            sel->top = parsePrimary();
        }
    }
    do {
        SelectItem item;
        if (peek().isSymbol("*")) {
            next();
            sel->items.push_back(item);
            continue;
        }
        if (isNameToken(peek()) && peek(1).isSymbol(".") && peek(2).isSymbol("*")) {
            item.starQualifier = parseName();
            next();
            next();
            sel->items.push_back(item);
            continue;
        }
        if (peek().kind == TokenKind::Variable && peek(1).isSymbol("=")) {
            item.assignVariable = next().text;
            next();
            item.expr = parseExpr();
            sel->items.push_back(item);
            continue;
        }
        if (isNameToken(peek()) && peek(1).isSymbol("=") ) {
            item.alias = parseName();
            next();
            item.expr = parseExpr();
            sel->items.push_back(item);
            continue;
        }
        item.expr = parseExpr();
        if (acceptWord("AS")) {
            const Token& a = next();
            if (a.kind == TokenKind::String || a.kind == TokenKind::QuotedIdentifier ||
                a.kind == TokenKind::Identifier) {
                item.alias = a.kind == TokenKind::Identifier ? a.text : a.value;
            } else {
                failAt(a);
            }
        } else if (isNameToken(peek()) || peek().kind == TokenKind::String) {
            const Token& a = next();
            item.alias = a.kind == TokenKind::Identifier ? a.text : a.value;
        }
        sel->items.push_back(item);
    } while (acceptSymbol(","));
    if (acceptWord("FROM")) {
        TableRef ref;
        ref.object = parseObjectName();
        if (acceptWord("AS")) {
            ref.alias = parseName();
        } else if (isNameToken(peek())) {
            ref.alias = parseName();
        }
        if (acceptWord("WITH")) {
            expectSymbol("(");
            while (!peek().isSymbol(")") && !atEnd()) next();
            expectSymbol(")");
        }
        sel->from = ref;
    }
    if (acceptWord("WHERE")) sel->where = parseExpr();
    if (acceptWord("GROUP")) {
        expectWord("BY");
        do {
            sel->groupBy.push_back(parseExpr());
        } while (acceptSymbol(","));
    }
    if (acceptWord("HAVING")) sel->having = parseExpr();
    return sel;
}

std::vector<std::string> Parser::parseNameList() {
    std::vector<std::string> names;
    expectSymbol("(");
    do {
        names.push_back(parseName());
        if (!acceptWord("ASC")) acceptWord("DESC");
    } while (acceptSymbol(","));
    expectSymbol(")");
    return names;
}

StatementPtr Parser::parseInsert() {
    auto st = std::make_shared<Statement>();
    st->kind = StatementKind::Insert;
    st->line = next().line;
    acceptWord("INTO");
    st->target = parseObjectName();
    if (peek().isSymbol("(") && !peek(1).isWord("SELECT")) {
        st->columns = parseNameList();
        st->hasColumnList = true;
    }
    if (acceptWord("VALUES")) {
        do {
            expectSymbol("(");
            std::vector<ExprPtr> row;
            do {
                row.push_back(parseExpr());
            } while (acceptSymbol(","));
            expectSymbol(")");
            st->values.push_back(std::move(row));
        } while (acceptSymbol(","));
    } else if (acceptWord("DEFAULT")) {
        expectWord("VALUES");
        st->defaultValues = true;
    } else if (peek().isWord("SELECT")) {
        st->select = parseSelect();
    } else if (peek().isSymbol("(") && peek(1).isWord("SELECT")) {
        next();
        st->select = parseSelect();
        expectSymbol(")");
    } else {
        fail();
    }
    return st;
}

StatementPtr Parser::parseUpdate() {
    auto st = std::make_shared<Statement>();
    st->kind = StatementKind::Update;
    st->line = next().line;
    st->target = parseObjectName();
    expectWord("SET");
    do {
        std::vector<std::string> parts{parseName()};
        while (acceptSymbol(".")) parts.push_back(parseName());
        expectSymbol("=");
        st->assignments.emplace_back(parts.back(), parseExpr());
    } while (acceptSymbol(","));
    if (acceptWord("WHERE")) st->where = parseExpr();
    return st;
}

StatementPtr Parser::parseDelete() {
    auto st = std::make_shared<Statement>();
    st->kind = StatementKind::Delete;
    st->line = next().line;
    acceptWord("FROM");
    st->target = parseObjectName();
    if (acceptWord("WHERE")) st->where = parseExpr();
    return st;
}

void Parser::parseColumnDecl(Statement& st) {
    ColumnDecl c;
    c.name = parseName();
    if (acceptWord("AS")) {
        size_t from = pos_;
        c.computed = parseExpr();
        c.computedText = textOf(from, pos_);
        acceptWord("PERSISTED");
        if (acceptWord("NOT")) {
            expectWord("NULL");
            c.nullable = false;
        }
        st.columnDecls.push_back(std::move(c));
        return;
    }
    c.type = parseType();
    while (true) {
        if (acceptWord("IDENTITY")) {
            c.identity = true;
            if (acceptSymbol("(")) {
                bool negSeed = acceptSymbol("-");
                const Token& s = next();
                if (s.kind != TokenKind::Integer) failAt(s);
                auto seed = integerValue(s.text, negSeed);
                if (!seed) throw errors::arithmeticOverflow("bigint");
                c.seed = *seed;
                expectSymbol(",");
                bool negInc = acceptSymbol("-");
                const Token& i = next();
                if (i.kind != TokenKind::Integer) failAt(i);
                auto increment = integerValue(i.text, negInc);
                if (!increment) throw errors::arithmeticOverflow("bigint");
                c.increment = *increment;
                expectSymbol(")");
            }
        } else if (acceptWord("NOT")) {
            expectWord("NULL");
            c.nullable = false;
        } else if (acceptWord("NULL")) {
            c.nullable = true;
        } else if (acceptWord("CONSTRAINT")) {
            parseName();
        } else if (acceptWord("DEFAULT")) {
            size_t from = pos_;
            c.defaultValue = parseUnary();
            c.defaultText = textOf(from, pos_);
        } else if (acceptWord("PRIMARY")) {
            expectWord("KEY");
            if (!acceptWord("CLUSTERED")) acceptWord("NONCLUSTERED");
            c.primaryKey = true;
        } else if (acceptWord("COLLATE")) {
            parseName();
        } else {
            break;
        }
    }
    st.columnDecls.push_back(std::move(c));
}

StatementPtr Parser::parseCreate() {
    auto st = std::make_shared<Statement>();
    st->line = next().line;
    if (acceptWord("DATABASE")) {
        st->kind = StatementKind::CreateDatabase;
        st->name = parseName();
        st->database = std::make_shared<DatabaseClauses>();
        if (acceptWord("ON")) {
            acceptWord("PRIMARY");
            parseFileSpecs(*st->database, false);
        }
        if (acceptWord("LOG")) {
            expectWord("ON");
            parseFileSpecs(*st->database, true);
        }
        if (acceptWord("COLLATE")) parseName();
        return st;
    }
    expectWord("TABLE");
    st->kind = StatementKind::CreateTable;
    st->target = parseObjectName();
    expectSymbol("(");
    do {
        if (peek().isSymbol(")")) break;
        if (acceptWord("CONSTRAINT")) {
            parseName();
        }
        if (acceptWord("PRIMARY")) {
            expectWord("KEY");
            if (!acceptWord("CLUSTERED")) acceptWord("NONCLUSTERED");
            st->primaryKey = parseNameList();
            skipStorageOptions();
            continue;
        }
        parseColumnDecl(*st);
    } while (acceptSymbol(","));
    expectSymbol(")");
    skipStorageOptions();
    return st;
}

// WITH (PAD_INDEX = OFF, ...), ON [PRIMARY], TEXTIMAGE_ON [PRIMARY]: where SQL Server keeps things; nothing here.
void Parser::skipStorageOptions() {
    while (true) {
        if (acceptWord("WITH")) {
            expectSymbol("(");
            int depth = 1;
            while (depth > 0 && !atEnd()) {
                if (peek().isSymbol("(")) ++depth;
                if (peek().isSymbol(")")) --depth;
                next();
            }
        } else if (acceptWord("ON") || acceptWord("TEXTIMAGE_ON")) {
            parseName();
        } else {
            return;
        }
    }
}

StatementPtr Parser::parseDrop() {
    auto st = std::make_shared<Statement>();
    st->line = next().line;
    if (acceptWord("DATABASE")) {
        st->kind = StatementKind::DropDatabase;
        st->name = parseName();
        return st;
    }
    expectWord("TABLE");
    st->kind = StatementKind::DropTable;
    if (peek().isWord("IF") && peek(1).isWord("EXISTS")) {
        next();
        next();
        st->ifExists = true;
    }
    st->target = parseObjectName();
    return st;
}

// ( NAME = n, FILENAME = 'p' [, SIZE = .. , MAXSIZE = .., FILEGROWTH = ..] ) [, ( ... )]
void Parser::parseFileSpecs(DatabaseClauses& clauses, bool log) {
    do {
        expectSymbol("(");
        DatabaseFileClause file;
        file.log = log;
        do {
            const Token& option = next();
            if (option.kind != TokenKind::Identifier) failAt(option);
            expectSymbol("=");
            if (option.value == "NAME") {
                file.logicalName = parseStringOrName();
            } else if (option.value == "FILENAME") {
                const Token& path = next();
                if (path.kind != TokenKind::String && path.kind != TokenKind::NString) failAt(path);
                file.fileName = path.value;
            } else if (option.value == "SIZE" || option.value == "MAXSIZE" || option.value == "FILEGROWTH") {
                // Sizes are the server's business; the stand-in's files grow as SQLite grows them.
                next();
                if (peek().kind == TokenKind::Identifier && !peek().isWord("NAME")) next();
            } else {
                failAt(option);
            }
        } while (acceptSymbol(","));
        expectSymbol(")");
        if (file.fileName.empty()) fail();
        clauses.files.push_back(std::move(file));
    } while (acceptSymbol(","));
}

std::string Parser::parseStringOrName() {
    const Token& t = peek();
    if (t.kind == TokenKind::String || t.kind == TokenKind::NString) return next().value;
    return parseName();
}

// WITH INIT | NOINIT | FORMAT | NOFORMAT | REPLACE | FILE = n | MOVE 'l' TO 'p' | STATS [= n] | ..., comma-separated.
// DISK = 'path' after BACKUP's TO or RESTORE's FROM, then the WITH options.
void Parser::parseDiskAndOptions(DatabaseClauses& clauses) {
    expectWord("DISK");
    expectSymbol("=");
    const Token& path = next();
    if (path.kind != TokenKind::String && path.kind != TokenKind::NString) failAt(path);
    clauses.disk = path.value;
    parseBackupOptions(clauses);
}

void Parser::parseBackupOptions(DatabaseClauses& clauses) {
    if (!acceptWord("WITH")) return;
    do {
        const Token& option = next();
        if (option.kind != TokenKind::Identifier) failAt(option);
        if (option.value == "INIT" || option.value == "FORMAT") {
            clauses.replaceMedia = true;
        } else if (option.value == "REPLACE") {
            clauses.replace = true;
        } else if (option.value == "FILE") {
            expectSymbol("=");
            const Token& n = next();
            if (n.kind != TokenKind::Integer) failAt(n);
            // A number past any backup set's position names no set: the restore says so.
            clauses.fileNumber = n.text.size() > 9 ? std::numeric_limits<int>::max() : std::stoi(n.text);
        } else if (option.value == "MOVE") {
            const Token& logical = next();
            if (logical.kind != TokenKind::String && logical.kind != TokenKind::NString) failAt(logical);
            expectWord("TO");
            const Token& path = next();
            if (path.kind != TokenKind::String && path.kind != TokenKind::NString) failAt(path);
            clauses.moves.emplace_back(logical.value, path.value);
        } else if (option.value == "STATS") {
            if (acceptSymbol("=")) next();
        } else if (option.value == "NOINIT" || option.value == "NOFORMAT" || option.value == "SKIP" ||
                   option.value == "NOSKIP" || option.value == "RECOVERY" || option.value == "CHECKSUM" ||
                   option.value == "NO_CHECKSUM" || option.value == "NOUNLOAD" || option.value == "UNLOAD" ||
                   option.value == "REWIND" || option.value == "NOREWIND") {
        } else {
            failAt(option);
        }
    } while (acceptSymbol(","));
}

StatementPtr Parser::parseBackup() {
    auto st = std::make_shared<Statement>();
    st->line = next().line;
    expectWord("DATABASE");
    st->kind = StatementKind::BackupDatabase;
    st->name = parseName();
    st->database = std::make_shared<DatabaseClauses>();
    expectWord("TO");
    parseDiskAndOptions(*st->database);
    return st;
}

StatementPtr Parser::parseRestore() {
    auto st = std::make_shared<Statement>();
    st->line = next().line;
    st->database = std::make_shared<DatabaseClauses>();
    if (acceptWord("FILELISTONLY")) {
        st->kind = StatementKind::RestoreFileList;
    } else if (acceptWord("HEADERONLY")) {
        st->kind = StatementKind::RestoreHeaderOnly;
    } else {
        expectWord("DATABASE");
        st->kind = StatementKind::RestoreDatabase;
        st->name = parseName();
    }
    expectWord("FROM");
    parseDiskAndOptions(*st->database);
    return st;
}

StatementPtr Parser::parseKill() {
    auto st = std::make_shared<Statement>();
    st->line = next().line;
    st->kind = StatementKind::Kill;
    bool negative = acceptSymbol("-");
    const Token& n = next();
    if (n.kind != TokenKind::Integer) failAt(n);
    st->name = (negative ? "-" : "") + n.text;
    // A number beyond any session id is refused when the statement runs, with the number as written.
    st->spid = integerValue(n.text, negative).value_or(negative ? std::numeric_limits<int64_t>::min()
                                                                : std::numeric_limits<int64_t>::max());
    return st;
}

}  // namespace standin::sql
