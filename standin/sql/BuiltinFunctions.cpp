// The built-in functions, aggregates and CASE, compiled to SQLite with SQL Server's result types.
#include <algorithm>

#include "ColumnTypes.h"
#include "Compiler.h"
#include "CompilerSupport.h"
#include "SqlError.h"
#include "Text.h"

namespace standin::sql {

using namespace support;
using storage::isBinary;
using storage::isCharacter;
using storage::isDateTime;
using storage::isIntegerFamily;
using storage::isUnicode;

Compiled Compiler::caseExpr(const Expr& e, Scope* scope) {
    size_t k = 0;
    std::optional<Compiled> operand;
    if (e.caseHasOperand) operand = expression(e.args[k++], scope);
    std::vector<std::pair<Compiled, Compiled>> arms;
    size_t end = e.args.size() - (e.caseHasElse ? 1 : 0);
    for (; k + 1 < end + 1 && k < end; k += 2) {
        Compiled when = expression(e.args[k], scope);
        Compiled then = expression(e.args[k + 1], scope);
        arms.emplace_back(when, then);
    }
    std::optional<Compiled> otherwise;
    if (e.caseHasElse) otherwise = expression(e.args.back(), scope);
    Compiled result;
    result.isNull = true;
    for (auto& arm : arms) {
        if (result.isNull) {
            result = arm.second;
        } else if (!arm.second.isNull) {
            result.type = commonType(result, arm.second);
        }
    }
    if (otherwise && !otherwise->isNull) result.type = result.isNull ? otherwise->type : commonType(result, *otherwise);
    Compiled out;
    out.type = result.type;
    out.sql = "CASE";
    for (auto& arm : arms) {
        std::string when = operand ? compare("=", *operand, arm.first).sql : boolSql(arm.first);
        out.sql += " WHEN " + when + " THEN " + convert(arm.second, out.type, ConvertMode::Assign).sql;
        out.columnFree = out.columnFree && arm.first.columnFree && arm.second.columnFree;
    }
    if (otherwise) out.sql += " ELSE " + convert(*otherwise, out.type, ConvertMode::Assign).sql;
    out.sql += " END";
    return out;
}

Compiled Compiler::aggregate(const Expr& e, Scope* scope) {
    const std::string& name = e.text;
    Compiled out;
    out.aggregate = true;
    out.columnFree = false;
    std::string distinct = e.distinct ? "DISTINCT " : "";
    if (e.args.size() != 1) throw wrongArguments(name, 1);
    if (name == "COUNT" || name == "COUNT_BIG") {
        out.type = typeOf(name == "COUNT" ? SqlType::Int : SqlType::BigInt);
        out.nullable = false;
        if (e.args[0]->kind == ExprKind::Star) {
            out.sql = "count(*)";
        } else {
            out.sql = "count(" + distinct + expression(e.args[0], scope).sql + ")";
        }
        return out;
    }
    Compiled arg = expression(e.args[0], scope);
    out.type = arg.type;
    std::string collate = isCharacter(arg.type.type) ? kCollate : "";
    if (name == "MIN" || name == "MAX") {
        out.sql = (name == "MIN" ? "min(" : "max(") + distinct + arg.sql + collate + ")";
        return out;
    }
    SqlType t = arg.type.type;
    if (isCharacter(t) || isBinary(t) || isDateTime(t) || t == SqlType::UniqueIdentifier)
        throw SqlError::make(8117, 1, 16,
                             std::string("Operand data type ") + storage::typeName(t) + " is invalid for " +
                                 (name == "SUM" ? "sum" : "avg") + " operator.",
                             ErrorEffect::Scope);
    if (t == SqlType::TinyInt || t == SqlType::SmallInt || t == SqlType::Bit) out.type = typeOf(SqlType::Int);
    if (t == SqlType::SmallMoney) out.type = typeOf(SqlType::Money);
    if (t == SqlType::Real) out.type = typeOf(SqlType::Float);
    if (name == "SUM") {
        out.sql = "sum(" + distinct + arg.sql + ")";
        if (out.type.type == SqlType::Int)
            out.sql = "tsql_range(" + out.sql + ", " + std::to_string(static_cast<int>(SqlType::Int)) + ")";
        return out;
    }
    if (name == "AVG") {
        if (t == SqlType::Real || t == SqlType::Float) {
            out.sql = "avg(" + distinct + arg.sql + ")";
        } else {
            out.sql = "CAST(avg(" + distinct + arg.sql + ") AS INTEGER)";
        }
        return out;
    }
    throw unknownFunction(name);
}

Compiled Compiler::function(const Expr& e, Scope* scope) {
    const std::string& name = e.text;
    if (name == "COUNT" || name == "COUNT_BIG" || name == "MIN" || name == "MAX" || name == "SUM" || name == "AVG")
        return aggregate(e, scope);
    std::vector<Compiled> args;
    for (const auto& a : e.args) args.push_back(expression(a, scope));
    auto need = [&](size_t n) {
        if (args.size() != n) throw wrongArguments(name, n);
    };
    Compiled out;
    out.columnFree = std::all_of(args.begin(), args.end(), [](const Compiled& c) { return c.columnFree; });
    out.aggregate = std::any_of(args.begin(), args.end(), [](const Compiled& c) { return c.aggregate; });
    auto asString = [&](const Compiled& c) {
        if (c.isNull || isCharacter(c.type.type)) return c;
        return convert(c, stringType(false, 30), ConvertMode::Assign);
    };
    if (name == "LTRIM" || name == "RTRIM" || name == "TRIM") {
        need(1);
        Compiled s = asString(args[0]);
        out.type = s.type;
        std::string fn = name == "LTRIM" ? "ltrim" : name == "RTRIM" ? "rtrim" : "trim";
        out.sql = fn + "(" + s.sql + ", ' ')";
        return out;
    }
    if (name == "UPPER" || name == "LOWER") {
        need(1);
        Compiled s = asString(args[0]);
        out.type = s.type;
        out.sql = std::string(name == "UPPER" ? "tsql_upper(" : "tsql_lower(") + s.sql + ")";
        return out;
    }
    if (name == "LEN") {
        need(1);
        Compiled s = asString(args[0]);
        out.type = typeOf(SqlType::Int);
        out.sql = "length(rtrim(" + s.sql + ", ' '))";
        return out;
    }
    if (name == "DATALENGTH") {
        need(1);
        out.type = typeOf(SqlType::Int);
        const TypeInfo& t = args[0].type;
        if (isUnicode(t.type)) {
            out.sql = "(length(" + args[0].sql + ") * 2)";
        } else if (isCharacter(t.type) || isBinary(t.type)) {
            out.sql = "length(CAST(" + args[0].sql + " AS BLOB))";
        } else {
            out.sql = "CASE WHEN " + args[0].sql + " IS NULL THEN NULL ELSE " +
                      std::to_string(storage::catalogueValues(t, true).length) + " END";
        }
        return out;
    }
    if (name == "ISNULL") {
        need(2);
        if (args[0].isNull) {
            if (args[1].isNull) {
                out.sql = "NULL";
                out.type = typeOf(SqlType::Int);
                return out;
            }
            return args[1];
        }
        // The result has the type of the first argument; the replacement is converted to it.
        Compiled replacement = convert(args[1], args[0].type, ConvertMode::Assign);
        out.type = args[0].type;
        out.nullable = args[0].nullable && args[1].nullable;
        out.sql = "coalesce(" + args[0].sql + ", " + replacement.sql + ")";
        return out;
    }
    if (name == "COALESCE") {
        if (args.size() < 2)
            throw SqlError::make(189, 1, 15, "The coalesce function requires 2 to 2147483647 arguments.",
                                 ErrorEffect::Scope);
        Compiled acc = args[0];
        for (size_t k = 1; k < args.size(); ++k) acc.type = commonType(acc, args[k]), acc.isNull = acc.isNull && args[k].isNull;
        out.type = acc.type;
        out.sql = "coalesce(";
        for (size_t k = 0; k < args.size(); ++k)
            out.sql += (k ? ", " : "") + convert(args[k], out.type, ConvertMode::Assign).sql;
        out.sql += ")";
        return out;
    }
    if (name == "NULLIF") {
        need(2);
        out.type = args[0].type;
        out.sql = "CASE WHEN " + compare("=", args[0], args[1]).sql + " THEN NULL ELSE " + args[0].sql + " END";
        return out;
    }
    if (name == "DB_ID") {
        out.type = typeOf(SqlType::SmallInt);
        if (args.empty()) {
            out.sql = std::to_string(context_.currentDbid());
            return out;
        }
        need(1);
        out.sql = "tsql_db_id(" + asString(args[0]).sql + ")";
        return out;
    }
    if (name == "DB_NAME") {
        out.type = stringType(true, 128);
        if (args.empty()) {
            out.sql = "tsql_db_name(" + std::to_string(context_.currentDbid()) + ")";
            return out;
        }
        need(1);
        out.sql = "tsql_db_name(" + convert(args[0], typeOf(SqlType::Int), ConvertMode::Assign).sql + ")";
        return out;
    }
    if (name == "SERVERPROPERTY") {
        // SQL Server answers sql_variant; the properties clients ask for are text.
        need(1);
        out.type = stringType(true, 128);
        out.sql = "(CASE upper(" + asString(args[0]).sql +
                  ") WHEN 'COLLATION' THEN 'Arabic_CI_AS' WHEN 'PRODUCTVERSION' THEN '15.0.2000.5'"
                  " WHEN 'PRODUCTLEVEL' THEN 'RTM' WHEN 'EDITION' THEN 'Developer Edition (64-bit)'"
                  " WHEN 'SERVERNAME' THEN 'STANDIN' WHEN 'MACHINENAME' THEN 'STANDIN' ELSE NULL END)";
        return out;
    }
    if (name == "OBJECT_ID") {
        if (args.empty() || args.size() > 2) throw wrongArguments(name, 1);
        out.type = typeOf(SqlType::Int);
        out.sql = "NULL";
        if (args[0].columnFree) {
            Cell text = context_.evaluateNow(asString(args[0]).sql, params_);
            if (!text.isNull()) {
                ObjectName object;
                std::vector<std::string> parts;
                std::string cur;
                for (char ch : text.s) {
                    if (ch == '.') {
                        parts.push_back(cur);
                        cur.clear();
                    } else if (ch != '[' && ch != ']') {
                        cur += ch;
                    }
                }
                parts.push_back(cur);
                object.name = parts.back();
                if (parts.size() == 3) object.database = parts[0];
                object.written = text.s;
                if (auto id = context_.objectId(object)) out.sql = std::to_string(*id);
            }
        }
        return out;
    }
    if (name == "GETDATE" || name == "CURRENT_TIMESTAMP" || name == "SYSDATETIME") {
        need(0);
        out.type = typeOf(name == "SYSDATETIME" ? SqlType::DateTime2 : SqlType::DateTime);
        out.sql = name == "SYSDATETIME" ? "tsql_now(1)" : "tsql_now(0)";
        out.columnFree = true;
        return out;
    }
    if (name == "NEWID") {
        need(0);
        out.type = typeOf(SqlType::UniqueIdentifier);
        out.sql = "tsql_newid()";
        return out;
    }
    if (name == "SCOPE_IDENTITY") {
        need(0);
        auto g = context_.globalValue("@@IDENTITY");
        return parameter(g->first, g->second);
    }
    if (name == "SUBSTRING") {
        need(3);
        Compiled s = asString(args[0]);
        out.type = s.type;
        out.sql = "tsql_substring(" + s.sql + ", " + convert(args[1], typeOf(SqlType::BigInt), ConvertMode::Assign).sql +
                  ", " + convert(args[2], typeOf(SqlType::BigInt), ConvertMode::Assign).sql + ")";
        return out;
    }
    if (name == "LEFT" || name == "RIGHT") {
        need(2);
        Compiled s = asString(args[0]);
        out.type = s.type;
        std::string n = convert(args[1], typeOf(SqlType::BigInt), ConvertMode::Assign).sql;
        out.sql = name == "LEFT" ? "tsql_substring(" + s.sql + ", 1, " + n + ")"
                                 : "tsql_right(" + s.sql + ", " + n + ")";
        return out;
    }
    if (name == "REPLACE") {
        need(3);
        Compiled s = asString(args[0]);
        out.type = s.type;
        out.type.length = -1;
        out.sql = "tsql_replace(" + s.sql + ", " + asString(args[1]).sql + ", " + asString(args[2]).sql + ")";
        return out;
    }
    if (name == "CHARINDEX") {
        need(2);
        out.type = typeOf(SqlType::Int);
        out.sql = "tsql_charindex(" + asString(args[0]).sql + ", " + asString(args[1]).sql + ")";
        return out;
    }
    if (name == "ABS") {
        need(1);
        out.type = args[0].type;
        out.sql = "abs(" + args[0].sql + ")";
        return out;
    }
    throw unknownFunction(e.text);
}

}  // namespace standin::sql
