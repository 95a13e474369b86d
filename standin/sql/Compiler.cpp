#include "Compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CompilerSupport.h"

#include "ColumnTypes.h"
#include "SqlError.h"
#include "Text.h"

namespace standin::sql {

using storage::isBinary;
using storage::isCharacter;
using storage::isDateTime;
using storage::isIntegerFamily;
using storage::isUnicode;
using storage::quoteIdentifier;
using namespace support;

namespace {

bool sameFamilyString(SqlType a, SqlType b) { return isCharacter(a) && isCharacter(b); }

int integerDigits(SqlType t) {
    switch (t) {
        case SqlType::Bit: return 1;
        case SqlType::TinyInt: return 3;
        case SqlType::SmallInt: return 5;
        case SqlType::Int: return 10;
        default: return 19;
    }
}

int scaleOf(const TypeInfo& t) {
    if (t.type == SqlType::Money || t.type == SqlType::SmallMoney) return 4;
    if (t.type == SqlType::Decimal || t.type == SqlType::Numeric) return t.scale;
    return 0;
}

std::string pow10Text(int n) { return "1" + std::string(static_cast<size_t>(n), '0'); }

// A numeric literal with more digits than any decimal holds. Assumption: SQL Server
// refuses it while parsing, whether the digits are whole or fraction.
SqlError numberOutOfRange(const std::string& written) {
    std::string shown = !written.empty() && written[0] == '-' ? written.substr(1) : written;
    return SqlError::make(1007, 1, 15,
                          "The number '" + shown + "' is out of the range for numeric representation (maximum "
                          "precision 38).",
                          ErrorEffect::Scope);
}

// SQL Server's limit on the identifiers and constants of one expression.
constexpr size_t kMaxTerms = 65535;
// The depth of expression tree SQLite accepts.
constexpr std::ptrdiff_t kMaxNestedSteps = 1000;

// Terms joined by one associative operator, written as groups of groups: SQLite's
// parser holds only a few dozen nested parentheses and its expression trees at
// most 1000 levels, and a run of 65,535 terms this way needs three levels.
std::string groupedRun(std::vector<std::string> terms, const std::string& op, const std::string& before,
                       const std::string& after) {
    constexpr size_t kGroup = 100;
    while (terms.size() > 1) {
        std::vector<std::string> groups;
        for (size_t i = 0; i < terms.size(); i += kGroup) {
            std::string g = before + "(";
            for (size_t k = i; k < std::min(terms.size(), i + kGroup); ++k) g += (k > i ? op : "") + terms[k];
            groups.push_back(g + ")" + after);
        }
        terms = std::move(groups);
    }
    return terms.empty() ? std::string() : terms[0];
}

}  // namespace

std::string ResolvedTable::sqlName() const { return schema + "." + quoteIdentifier(def.name); }

int64_t packType(const TypeInfo& t) {
    return static_cast<int64_t>(t.type) | (static_cast<int64_t>(t.scale) << 8) |
           (static_cast<int64_t>(t.precision) << 16) | ((static_cast<int64_t>(t.length) + 1) << 24);
}

TypeInfo unpackType(int64_t p) {
    TypeInfo t;
    t.type = static_cast<SqlType>(p & 0xFF);
    t.scale = static_cast<uint8_t>((p >> 8) & 0xFF);
    t.precision = static_cast<uint8_t>((p >> 16) & 0xFF);
    t.length = static_cast<int32_t>((p >> 24) - 1);
    return t;
}

std::shared_ptr<Scope> Compiler::tableScope(const ResolvedTable& table, const std::string& alias,
                                            const std::string& userAlias, Scope* outer) {
    auto scope = std::make_shared<Scope>();
    scope->outer = outer;
    scope->sources.push_back({alias, userAlias, table});
    return scope;
}

Compiled Compiler::parameter(const Cell& value, const TypeInfo& type) {
    params_.push_back(value);
    Compiled c;
    c.sql = "?" + std::to_string(params_.size());
    c.type = type;
    return c;
}

Compiled Compiler::literal(const Expr& e) {
    Compiled c;
    switch (e.kind) {
        case ExprKind::Null:
            c.sql = "NULL";
            c.isNull = true;
            c.type = typeOf(SqlType::Int);
            c.constant = Cell::null();
            return c;
        case ExprKind::Integer: {
            bool negative = e.text[0] == '-';
            std::string digits = negative ? e.text.substr(1) : e.text;
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            if (digits.size() > 38) throw numberOutOfRange(e.text);
            if (digits.size() <= 10 && std::stoll(digits) <= 2147483647LL + (negative ? 1 : 0)) {
                c.type = typeOf(SqlType::Int);
                c.constant = Cell::integer(std::stoll(e.text));
            } else if (digits.size() <= 18) {
                c.type = typeOf(SqlType::Decimal);
                c.type.precision = static_cast<uint8_t>(digits.size());
                c.type.scale = 0;
                c.constant = Cell::integer(std::stoll(e.text));
            } else {
                c.type = typeOf(SqlType::Float);
                c.constant = Cell::real(std::strtod(e.text.c_str(), nullptr));
            }
            break;
        }
        case ExprKind::Decimal: {
            auto point = e.text.find('.');
            int scale = static_cast<int>(e.text.size() - point - 1);
            std::string digits = e.text.substr(0, point) + e.text.substr(point + 1);
            bool negative = digits[0] == '-';
            if (negative) digits.erase(0, 1);
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            // 0.0001 is numeric(4,4): every written fraction digit counts, leading zeros included.
            size_t precision = std::max<size_t>(digits.size(), static_cast<size_t>(scale));
            if (precision > 38) throw numberOutOfRange(e.text);
            // Scaled values are held in 64 bits: beyond 18 digits a literal is carried as float.
            if (precision > 18) {
                c.type = typeOf(SqlType::Float);
                c.constant = Cell::real(std::strtod(e.text.c_str(), nullptr));
                break;
            }
            c.type = typeOf(SqlType::Numeric);
            c.type.precision = static_cast<uint8_t>(std::max<size_t>(digits.size(), static_cast<size_t>(scale)));
            if (c.type.precision == 0) c.type.precision = 1;
            c.type.scale = static_cast<uint8_t>(scale);
            c.constant = Cell::integer(std::stoll(digits) * (negative ? -1 : 1));
            break;
        }
        case ExprKind::Float: {
            c.type = typeOf(SqlType::Float);
            double value = std::strtod(e.text.c_str(), nullptr);
            if (std::isinf(value))
                throw SqlError::make(168, 1, 15,
                                     "The floating point value '" + e.text +
                                         "' is out of the range of computer representation (8 bytes).",
                                     ErrorEffect::Scope);
            c.constant = Cell::real(value);
            break;
        }
        case ExprKind::String: {
            int length = static_cast<int>(storage::characterCount(e.text));
            if (length == 0) length = 1;
            c.type = stringType(e.unicode, length);
            c.constant = Cell::text(e.text);
            break;
        }
        case ExprKind::BinaryLiteral: {
            std::string bytes;
            std::string hex = e.text.size() % 2 ? "0" + e.text : e.text;
            for (size_t k = 0; k + 1 < hex.size(); k += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
            c.type = typeOf(SqlType::VarBinary);
            c.type.length = std::max<int>(1, static_cast<int>(bytes.size()));
            c.constant = Cell::blob(bytes);
            break;
        }
        default:
            break;
    }
    c.sql = cellLiteral(*c.constant);
    c.nullable = false;
    return c;
}

Compiled Compiler::column(const Expr& e, Scope* scope) {
    const std::string& name = e.name.back();
    std::string qualifier = e.name.size() >= 2 ? e.name[e.name.size() - 2] : std::string();
    for (Scope* s = scope; s; s = s->outer) {
        for (const auto& source : s->sources) {
            if (!qualifier.empty() && !storage::equalText(qualifier, source.userAlias) &&
                !(source.userAlias.empty() && storage::equalText(qualifier, source.table.def.name)))
                continue;
            for (const auto& col : source.table.def.columns) {
                if (!storage::equalText(col.column.name, name)) continue;
                Compiled c;
                c.sql = (source.alias.empty() ? std::string() : quoteIdentifier(source.alias) + ".") +
                        quoteIdentifier(col.column.name);
                c.type = col.column.type;
                c.nullable = col.column.nullable;
                c.columnFree = false;
                c.name = col.column.name;
                c.identity = col.column.identity;
                c.computed = col.column.computed;
                return c;
            }
        }
    }
    if (!qualifier.empty()) {
        std::string written;
        for (size_t k = 0; k < e.name.size(); ++k) written += (k ? "." : "") + e.name[k];
        bool knownQualifier = false;
        for (Scope* s = scope; s; s = s->outer)
            for (const auto& source : s->sources)
                if (storage::equalText(qualifier, source.userAlias) || storage::equalText(qualifier, source.table.def.name))
                    knownQualifier = true;
        if (!knownQualifier)
            throw SqlError::make(4104, 1, 16, "The multi-part identifier \"" + written + "\" could not be bound.",
                                 ErrorEffect::Scope);
    }
    throw errors::invalidColumn(name);
}

Compiled Compiler::convert(const Compiled& value, const TypeInfo& to, ConvertMode mode, int style) {
    Compiled out = value;
    out.isBool = false;
    out.type = to;
    out.isNull = false;
    if (value.isNull) {
        out.sql = "NULL";
        return out;
    }
    const TypeInfo& from = value.type;
    SqlType f = from.type, t = to.type;
    auto stringFits = [&] {
        if (to.length < 0 || t == SqlType::Text || t == SqlType::NText) return true;
        if (from.length < 0 || f == SqlType::Text || f == SqlType::NText) return false;
        return from.length <= to.length;
    };
    if (style == 0) {
        if (sameFamilyString(f, t) && !storage::isFixedLength(t) && stringFits()) return out;
        if (sameFamilyString(f, t) && storage::isFixedLength(t) && storage::isFixedLength(f) &&
            from.length == to.length)
            return out;
        if (isBinary(f) && isBinary(t) && t != SqlType::Binary && (to.length < 0 || t == SqlType::Image ||
                                                                   (from.length >= 0 && from.length <= to.length)))
            return out;
        if (f == t && !isCharacter(t) && !isBinary(t) && t != SqlType::Decimal && t != SqlType::Numeric) return out;
        if (isIntegerFamily(f) && isIntegerFamily(t) && t != SqlType::Bit && integerDigits(f) <= integerDigits(t))
            return out;
        if (isIntegerFamily(f) && t == SqlType::Money) {
            out.sql = "(" + value.sql + " * 10000)";
            if (!value.constant) return out;
        }
        if ((isIntegerFamily(f) || f == SqlType::Decimal || f == SqlType::Numeric) &&
            (t == SqlType::Decimal || t == SqlType::Numeric)) {
            int fs = scaleOf(from), fp = isIntegerFamily(f) ? integerDigits(f) : from.precision;
            if (to.scale >= fs && to.precision - to.scale >= fp - fs) {
                out.sql = to.scale == fs ? value.sql : "(" + value.sql + " * " + pow10Text(to.scale - fs) + ")";
                if (!value.constant) return out;
            }
        }
        if ((isIntegerFamily(f) || f == SqlType::Real) && t == SqlType::Float) {
            out.sql = "CAST(" + value.sql + " AS REAL)";
            if (!value.constant) return out;
        }
    }
    if (!conversionAllowed(f, t))
        throw SqlError::make(529, 2, 16,
                             std::string("Explicit conversion from data type ") + storage::typeName(f) + " to " +
                                 storage::typeName(t) + " is not allowed.",
                             ErrorEffect::Scope);
    if (value.constant) {
        try {
            Cell folded = convertCell(*value.constant, from, to, mode, style);
            out.constant = folded;
            out.sql = cellLiteral(folded);
            return out;
        } catch (const SqlError&) {
            // Raised when (and only if) the value is used, as SQL Server does.
        }
    }
    out.constant.reset();
    out.sql = "tsql_cv(" + value.sql + ", " + std::to_string(packType(from)) + ", " + std::to_string(packType(to)) +
              ", " + std::to_string(static_cast<int>(mode) | (style << 4)) + ")";
    return out;
}

TypeInfo Compiler::commonType(const Compiled& a, const Compiled& b) {
    if (a.isNull) return b.type;
    if (b.isNull) return a.type;
    const TypeInfo& x = a.type;
    const TypeInfo& y = b.type;
    if (isCharacter(x.type) && isCharacter(y.type)) {
        bool unicode = isUnicode(x.type) || isUnicode(y.type);
        int length = (x.length < 0 || y.length < 0) ? -1 : std::max(x.length, y.length);
        return stringType(unicode, length);
    }
    int px = typePrecedence(x.type), py = typePrecedence(y.type);
    TypeInfo hi = px >= py ? x : y;
    const TypeInfo& lo = px >= py ? y : x;
    if (hi.type == SqlType::Decimal || hi.type == SqlType::Numeric) {
        int scale = std::max(scaleOf(hi), scaleOf(lo));
        int whole = std::max(hi.precision - hi.scale,
                             isIntegerFamily(lo.type) ? integerDigits(lo.type)
                             : (lo.type == SqlType::Decimal || lo.type == SqlType::Numeric) ? lo.precision - lo.scale
                                                                                            : 15);
        hi.scale = static_cast<uint8_t>(scale);
        hi.precision = static_cast<uint8_t>(std::min(18, whole + scale));
        if (hi.precision <= hi.scale) hi.precision = static_cast<uint8_t>(std::min(18, hi.scale + 1));
    }
    if (isBinary(hi.type)) hi.length = (x.length < 0 || y.length < 0) ? -1 : std::max(x.length, y.length);
    return hi;
}

std::string Compiler::boolSql(const Compiled& c) {
    if (c.isBool) return c.sql;
    throw SqlError::make(4145, 1, 15,
                         "An expression of non-boolean type specified in a context where a condition is expected.",
                         ErrorEffect::Scope);
}

std::string Compiler::condition(const ExprPtr& expr, Scope* scope) { return boolSql(expression(expr, scope)); }

Compiled Compiler::compare(const std::string& op, Compiled a, Compiled b) {
    TypeInfo common = commonType(a, b);
    Compiled x = convert(a, common, ConvertMode::Assign);
    Compiled y = convert(b, common, ConvertMode::Assign);
    Compiled c;
    c.isBool = true;
    c.columnFree = a.columnFree && b.columnFree;
    bool text = isCharacter(common.type);
    c.sql = "(" + x.sql + " " + op + " " + y.sql + (text ? kCollate : "") + ")";
    return c;
}

Compiled Compiler::binary(const Expr& e, Scope* scope) {
    // A chain a + b + c ... is a left-leaning tree as deep as it is long: walk it
    // in a loop, applying SQL Server's rules one operator at a time.
    std::vector<const Expr*> spine;
    for (const Expr* node = &e; node->kind == ExprKind::Binary; node = node->args[0].get()) spine.push_back(node);
    if (spine.size() >= kMaxTerms) throw errors::expressionTooComplex();
    Compiled acc = expression(spine.back()->args[0], scope);
    std::vector<std::string> terms{acc.sql};
    bool flat = true;
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const Expr& step = **it;
        Compiled b = expression(step.args[1], scope);
        BinaryStep r = binaryStep(acc, b, step.text);
        flat = flat && r.plain && (step.text == "+" || step.text == "-") &&
               (terms.size() == 1 || r.value.type.type == acc.type.type);
        if (flat) terms.push_back(step.text == "-" ? "(-" + r.right + ")" : r.right);
        acc = std::move(r.value);
        // Written nested, such a chain is past SQLite's depth limit of 1000 long before it ends;
        // refusing it now also spares building ever longer texts for every further step.
        if (!flat && spine.rend() - it > kMaxNestedSteps) throw errors::nestedTooDeeply(step.line);
    }
    if (!flat || terms.size() < 3) return acc;
    // SQLite nests every parenthesis and call of the tree above on its parser
    // stack; the same sum written as a flat run of groups stays shallow.
    if (isCharacter(acc.type.type)) {
        acc.sql = groupedRun(std::move(terms), " || ", "", "");
    } else if (isIntegerFamily(acc.type.type) && acc.type.type != SqlType::BigInt) {
        // Each group and the whole are range-checked; SQL Server checks every
        // partial sum, which differs only when one overflows and the total does not.
        acc.sql = groupedRun(std::move(terms), " + ", "tsql_range(",
                             ", " + std::to_string(static_cast<int>(acc.type.type)) + ")");
    } else {
        acc.sql = groupedRun(std::move(terms), " + ", "", "");
    }
    return acc;
}

Compiler::BinaryStep Compiler::binaryStep(const Compiled& a, const Compiled& b, const std::string& op) {
    BinaryStep step;
    Compiled& out = step.value;
    out.columnFree = a.columnFree && b.columnFree;
    out.aggregate = a.aggregate || b.aggregate;
    if (a.isNull && b.isNull) {
        out.sql = "NULL";
        out.type = typeOf(SqlType::Int);
        return step;
    }
    bool aText = a.isNull || isCharacter(a.type.type);
    bool bText = b.isNull || isCharacter(b.type.type);
    if (op == "+" && aText && bText) {
        TypeInfo ta = a.isNull ? b.type : a.type, tb = b.isNull ? a.type : b.type;
        bool unicode = isUnicode(ta.type) || isUnicode(tb.type);
        int limit = unicode ? 4000 : 8000;
        int length = (ta.length < 0 || tb.length < 0) ? -1 : ta.length + tb.length;
        if (length > limit && !(ta.length < 0 || tb.length < 0)) length = limit;
        if (ta.type == SqlType::Text || ta.type == SqlType::NText || tb.type == SqlType::Text ||
            tb.type == SqlType::NText)
            throw SqlError::make(402, 1, 16,
                                 std::string("The data types ") + storage::typeName(ta.type) + " and " +
                                     storage::typeName(tb.type) + " are incompatible in the add operator.",
                                 ErrorEffect::Scope);
        out.type = stringType(unicode, length);
        out.sql = "(" + a.sql + " || " + b.sql + ")";
        step.plain = true;
        step.right = b.sql;
        return step;
    }
    TypeInfo common = commonType(a, b);
    SqlType t = common.type;
    if (isDateTime(t) && (op == "+" || op == "-")) {
        // datetime plus or minus a number of days.
        Compiled dt = isDateTime(a.type.type) ? a : b;
        Compiled n = isDateTime(a.type.type) ? b : a;
        Compiled days = convert(n, typeOf(SqlType::Int), ConvertMode::Assign);
        out.type = dt.type;
        int64_t unit = dt.type.type == SqlType::Date ? 1 : dt.type.type == SqlType::DateTime2 ? storage::kNanos100PerDay
                                                                                             : storage::kTicksPerDay;
        out.sql = "(" + dt.sql + " " + op + " " + days.sql + " * " + std::to_string(unit) + ")";
        return step;
    }
    if (isCharacter(t) || isBinary(t) || t == SqlType::UniqueIdentifier || isDateTime(t))
        throw SqlError::make(8117, 1, 16,
                             std::string("Operand data type ") + storage::typeName(t) + " is invalid for " +
                                 (op == "+" ? "add" : op == "-" ? "subtract" : op == "*" ? "multiply" : op == "/" ? "divide" : "modulo") +
                                 " operator.",
                             ErrorEffect::Scope);
    bool scaledDecimal = t == SqlType::Decimal || t == SqlType::Numeric;
    if (scaledDecimal && (op == "*" || op == "/" || op == "%")) {
        common = typeOf(SqlType::Float);
        t = SqlType::Float;
    }
    Compiled x = convert(a, common, ConvertMode::Assign);
    Compiled y = convert(b, common, ConvertMode::Assign);
    out.type = common;
    if (t == SqlType::Bit) out.type = typeOf(SqlType::Int);
    if (t == SqlType::Money || t == SqlType::SmallMoney) {
        if (op == "*") {
            out.sql = "(" + x.sql + " * " + y.sql + " / 10000)";
            return step;
        }
        if (op == "/") {
            out.sql = "tsql_div(" + x.sql + " * 10000, " + y.sql + ")";
            return step;
        }
    }
    if (op == "/" || op == "%") {
        out.sql = std::string(op == "/" ? "tsql_div(" : "tsql_mod(") + x.sql + ", " + y.sql + ")";
        return step;
    }
    if (op == "^") {
        out.sql = "((" + x.sql + " | " + y.sql + ") - (" + x.sql + " & " + y.sql + "))";
        return step;
    }
    out.sql = "(" + x.sql + " " + op + " " + y.sql + ")";
    step.plain = x.sql == a.sql;
    step.right = y.sql;
    // int, smallint and tinyint results outside their range are error 8115, as on SQL Server.
    if (isIntegerFamily(out.type.type) && out.type.type != SqlType::BigInt && op != "&" && op != "|")
        out.sql = "tsql_range(" + out.sql + ", " + std::to_string(static_cast<int>(out.type.type)) + ")";
    return step;
}

Compiled Compiler::expression(const ExprPtr& ep, Scope* scope) {
    const Expr& e = *ep;
    switch (e.kind) {
        case ExprKind::Null:
        case ExprKind::Integer:
        case ExprKind::Decimal:
        case ExprKind::Float:
        case ExprKind::String:
        case ExprKind::BinaryLiteral:
            return literal(e);
        case ExprKind::Variable: {
            const Variable* v = context_.findVariable(e.text);
            if (!v) throw errors::mustDeclare(e.text);
            return parameter(v->value, v->type);
        }
        case ExprKind::Global: {
            std::string upper = e.text;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            auto g = context_.globalValue(upper);
            if (!g) throw errors::mustDeclare(e.text);
            return parameter(g->first, g->second);
        }
        case ExprKind::Column:
            return column(e, scope);
        case ExprKind::Unary: {
            Compiled a = expression(e.args[0], scope);
            if (e.text == "~") {
                a.sql = "(~" + a.sql + ")";
            } else {
                if (isCharacter(a.type.type)) a = convert(a, typeOf(SqlType::Float), ConvertMode::Assign);
                a.sql = "(-" + a.sql + ")";
            }
            a.constant.reset();
            a.name.clear();
            return a;
        }
        case ExprKind::Binary:
            return binary(e, scope);
        case ExprKind::Compare: {
            Compiled a = expression(e.args[0], scope);
            Compiled b = expression(e.args[1], scope);
            Compiled c = compare(e.text, a, b);
            c.aggregate = a.aggregate || b.aggregate;
            return c;
        }
        case ExprKind::And:
        case ExprKind::Or: {
            if (e.args.size() >= kMaxTerms) throw errors::expressionTooComplex();
            Compiled c;
            c.isBool = true;
            std::vector<std::string> terms;
            for (const auto& arg : e.args) {
                Compiled a = expression(arg, scope);
                c.columnFree = c.columnFree && a.columnFree;
                terms.push_back(boolSql(a));
            }
            c.sql = groupedRun(std::move(terms), e.kind == ExprKind::And ? " AND " : " OR ", "", "");
            return c;
        }
        case ExprKind::Not: {
            Compiled a = expression(e.args[0], scope);
            Compiled c;
            c.isBool = true;
            c.columnFree = a.columnFree;
            c.sql = "(NOT " + boolSql(a) + ")";
            return c;
        }
        case ExprKind::IsNull: {
            Compiled a = expression(e.args[0], scope);
            Compiled c;
            c.isBool = true;
            c.columnFree = a.columnFree;
            c.sql = "(" + a.sql + (e.negated ? " IS NOT NULL)" : " IS NULL)");
            return c;
        }
        case ExprKind::Like: {
            Compiled c;
            c.isBool = true;
            std::vector<std::string> parts;
            for (const auto& a : e.args) {
                Compiled x = expression(a, scope);
                c.columnFree = c.columnFree && x.columnFree;
                if (!x.isNull && !isCharacter(x.type.type)) x = convert(x, stringType(true, -1), ConvertMode::Assign);
                parts.push_back(x.sql);
            }
            c.sql = std::string(e.negated ? "(NOT " : "(") + "tsql_like(" + parts[0] + ", " + parts[1] +
                    (parts.size() > 2 ? ", " + parts[2] : std::string()) + "))";
            return c;
        }
        case ExprKind::Between: {
            Compiled a = expression(e.args[0], scope);
            Compiled low = expression(e.args[1], scope);
            Compiled high = expression(e.args[2], scope);
            Compiled c;
            c.isBool = true;
            c.sql = std::string(e.negated ? "(NOT " : "(") + compare(">=", a, low).sql + " AND " +
                    compare("<=", a, high).sql + ")";
            return c;
        }
        case ExprKind::InList: {
            Compiled a = expression(e.args[0], scope);
            std::vector<Compiled> items;
            Compiled common = a;
            for (size_t k = 1; k < e.args.size(); ++k) {
                items.push_back(expression(e.args[k], scope));
                common.type = commonType(common, items.back());
                common.isNull = common.isNull && items.back().isNull;
            }
            Compiled c;
            c.isBool = true;
            c.columnFree = a.columnFree;
            bool text = isCharacter(common.type.type);
            c.sql = "(" + convert(a, common.type, ConvertMode::Assign).sql + (text ? kCollate : "") +
                    (e.negated ? " NOT IN (" : " IN (");
            for (size_t k = 0; k < items.size(); ++k)
                c.sql += (k ? ", " : "") + convert(items[k], common.type, ConvertMode::Assign).sql;
            c.sql += "))";
            return c;
        }
        case ExprKind::InSelect: {
            Compiled a = expression(e.args[0], scope);
            CompiledSelect sub = select(*e.select, scope);
            if (sub.columns.size() != 1)
                throw SqlError::make(116, 1, 16,
                                     "Only one expression can be specified in the select list when the subquery is "
                                     "not introduced with EXISTS.",
                                     ErrorEffect::Scope);
            Compiled item;
            item.type = sub.columns[0].type;
            item.sql = "\"c0\"";
            TypeInfo common = commonType(a, item);
            Compiled left = convert(a, common, ConvertMode::Assign);
            Compiled right = convert(item, common, ConvertMode::Assign);
            bool text = isCharacter(common.type);
            Compiled c;
            c.isBool = true;
            c.columnFree = false;
            c.sql = "(" + left.sql + (text ? kCollate : "") + (e.negated ? " NOT IN (" : " IN (");
            if (right.sql == item.sql) {
                c.sql += sub.sql + "))";
            } else {
                c.sql += "SELECT " + right.sql + " FROM (" + sub.sql + ")))";
            }
            return c;
        }
        case ExprKind::Exists: {
            CompiledSelect sub = select(*e.select, scope);
            Compiled c;
            c.isBool = true;
            c.columnFree = false;
            c.sql = "EXISTS (" + sub.sql + ")";
            return c;
        }
        case ExprKind::Subquery: {
            CompiledSelect sub = select(*e.select, scope);
            if (sub.columns.size() != 1)
                throw SqlError::make(116, 1, 16,
                                     "Only one expression can be specified in the select list when the subquery is "
                                     "not introduced with EXISTS.",
                                     ErrorEffect::Scope);
            Compiled c;
            c.type = sub.columns[0].type;
            c.columnFree = false;
            c.sql = "(" + sub.sql + ")";
            return c;
        }
        case ExprKind::Function:
            return function(e, scope);
        case ExprKind::Cast: {
            Compiled a = expression(e.args[0], scope);
            int style = 0;
            if (e.args.size() > 1) {
                if (e.args[1]->kind != ExprKind::Integer) throw errors::syntaxNear(e.args[1]->text, false, e.line);
                style = std::stoi(e.args[1]->text);
            }
            TypeInfo to = e.type.type;
            if (isCharacter(to.type) && !e.type.explicitLength && to.type != SqlType::Text && to.type != SqlType::NText)
                to.length = 30;
            Compiled c = convert(a, to, ConvertMode::Assign, style);
            c.name.clear();
            return c;
        }
        case ExprKind::Case:
            return caseExpr(e, scope);
        case ExprKind::Star:
            break;
    }
    throw errors::syntaxNear("*", false, e.line);
}

CompiledSelect Compiler::unionSelect(const Select& s, Scope* outer) {
    std::vector<CompiledSelect> parts;
    std::vector<bool> all;
    for (const Select* p = &s; p; p = p->unionNext.get()) {
        Select branch = *p;
        branch.unionNext.reset();
        branch.orderBy.clear();
        parts.push_back(select(branch, outer));
        if (p->unionNext) all.push_back(p->unionAll);
    }
    CompiledSelect out = parts[0];
    for (const auto& part : parts)
        if (part.columns.size() != out.columns.size())
            throw SqlError::make(205, 1, 16,
                                 "All queries combined using a UNION, INTERSECT or EXCEPT operator must have an equal "
                                 "number of expressions in their target lists.",
                                 ErrorEffect::Scope);
    // Each column takes the type of highest precedence among the branches.
    for (size_t c = 0; c < out.columns.size(); ++c) {
        Compiled acc;
        acc.isNull = true;
        for (const auto& part : parts) {
            Compiled item;
            item.type = part.columns[c].type;
            item.isNull = part.nullLiterals[c];
            if (acc.isNull) {
                acc = item;
            } else if (!item.isNull) {
                acc.type = commonType(acc, item);
            }
        }
        out.columns[c].type = acc.isNull ? typeOf(SqlType::Int) : acc.type;
        out.columns[c].nullable = true;
        out.nullLiterals[c] = false;
    }
    std::string sql;
    for (size_t k = 0; k < parts.size(); ++k) {
        std::string items;
        bool converted = false;
        for (size_t c = 0; c < out.columns.size(); ++c) {
            Compiled item;
            item.sql = "\"c" + std::to_string(c) + "\"";
            item.type = parts[k].columns[c].type;
            item.isNull = parts[k].nullLiterals[c];
            Compiled conv = convert(item, out.columns[c].type, ConvertMode::Assign);
            converted = converted || conv.sql != item.sql;
            items += (c ? ", " : "") + conv.sql + " AS \"c" + std::to_string(c) + "\"";
        }
        std::string branch = converted ? "SELECT " + items + " FROM (" + parts[k].sql + ")" : parts[k].sql;
        if (k > 0) sql += all[k - 1] ? " UNION ALL " : " UNION ";
        sql += "SELECT * FROM (" + branch + ")";
    }
    if (!s.orderBy.empty()) {
        sql += " ORDER BY ";
        for (size_t k = 0; k < s.orderBy.size(); ++k) {
            const auto& o = s.orderBy[k];
            std::string term;
            if (o.expr->kind == ExprKind::Integer) term = o.expr->text;
            if (o.expr->kind == ExprKind::Column && o.expr->name.size() == 1)
                for (size_t n = 0; n < out.columns.size() && term.empty(); ++n)
                    if (storage::equalText(out.columns[n].name, o.expr->name[0])) term = std::to_string(n + 1);
            if (term.empty())
                throw SqlError::make(104, 1, 16,
                                     "ORDER BY items must appear in the select list if the statement contains a "
                                     "UNION, INTERSECT or EXCEPT operator.",
                                     ErrorEffect::Scope);
            sql += (k ? ", " : "") + term + (o.descending ? " DESC" : "");
        }
    }
    out.sql = sql;
    out.tail.clear();
    out.distinct = false;
    out.aggregate = true;  // callers that wrap items select from it as a whole
    return out;
}

CompiledSelect Compiler::select(const Select& s, Scope* outer) {
    if (s.unionNext) return unionSelect(s, outer);
    CompiledSelect out;
    std::shared_ptr<Scope> scope = std::make_shared<Scope>();
    scope->outer = outer;
    std::string from;
    if (s.from) {
        ResolvedTable table = context_.resolveTable(s.from->object);
        std::string alias = "t" + std::to_string(aliasCounter_++);
        scope->sources.push_back({alias, s.from->alias, table});
        from = " FROM " + table.sqlName() + " AS " + quoteIdentifier(alias);
    }
    out.scopes.push_back(scope);
    std::string items;
    std::vector<std::string> itemNames;
    bool anyAggregate = false;
    auto addItem = [&](const Compiled& c, const std::string& alias, const std::string& variable) {
        out.nullLiterals.push_back(c.isNull);
        out.items.push_back(c);
        if (!items.empty()) items += ", ";
        Column col;
        col.name = alias.empty() ? c.name : alias;
        col.type = c.isNull ? typeOf(SqlType::Int) : c.type;
        col.nullable = c.nullable || c.isNull;
        col.identity = c.identity;
        col.computed = c.computed;
        items += c.sql + " AS " + quoteIdentifier("c" + std::to_string(out.columns.size()));
        out.columns.push_back(col);
        out.assignVariables.push_back(variable);
        itemNames.push_back(col.name);
        anyAggregate = anyAggregate || c.aggregate;
    };
    for (const auto& item : s.items) {
        if (!item.expr) {
            if (scope->sources.empty())
                throw SqlError::make(263, 1, 16, "Must specify table to select from.", ErrorEffect::Scope);
            const auto& source = scope->sources[0];
            if (!item.starQualifier.empty() && !storage::equalText(item.starQualifier, source.userAlias) &&
                !storage::equalText(item.starQualifier, source.table.def.name))
                throw SqlError::make(4104, 1, 16,
                                     "The multi-part identifier \"" + item.starQualifier + "\" could not be bound.",
                                     ErrorEffect::Scope);
            for (const auto& col : source.table.def.columns) {
                Compiled c;
                c.sql = quoteIdentifier(source.alias) + "." + quoteIdentifier(col.column.name);
                c.type = col.column.type;
                c.nullable = col.column.nullable;
                c.name = col.column.name;
                c.identity = col.column.identity;
                c.computed = col.column.computed;
                addItem(c, "", "");
            }
            continue;
        }
        Compiled c = expression(item.expr, scope.get());
        if (c.isBool) throw errors::syntaxNear("=", false, item.expr->line);
        if (!item.assignVariable.empty()) {
            const Variable* v = context_.findVariable(item.assignVariable);
            if (!v) throw errors::mustDeclare(item.assignVariable);
            c = convert(c, v->type, ConvertMode::Assign);
        }
        addItem(c, item.alias, item.assignVariable);
    }
    std::string sql = from;
    if (s.where) sql += " WHERE " + condition(s.where, scope.get());
    if (!s.groupBy.empty()) {
        sql += " GROUP BY ";
        for (size_t k = 0; k < s.groupBy.size(); ++k) {
            Compiled g = expression(s.groupBy[k], scope.get());
            sql += (k ? ", " : "") + g.sql + (isCharacter(g.type.type) ? kCollate : "");
        }
    }
    if (s.having) sql += " HAVING " + condition(s.having, scope.get());
    if (!s.orderBy.empty()) {
        sql += " ORDER BY ";
        for (size_t k = 0; k < s.orderBy.size(); ++k) {
            const auto& o = s.orderBy[k];
            std::string term;
            if (o.expr->kind == ExprKind::Integer) {
                term = o.expr->text;
            } else {
                if (o.expr->kind == ExprKind::Column && o.expr->name.size() == 1) {
                    for (size_t n = 0; n < itemNames.size(); ++n)
                        if (storage::equalText(itemNames[n], o.expr->name[0]) && !s.items.empty() &&
                            s.items.size() > n && !s.items[n].alias.empty())
                            term = std::to_string(n + 1);
                }
                if (term.empty()) {
                    Compiled c = expression(o.expr, scope.get());
                    term = c.sql + (isCharacter(c.type.type) ? kCollate : "");
                }
            }
            sql += (k ? ", " : "") + term + (o.descending ? " DESC" : "");
        }
    } else if (s.from && storage::equalText(scope->sources[0].table.def.name, "syscolumns") &&
               scope->sources[0].table.def.system) {
        // SQL Server lists a table's columns in colid order.
        sql += " ORDER BY " + quoteIdentifier(scope->sources[0].alias) + ".\"id\", " +
               quoteIdentifier(scope->sources[0].alias) + ".\"colid\"";
    }
    if (s.top) {
        Compiled top = convert(expression(s.top, scope.get()), typeOf(SqlType::BigInt), ConvertMode::Assign);
        sql += " LIMIT " + top.sql;
    }
    out.tail = sql;
    out.distinct = s.distinct;
    out.aggregate = anyAggregate || !s.groupBy.empty() || s.having;
    out.sql = std::string("SELECT ") + (s.distinct ? "DISTINCT " : "") + items + sql;
    return out;
}

}  // namespace standin::sql
