// The minimal engine's reading of T-SQL: statements of a batch, parameter
// declarations and the columns a SELECT yields.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Engine.h"

namespace standin::minimal {

std::string lower(std::string s);
ServerMessage makeMessage(int32_t number, uint8_t state, uint8_t severity, std::string text, int line);

// A compile-time error: the batch does not run at all.
struct BatchError {
    ServerMessage message;
};


struct Expression {
    std::optional<std::string> variable;  // lower-case name with '@'
    std::string variableAsWritten;
    TypeInfo type;
    Value value;
    int line = 1;
};

struct SelectItem {
    std::string alias;
    Expression expression;
};

struct Statement {
    enum class Kind { Select, SetOption, Use, ExecuteSql } kind = Kind::Select;
    std::vector<SelectItem> items;  // Select
    std::string database;           // Use
    int line = 1;
    // ExecuteSql: statement, declarations, then the values.
    std::vector<std::pair<std::string, Expression>> arguments;
};

// Parses a whole batch; throws BatchError (syntax error 102, unclosed string 105).
std::vector<Statement> parseBatch(const std::string& sql);
// "@P1 VARCHAR(10),@P2 DECIMAL(10,2) OUTPUT" -> {"@p1", "@p2"}
std::vector<std::string> declaredNames(const std::string& declarations);

using Variables = std::map<std::string, std::pair<TypeInfo, Value>>;
// "@P1 INT,@P2 VARCHAR(10)" as variables holding NULL of the declared types.
Variables declaredVariables(const std::string& declarations);
std::vector<Column> columnsOf(const Statement& s);

}  // namespace standin::minimal
